#include "analysis/UsageTally.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

TEST(UsageTally, StartsEmpty) {
    const UsageTally tally;
    EXPECT_TRUE(tally.isEmpty());
    EXPECT_EQ(tally.summary(), "");
    EXPECT_EQ(tally.totalInput(), 0);
    EXPECT_EQ(tally.totalOutput(), 0);
    EXPECT_EQ(tally.totalCost(), 0.0);
}

TEST(UsageTally, SumsCallsPerProviderAndModel) {
    UsageTally tally;
    int changes = 0;
    const auto subscription = tally.subscribe([&] { ++changes; });

    tally.add(LLMProviderKind::anthropic, "claude-haiku-4-5", 100, 10);
    tally.add(LLMProviderKind::ollama, "claude-haiku-4-5", 7, 3);
    tally.add(LLMProviderKind::anthropic, "claude-haiku-4-5", 400, 40);

    ASSERT_EQ(tally.lines().size(), 2u);
    EXPECT_EQ(tally.lines()[0], (UsageTally::Line{LLMProviderKind::anthropic, "claude-haiku-4-5", 500, 50, 2}));
    EXPECT_EQ(tally.lines()[1], (UsageTally::Line{LLMProviderKind::ollama, "claude-haiku-4-5", 7, 3, 1}));
    EXPECT_EQ(tally.lines()[0].id(), "anthropic/claude-haiku-4-5");
    EXPECT_EQ(tally.lines()[1].id(), "ollama/claude-haiku-4-5");
    EXPECT_EQ(tally.totalInput(), 507);
    EXPECT_EQ(tally.totalOutput(), 53);
    EXPECT_EQ(changes, 3);

    tally.setLines(tally.lines());
    EXPECT_EQ(changes, 3) << "an equal list is no change";
    tally.setLines({});
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(tally.isEmpty());
}

TEST(UsageTally, Summaries) {
    struct Call {
        LLMProviderKind provider;
        const char* model;
        std::int64_t in;
        std::int64_t out;
    };
    const struct {
        const char* name;
        std::vector<Call> calls;
        const char* summary;
    } cases[] = {
        {"free local model", {{LLMProviderKind::ollama, "llama3", 999, 1000}}, "999 in / 1.0k out \u00B7 ~$0.00"},
        {"thousands rounded", {{LLMProviderKind::manual, "pasted", 0, 12345}}, "0 in / 12k out \u00B7 ~$0.00"},
        // 4,000 in at $1 and 0 out at $5 per million: $0.004.
        {"under a cent", {{LLMProviderKind::anthropic, "claude-haiku-4-5", 4000, 0}}, "4.0k in / 0 out \u00B7 ~<$0.01"},
        // 1,000,000 in at $1 and 100,000 out at $5 per million: $1.50.
        {"priced",
         {{LLMProviderKind::anthropic, "claude-haiku-4-5", 1000000, 100000}},
         "1000k in / 100k out \u00B7 ~$1.50"},
        {"one unpriced line drops the cost",
         {{LLMProviderKind::anthropic, "claude-haiku-4-5", 1000, 0}, {LLMProviderKind::openAI, "gpt-5", 10, 5}},
         "1.0k in / 5 out"},
    };
    for (const auto& c : cases) {
        UsageTally tally;
        for (const auto& call : c.calls) tally.add(call.provider, call.model, call.in, call.out);
        EXPECT_EQ(tally.summary(), c.summary) << c.name;
    }
}

TEST(UsageTally, CostsFromListPrices) {
    UsageTally tally;
    tally.add(LLMProviderKind::anthropic, "claude-sonnet-4-6-20250101", 2000000, 1000000);
    ASSERT_TRUE(tally.lines()[0].cost().has_value());
    EXPECT_DOUBLE_EQ(*tally.lines()[0].cost(), 2 * 3.0 + 1 * 15.0);
    tally.add(LLMProviderKind::openAI, "gpt-5", 1, 1);
    EXPECT_FALSE(tally.lines()[1].cost().has_value());
    EXPECT_FALSE(tally.totalCost().has_value());
}

TEST(UsageTally, Dollars) {
    const struct {
        double amount;
        const char* text;
    } cases[] = {{0, "$0.00"}, {0.004, "<$0.01"}, {0.01, "$0.01"}, {1.5, "$1.50"}, {1234.567, "$1234.57"}};
    for (const auto& c : cases) EXPECT_EQ(UsageTally::dollars(c.amount), c.text) << c.amount;
}

}  // namespace
}  // namespace velmarin
