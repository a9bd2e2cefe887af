/*
 * Tests storing, reading and deleting secrets through a replaceable keychain backend. One group
 * uses an in-memory keychain and checks the items that result; another uses a scripted backend
 * that returns chosen status codes and checks the exact calls made. A write trims its value, then
 * updates, and adds only if the update finds no item; a blank value deletes instead. A read never
 * throws on a backend failure but returns a SecretRead that is a value, missing or unavailable,
 * and required() turns the last two into exceptions.
 */
#include "support/InMemoryKeychain.h"
#include "support/KeychainSecrets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmarin {
namespace {

// Items are found by service and account together, so tests that share this name differ only in
// the account.
const std::string kService = "com.tovik.Velmarin.api-keys";

TEST(KeychainSecrets, WritesTheTrimmedSecretAsANewItem) {
    InMemoryKeychain keychain;
    KeychainSecrets secrets(kService, keychain.backend());
    secrets.write("   abc \n", "anthropic");
    const auto item = keychain.item(kService, "anthropic");
    // ASSERT ends the test here, before an empty optional would be dereferenced below.
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->data, "abc");
    EXPECT_EQ(item->accessible, KeychainAccessibility::afterFirstUnlock);
    EXPECT_EQ(secrets.read("anthropic"), SecretRead::value("abc"));
    EXPECT_EQ(secrets.read("openAI"), SecretRead::missing());

    secrets.write("def", "anthropic");  // replaces, does not duplicate
    EXPECT_EQ(keychain.count(), 1u);
    EXPECT_EQ(secrets.read("anthropic"), SecretRead::value("def"));
    // Another service holds its own items.
    EXPECT_EQ(KeychainSecrets(kService + ".dev", keychain.backend()).read("anthropic"), SecretRead::missing());
}

TEST(KeychainSecrets, BlankValuesDeleteTheItem) {
    // No value, empty text and white space alone must all act as a delete.
    for (const std::optional<std::string>& blank :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("  \t\n")}) {
        InMemoryKeychain keychain;
        KeychainSecrets secrets(kService, keychain.backend());
        secrets.write("abc", "openAI");
        secrets.write(blank, "openAI");
        EXPECT_EQ(secrets.read("openAI"), SecretRead::missing());
        EXPECT_EQ(keychain.count(), 0u);
        EXPECT_NO_THROW(secrets.write(blank, "openAI"));  // nothing to delete is fine
    }
}

// A backend that answers from a script and records every call.
struct ScriptedBackend {
    // Holds one line per backend call in the order made, so a comparison checks both the sequence
    // and the arguments.
    std::vector<std::string> calls;
    // Each update takes the front answer, so a script needs at least as many answers as the
    // updates it will receive; front() on an empty vector is undefined.
    std::vector<std::int32_t> updateAnswers;
    std::int32_t addAnswer = 0;
    std::int32_t removeAnswer = 0;
    std::pair<std::int32_t, std::optional<std::string>> readAnswer{0, std::nullopt};
    // Set on every add, even when addAnswer reports a failure.
    std::optional<KeychainItem> added;

    // The callbacks capture this, so the object must stay alive and in place for as long as the
    // returned backend is used.
    KeychainBackend backend() {
        KeychainBackend backend;
        backend.copyMatching = [this](const KeychainQuery& query) {
            // The two query flags are recorded as well, which lets ReadOutcomes check that a read
            // asks for the data and for a single match.
            calls.push_back("copyMatching " + query.account + (query.returnData ? " data" : "") +
                            (query.matchLimitOne ? " one" : ""));
            return readAnswer;
        };
        backend.update = [this](const KeychainQuery& query, const std::string& data) {
            calls.push_back("update " + query.service + "/" + query.account + " " + data);
            const auto answer = updateAnswers.front();
            updateAnswers.erase(updateAnswers.begin());
            return answer;
        };
        backend.add = [this](const KeychainItem& item) {
            calls.push_back("add " + item.service + "/" + item.account + " " + item.data);
            added = item;
            return addAnswer;
        };
        backend.remove = [this](const KeychainQuery& query) {
            calls.push_back("remove " + query.account);
            return removeAnswer;
        };
        return backend;
    }
};

// Covers each path of a write. Status -25300 from the update leads to an add, and -25299 from the
// add means another writer got there first, so one more update follows. Any other non-zero status
// ends the write with an exception that carries it.
TEST(KeychainSecrets, UpdateThenAddSequence) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> updates;
        std::int32_t add;
        std::vector<std::string> calls;
        // The status expected in the exception, or nullopt if the write must succeed.
        std::optional<std::int32_t> thrown;
    };
    const std::string update = "update " + kService + "/openAI k";
    const std::string add = "add " + kService + "/openAI k";
    // Traced for raceUpdateStatusDecides: the first update answers -25300, the add answers -25299,
    // and the second update answers -25308. That last status is the one thrown, not the add's.
    const Row rows[] = {
        {"existingItemIsReplaced", {0}, 0, {update}, std::nullopt},
        {"missingItemIsAdded", {-25300}, 0, {update, add}, std::nullopt},
        {"raceEndsInOneMoreUpdate", {-25300, 0}, -25299, {update, add, update}, std::nullopt},
        {"raceUpdateStatusDecides", {-25300, -25308}, -25299, {update, add, update}, -25308},
        {"addFailure", {-25300}, -25291, {update, add}, -25291},
        {"updateFailure", {-25308}, 0, {update}, -25308},
    };
    for (const auto& row : rows) {
        // A fresh script for each row keeps calls and leftover answers from carrying over.
        ScriptedBackend scripted;
        scripted.updateAnswers = row.updates;
        scripted.addAnswer = row.add;
        KeychainSecrets secrets(kService, scripted.backend());
        std::optional<std::int32_t> thrown;
        try {
            // The blanks around k must be gone from the recorded calls, which hold the bare "k".
            secrets.write(" k ", "openAI");
        } catch (const KeychainSecretError& error) {
            EXPECT_EQ(error.errorCase(), KeychainSecretError::Case::unavailable) << row.name;
            thrown = error.status();
        }
        EXPECT_EQ(scripted.calls, row.calls) << row.name;
        EXPECT_EQ(thrown, row.thrown) << row.name;
        // Rows that stop at the first update add nothing, so there is no item to inspect.
        if (scripted.added) {
            EXPECT_EQ(scripted.added->accessible, KeychainAccessibility::afterFirstUnlock) << row.name;
        }
    }
}

