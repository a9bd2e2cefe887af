/*
 * Checks small value types and rules with plain input and output, without starting a model, a
 * library or an event loop. The two table tests walk an array of cases and stream the failing case
 * into the message. The others compare values built on the spot, so a failure points straight at
 * its line.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/ModelRequests.h"
#include "rules/ModelRules.h"

namespace velmarin::app {
namespace {

// Capitals on purpose: a lower-case row below must parse to the same key, while stored() has to
// give these capitals back.
constexpr const char* upperA = "11111111-AAAA-4111-8111-111111111111";
constexpr const char* upperB = "22222222-BBBB-4222-8222-222222222222";

TEST(PublishKey, ReadsOnlyTwoUuidsFromItsStoredForm) {
    const PublishKey expected{*Uuid::parse(upperA), *Uuid::parse(upperB)};
    const std::string a = upperA;
    const std::string b = upperB;
    struct Case {
        std::string text;
        bool reads;
    };
    // Extra slashes leave no part behind, so a//b and /a/b/ still hold two ids and read. Three
    // ids, one id, or two ids with no slash between them do not.
    const Case cases[] = {
        {a + "/" + b, true},
        {"11111111-aaaa-4111-8111-111111111111/22222222-bbbb-4222-8222-222222222222", true},
        {a + "//" + b, true},
        {"/" + a + "/" + b + "/", true},
        {a + "/" + b + "/" + a, false},
        {a, false},
        {a + b, false},
        {a + "/not-a-uuid", false},
        {"", false},
        {"/", false},
    };
    for (const auto& c : cases) {
        const auto key = PublishKey::fromStored(c.text);
        EXPECT_EQ(key.has_value(), c.reads) << c.text;
        // The first half guards the dereference. The second keeps a row that should not have read,
        // already reported above, from failing twice.
        if (key && c.reads) {
            EXPECT_EQ(*key, expected) << c.text;
        }
    }
    EXPECT_EQ(expected.stored(), a + "/" + b);
    EXPECT_EQ(PublishKey::fromStored(expected.stored()), expected);
}

TEST(ModelRequests, FreshIdsMakeRepeatedRequestsNewValues) {
    const Uuid podcast = Uuid::random();
    // Path and the rest are equal here, so the fresh first id alone makes the two requests differ.
    // TabRequest carries no such id and compares equal when asked twice.
    EXPECT_NE((PackageImportRequest{Uuid::random(), "/tmp/a.zip", {}, {}}),
              (PackageImportRequest{Uuid::random(), "/tmp/a.zip", {}, {}}));
    EXPECT_EQ((TabRequest{podcast, "analyzer"}), (TabRequest{podcast, "analyzer"}));
    EXPECT_EQ(AppError(), AppError());
    // rfind with start 0 can match only at index 0, which makes it a prefix test.
    EXPECT_EQ(std::string(AppError().what()).rfind("Enter a web address, like ", 0), 0u);
}

TEST(ModelRules, LocalSlotsFollowTheProviderAndTheSetting) {
    struct Case {
        std::optional<LLMProviderKind> provider;
        std::int64_t setting;
        int slotCount;
    };
    // Zero and negative settings fall back to 4 for anthropic, and larger ones stop at 6 (12 gives
    // 6). For ollama, or with no provider, the answer is 1 even when the setting is 5.
    const Case cases[] = {
        {LLMProviderKind::anthropic, 0, 4}, {LLMProviderKind::anthropic, -3, 4}, {LLMProviderKind::openAI, 1, 1},
        {LLMProviderKind::anthropic, 5, 5}, {LLMProviderKind::anthropic, 6, 6},  {LLMProviderKind::manual, 12, 6},
        {LLMProviderKind::ollama, 5, 1},    {LLMProviderKind::ollama, 0, 1},     {std::nullopt, 5, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelRules::localSlots(c.provider, c.setting), c.slotCount)
            << (c.provider ? std::string(rawValue(*c.provider)) : "model gone") << " " << c.setting;
    }
}

TEST(ModelRules, ValueAfterAFlagNeedsAFollowingArgument) {
    // The last flag has nothing after it and another is absent; both must give no value rather
    // than read past the end.
    const std::vector<std::string> given{"velmarin", "--share-token", "abc", "--trace"};
    EXPECT_EQ(ModelRules::valueAfter(given, "--share-token"), "abc");
    EXPECT_EQ(ModelRules::valueAfter(given, "--trace"), std::nullopt);
    EXPECT_EQ(ModelRules::valueAfter(given, "--publish-target"), std::nullopt);
}

}  // namespace
}  // namespace velmarin::app
