#pragma once

#include "analysis/LLMProviderKind.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmarin {

// List prices per million tokens in US dollars. Only Anthropic models carry
// prices; local and copy-and-paste work is free; OpenAI models have none.
namespace ModelPricing {

struct Rate {
    double inputPerMillion = 0;   // dollars per 1,000,000 input tokens
    double outputPerMillion = 0;  // dollars per 1,000,000 output tokens
    bool operator==(const Rate&) const = default;
};

// Anthropic: an exact key, else a key the identifier begins with (dated and
// suffixed identifiers find their family); case-sensitive.
std::optional<Rate> rate(std::string_view model, LLMProviderKind provider);
// Absent when the model has no price; not rounded.
std::optional<double> cost(std::string_view model, LLMProviderKind provider, std::int64_t inputTokens,
                           std::int64_t outputTokens);

}  // namespace ModelPricing

}  // namespace velmarin
