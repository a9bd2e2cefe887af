/*
 * Pins the price table and the cost computed from it, using rows of model, provider and expected
 * value. A rate is a pair of prices per million input and output tokens. An empty optional means
 * that the price is unknown, which must stay distinct from a price of zero.
 */
#include "analysis/ModelPricing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmarin {
namespace {

using ModelPricing::Rate;

// For Anthropic, a known name also matches with something appended, and no dash is needed, as
// "claude-haiku-4-5x" shows. Case must match, and a shorter name such as "claude-opus-4" finds
// nothing. For Ollama and manual work the provider alone decides, so even "claude-opus-5" costs
// nothing there.
TEST(ModelPricingTest, RatesByModelAndProvider) {
    const struct {
        const char* model;
        LLMProviderKind provider;
        std::optional<Rate> rate;
    } cases[] = {
        // Every key of the Anthropic table, exactly.
        {"claude-fable-5-1", LLMProviderKind::anthropic, Rate{10, 50}},
        {"claude-fable-5", LLMProviderKind::anthropic, Rate{10, 50}},
        {"claude-opus-5", LLMProviderKind::anthropic, Rate{5, 25}},
        {"claude-opus-4-8", LLMProviderKind::anthropic, Rate{5, 25}},
        {"claude-opus-4-7", LLMProviderKind::anthropic, Rate{5, 25}},
        {"claude-opus-4-6", LLMProviderKind::anthropic, Rate{5, 25}},
        {"claude-sonnet-5", LLMProviderKind::anthropic, Rate{2, 10}},
        {"claude-sonnet-4-6", LLMProviderKind::anthropic, Rate{3, 15}},
        {"claude-haiku-4-5", LLMProviderKind::anthropic, Rate{1, 5}},
        // Dated and suffixed identifiers find their family.
        {"claude-sonnet-4-6-20260101", LLMProviderKind::anthropic, Rate{3, 15}},
        {"claude-sonnet-5-latest", LLMProviderKind::anthropic, Rate{2, 10}},
        {"claude-fable-5-1-20260301", LLMProviderKind::anthropic, Rate{10, 50}},
        {"claude-haiku-4-5x", LLMProviderKind::anthropic, Rate{1, 5}},
        // Unknown versions, other letter case, a bare family and nothing at all.
        {"claude-opus-4-5", LLMProviderKind::anthropic, std::nullopt},
        {"claude-opus-4", LLMProviderKind::anthropic, std::nullopt},
        {"Claude-Opus-5", LLMProviderKind::anthropic, std::nullopt},
        {"CLAUDE-HAIKU-4-5", LLMProviderKind::anthropic, std::nullopt},
        {"", LLMProviderKind::anthropic, std::nullopt},
        {"gpt-5", LLMProviderKind::anthropic, std::nullopt},
        // Other providers: local and manual work is free, OpenAI has no price.
        {"llama3.2", LLMProviderKind::ollama, Rate{0, 0}},
        {"claude-opus-5", LLMProviderKind::ollama, Rate{0, 0}},
        {"", LLMProviderKind::manual, Rate{0, 0}},
        {"anything", LLMProviderKind::manual, Rate{0, 0}},
        {"gpt-5", LLMProviderKind::openAI, std::nullopt},
        {"claude-opus-5", LLMProviderKind::openAI, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelPricing::rate(c.model, c.provider), c.rate)
            << "'" << c.model << "' with " << rawValue(c.provider);
    }
}

// The first row works out as 1 million × 5 plus 0.2 million × 25, thus 5 + 5 = 10. Zero tokens of
// a known model cost 0.0, whereas an unknown price gives no cost at all, whatever the counts.
TEST(ModelPricingTest, CostIsTokensPerMillionTimesRate) {
    const struct {
        const char* model;
        LLMProviderKind provider;
        std::int64_t input;
        std::int64_t output;
        std::optional<double> cost;
    } cases[] = {
        {"claude-opus-5", LLMProviderKind::anthropic, 1000000, 200000, 10.0},
        {"claude-sonnet-4-6-20260101", LLMProviderKind::anthropic, 2000000, 1000000, 21.0},
        {"claude-haiku-4-5", LLMProviderKind::anthropic, 0, 0, 0.0},
        {"claude-haiku-4-5", LLMProviderKind::anthropic, 1, 0, 0.000001},
        {"claude-fable-5", LLMProviderKind::anthropic, 0, 3, 0.00015},
        // Not rounded to cents.
        {"claude-sonnet-5", LLMProviderKind::anthropic, 1234, 567, 0.002468 + 0.00567},
        {"claude-opus-4-5", LLMProviderKind::anthropic, 1000000, 1000000, std::nullopt},
        {"gpt-5", LLMProviderKind::openAI, 1000000, 1000000, std::nullopt},
        {"llama3.2", LLMProviderKind::ollama, 5000000, 5000000, 0.0},
        {"", LLMProviderKind::manual, 5000000, 5000000, 0.0},
    };
    for (const auto& c : cases) {
        const auto cost = ModelPricing::cost(c.model, c.provider, c.input, c.output);
        // Stops before the dereference below if only one side has a value. Rows without a cost end
        // here.
        ASSERT_EQ(cost.has_value(), c.cost.has_value()) << c.model;
        if (c.cost) {
            // Floating-point sums may differ in the last digits. The tolerance is far below the
            // smallest cost in the table, 0.000001 for one token, so it cannot hide a wrong rate.
            EXPECT_NEAR(*cost, *c.cost, 1e-12) << c.model << " " << c.input << "/" << c.output;
        }
    }
}

}  // namespace
}  // namespace velmarin
