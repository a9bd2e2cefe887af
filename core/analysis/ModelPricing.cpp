/*
 * Looks up a model's price per million tokens and multiplies it by token counts. cost() relies on
 * rate() and passes its "no price" result on, so an unknown price stays distinct from a price of
 * zero.
 */
#include "analysis/ModelPricing.h"

#include <array>
#include <utility>

namespace velmarin::ModelPricing {

namespace {

// A key that extends another must stand before it, as claude-fable-5-1 does before claude-fable-5:
// the prefix pass in rate() returns the first hit.
constexpr std::array<std::pair<std::string_view, Rate>, 9> anthropic{{
    {"claude-fable-5-1", {10, 50}},
    {"claude-fable-5", {10, 50}},
    {"claude-opus-5", {5, 25}},
    {"claude-opus-4-8", {5, 25}},
    {"claude-opus-4-7", {5, 25}},
    {"claude-opus-4-6", {5, 25}},
    {"claude-sonnet-5", {2, 10}},
    {"claude-sonnet-4-6", {3, 15}},
    {"claude-haiku-4-5", {1, 5}},
}};

}  // namespace

std::optional<Rate> rate(std::string_view model, LLMProviderKind provider) {
    switch (provider) {
    case LLMProviderKind::ollama:
    case LLMProviderKind::manual: return Rate{0, 0};
    case LLMProviderKind::openAI: return std::nullopt;
    case LLMProviderKind::anthropic: break;
    }
    // The exact pass comes first, so a full key finds its own entry whatever the table order.
    for (const auto& [key, price] : anthropic) {
        if (key == model) return price;
    }
    for (const auto& [key, price] : anthropic) {
        if (model.starts_with(key)) return price;
    }
    return std::nullopt;
}

std::optional<double> cost(std::string_view model, LLMProviderKind provider, std::int64_t inputTokens,
                           std::int64_t outputTokens) {
    const auto price = rate(model, provider);
    if (!price) return std::nullopt;
    // For claude-sonnet-4-6, 200,000 input and 10,000 output tokens give 0.2 * 3 + 0.01 * 15 =
    // 0.75 dollars.
    return static_cast<double>(inputTokens) / 1000000.0 * price->inputPerMillion +
           static_cast<double>(outputTokens) / 1000000.0 * price->outputPerMillion;
}

}  // namespace velmarin::ModelPricing