TEST(KeychainSecrets, FailedDeleteIsReported) {
    ScriptedBackend scripted;
    scripted.removeAnswer = -25308;
    KeychainSecrets secrets(kService, scripted.backend());
    EXPECT_THROW(secrets.write(std::nullopt, "openAI"), KeychainSecretError);
    // A delete that finds no item counts as done, while -25308 above had to reach the caller.
    scripted.removeAnswer = -25300;
    EXPECT_NO_THROW(secrets.write(std::nullopt, "openAI"));
    EXPECT_EQ(scripted.calls, (std::vector<std::string>{"remove openAI", "remove openAI"}));
}

TEST(KeychainSecrets, ReadOutcomes) {
    struct Row {
        const char* name;
        std::int32_t status;
        std::optional<std::string> bytes;
        SecretRead expected;
    };
    // A zero status alone is not enough for a value: absent bytes, or bytes that are not UTF-8,
    // give unavailable with -26275, and bytes that trim to nothing give missing. A non-zero status
    // other than -25300 is passed on unchanged.
    const Row rows[] = {
        {"value", 0, " sk-1\n", SecretRead::value("sk-1")},
        {"notFound", -25300, std::nullopt, SecretRead::missing()},
        {"onlyWhiteSpace", 0, " \n\t", SecretRead::missing()},
        {"bytesAbsent", 0, std::nullopt, SecretRead::unavailable(-26275)},
        {"notUtf8", 0, "\xFF\xFEkey", SecretRead::unavailable(-26275)},
        {"locked", -25308, std::nullopt, SecretRead::unavailable(-25308)},
        {"noService", -25291, std::nullopt, SecretRead::unavailable(-25291)},
    };
    for (const auto& row : rows) {
        ScriptedBackend scripted;
        scripted.readAnswer = {row.status, row.bytes};
        EXPECT_EQ(KeychainSecrets(kService, scripted.backend()).read("anthropic"), row.expected) << row.name;
        // One call per read, so a failure is not retried.
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"copyMatching anthropic data one"});
    }
}

TEST(KeychainSecrets, ThrowingBackendReadsAsUnavailable) {
    KeychainBackend backend = InMemoryKeychain().backend();
    // Replaces the one operation a read uses; the exception must come out as an unavailable result
    // and not leave read().
    backend.copyMatching = [](const KeychainQuery&) -> std::pair<std::int32_t, std::optional<std::string>> {
        throw std::runtime_error("bus gone");
    };
    EXPECT_TRUE(KeychainSecrets(kService, backend).read("x").isUnavailable());
}

TEST(SecretRead, RequiredAndText) {
    EXPECT_EQ(SecretRead::value("s").required(), "s");
    EXPECT_EQ(SecretRead::value("s").text(), "s");
    // An empty value has no text, and required() below treats it as missing too.
    EXPECT_FALSE(SecretRead::value("").text().has_value());
    EXPECT_FALSE(SecretRead::missing().text().has_value());
    EXPECT_FALSE(SecretRead::unavailable(-25308).text().has_value());

    // Returns the exception itself so that its case, status and message can all be compared.
    const auto thrown = [](const SecretRead& read) -> KeychainSecretError {
        try {
            read.required();
        } catch (const KeychainSecretError& error) {
            return error;
        }
        ADD_FAILURE() << "required() did not throw";
        // ADD_FAILURE records the failure but does not leave the function, so something still has
        // to be returned.
        return KeychainSecretError::missing();
    };
    EXPECT_EQ(thrown(SecretRead::missing()), KeychainSecretError::missing());
    EXPECT_EQ(thrown(SecretRead::value("")), KeychainSecretError::missing());
    const auto locked = thrown(SecretRead::unavailable(-25308));
    EXPECT_EQ(locked, KeychainSecretError::unavailable(-25308));
    EXPECT_STREQ(locked.what(), "The keyring could not be accessed (-25308). Unlock your login keyring and try again.");
    EXPECT_STREQ(KeychainSecretError::missing().what(),
                 "Set a shared secret in Settings › Network before connecting or accepting jobs.");
    // The status takes part in the comparison, so two unavailable errors are equal only if their
    // codes match.
    EXPECT_NE(KeychainSecretError::unavailable(-1), KeychainSecretError::unavailable(-2));
}

TEST(InMemoryKeychain, FailingKeychainAnswersEveryOperation) {
    InMemoryKeychain keychain;
    KeychainSecrets secrets(kService, keychain.backend());
    secrets.write("abc", "anthropic");
    // From here the keychain answers with this status until failWith(0) restores it.
    keychain.failWith(-25308);
    EXPECT_EQ(secrets.read("anthropic"), SecretRead::unavailable(-25308));
    EXPECT_THROW(secrets.write("def", "anthropic"), KeychainSecretError);
    keychain.failWith(0);
    // Still the first value: the refused write changed nothing.
    EXPECT_EQ(secrets.read("anthropic"), SecretRead::value("abc"));
}

}  // namespace
}  // namespace velmarin
