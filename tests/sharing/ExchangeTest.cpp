/*
 * Pins down how the address and token for uploads are read, how upload failures are worded and
 * compared, and how a submission's standing is decoded from JSON. The address cases write a value
 * into one UserDefaults object and read the site back from it. The standing cases take a valid
 * JSON object, change some of its keys and decode the result. Decoding has two kinds of refusal
 * here: RecordDecodingError for a missing key, a wrong type or an unknown status, and
 * InvalidNumericValue for a number out of range.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sharing/Exchange.h"
#include "sharing/ExchangeError.h"
#include "sharing/SubmissionStanding.h"
#include "support/InvalidNumericValue.h"
#include "support/RecordDecodingError.h"
#include "support/UserDefaults.h"

namespace velmarin {
namespace {

using Status = SubmissionStanding::Status;

TEST(ExchangeSite, StoredAddressWinsOnlyWhenItParses) {
    UserDefaults defaults;
    EXPECT_EQ(Exchange::site(defaults), Exchange::defaultSite()) << "nothing stored";
    EXPECT_TRUE(Exchange::defaultSite().isHttpOrHttps());
    EXPECT_EQ(Exchange::defaultSite().host(), Exchange::displayName) << "the display name is the default's host";

    // A stored value need not be text: the number 42 falls back to the default just as unparsable
    // text does. The results are compared through text(), so an accepted address has to come back
    // character for character, its trailing slash included.
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {"", Exchange::defaultSite().text()},
        {"https://share.example.org/base/", "https://share.example.org/base/"},
        {"share.example.org/x", "share.example.org/x"},  // parses without a scheme: returned unchanged
        {"not an address", Exchange::defaultSite().text()},
        {42, Exchange::defaultSite().text()},
    };
    for (const auto& [stored, expected] : cases) {
        // Each set replaces the value of the previous case, and site() has to follow it, so a
        // result kept from an earlier call would fail here.
        defaults.set(Exchange::siteKey, stored);
        EXPECT_EQ(Exchange::site(defaults).text(), expected) << stored.dump();
    }
}

// The token is not trimmed or checked: the trailing space of "abc def " ends up in the header
// value, and an empty token still gives the prefix with its space.
TEST(ExchangeCredential, AuthorizationIsBearerAndTheTokenAsStored) {
    EXPECT_EQ(ExchangeCredential::token("abc def ").authorization(), "Bearer abc def ");
    EXPECT_EQ(ExchangeCredential::token("").authorization(), "Bearer ");
    EXPECT_EQ(ExchangeCredential::token("a"), ExchangeCredential::token("a"));
    EXPECT_NE(ExchangeCredential::token("a"), ExchangeCredential::token("b"));
}

TEST(ExchangeError, TextsAndEquality) {
    const std::string name(Exchange::displayName);
    EXPECT_STREQ(ExchangeError::refused(409, "Already sent.").what(), "Already sent.");
    // The right side is a std::string, so EXPECT_EQ compares the text. With two plain C strings it
    // would compare pointers, which is why the lines with literals use EXPECT_STREQ.
    EXPECT_EQ(ExchangeError::unreachable("Connection refused").what(),
              name + " could not be reached: Connection refused");
    EXPECT_EQ(ExchangeError::unreadable().what(),
              name + " answered with something the app could not read. The app may need an update.");
    EXPECT_STREQ(ExchangeError::fileChanged().what(), "The package changed while it was being sent.");
    EXPECT_STREQ(ExchangeError::damaged().what(), "The package did not arrive whole. Try again.");

    // Status and message both take part in equality, so changing either one is enough to make two
    // refusals differ.
    EXPECT_EQ(ExchangeError::refused(409, "x"), ExchangeError::refused(409, "x"));
    EXPECT_NE(ExchangeError::refused(409, "x"), ExchangeError::refused(410, "x"));
    EXPECT_NE(ExchangeError::refused(409, "x"), ExchangeError::refused(409, "y"));
    EXPECT_EQ(ExchangeError::unreachable("a"), ExchangeError::unreachable("a"));
    EXPECT_NE(ExchangeError::unreachable("a"), ExchangeError::unreachable("b"));
    EXPECT_EQ(ExchangeError::damaged(), ExchangeError::damaged());
    EXPECT_NE(ExchangeError::damaged(), ExchangeError::fileChanged());
}

// Carries no optional key. The numbers fit together: a size of 10 in parts of 4 is 4 + 4 + 2,
// hence 3 parts. Each call builds a new object, so a test may change its own freely.
nlohmann::json standingJson() {
    return {{"id", "s-1"}, {"status", "uploading"}, {"size", 10}, {"partSize", 4}, {"parts", 3}, {"warnings", 0}};
}

// toSend uses the missing list as it stands when there is one, even if it is empty. Otherwise it
// counts from 1 to the number of parts and leaves out those received: 3 parts with {2} received
// gives {1, 3}. A count of 0 is treated as 1.
TEST(SubmissionStanding, PartsToSend) {
    struct Case {
        const char* name;
        nlohmann::json changes;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"nothing known", nlohmann::json::object(), {1, 2, 3}},
        {"one received", {{"received", {2}}}, {1, 3}},
        {"all received", {{"received", {1, 2, 3}}}, {}},
        {"no parts still asks for one", {{"parts", 0}}, {1}},
        {"empty missing wins", {{"missing", nlohmann::json::array()}}, {}},
        {"missing as sent", {{"missing", {3, 1}}, {"received", {3}}}, {3, 1}},
        {"missing keeps duplicates", {{"missing", {2, 2}}}, {2, 2}},
    };
    for (const auto& c : cases) {
        auto json = standingJson();
        // update overwrites keys that exist and adds those that don't, so a case names only what
        // differs from the base object.
        json.update(c.changes);
        EXPECT_EQ(SubmissionStanding::fromJson(json).toSend(), c.expected) << c.name;
    }
}

TEST(SubmissionStanding, ReadsOptionalsAsAbsentAndRefusesAnythingElse) {
    const auto plain = SubmissionStanding::fromJson(standingJson());
    EXPECT_EQ(plain.id, "s-1");
    EXPECT_EQ(plain.status, Status::uploading);
    // The optionals are tested for presence, so reading an absent key as an empty string or an
    // empty list would fail here.
    EXPECT_FALSE(plain.podcast || plain.received || plain.missing || plain.reason || plain.page);
    EXPECT_EQ(SubmissionStanding::fromJson(plain.toJson()), plain) << "round trip";
    EXPECT_FALSE(plain.toJson().contains("page"));

    auto full = standingJson();
    full.update({{"status", "approved"},
                 {"podcast", "p"},
                 {"reason", "ok"},
                 {"page", "https://x.example/s/1"},
                 {"received", {1}},
                 {"warnings", 2}});
    const auto read = SubmissionStanding::fromJson(full);
    EXPECT_EQ(read.status, Status::approved);
    EXPECT_EQ(read.page->text(), "https://x.example/s/1");
    EXPECT_EQ(SubmissionStanding::fromJson(read.toJson()), read);

    // Each entry spoils one field of an object that is otherwise readable. The lambdas are called
    // on the spot because erasing or assigning a key does not yield the whole object.
    const std::vector<std::pair<const char*, nlohmann::json>> unreadable = {
        {"no warnings",
         [] {
             auto j = standingJson();
             j.erase("warnings");
             return j;
         }()},
        {"null id",
         [] {
             auto j = standingJson();
             j["id"] = nullptr;
             return j;
         }()},
        {"status in other case",
         [] {
             auto j = standingJson();
             j["status"] = "Approved";
             return j;
         }()},
        {"unknown status",
         [] {
             auto j = standingJson();
             j["status"] = "waiting";
             return j;
         }()},
        {"size as text",
         [] {
             auto j = standingJson();
             j["size"] = "10";
             return j;
         }()},
        {"received not numbers",
         [] {
             auto j = standingJson();
             // The braces build a one-element array, so what is refused is the type of the
             // element, not the list.
             j["received"] = {"1"};
             return j;
         }()},
    };
    for (const auto& [name, json] : unreadable)
        EXPECT_THROW(SubmissionStanding::fromJson(json), RecordDecodingError) << name;

    // The value has the right type, so this is a range failure and not a decoding one. toSend can
    // list a number for each part, and 10^12 of them at 8 bytes would take about 8 TB.
    auto absurd = standingJson();
    absurd["parts"] = 1'000'000'000'000;
    EXPECT_THROW(SubmissionStanding::fromJson(absurd), InvalidNumericValue) << "bounded before a part list is built";
    absurd = standingJson();
    absurd["partSize"] = -4;
    EXPECT_THROW(SubmissionStanding::fromJson(absurd), InvalidNumericValue);
}

}  // namespace
}  // namespace velmarin
