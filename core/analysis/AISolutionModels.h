#pragma once

#include "analysis/LLMProviderKind.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Narrowing a service's model list to models fit for analysis, and what the
// add-solution sheet proposes.
namespace AISolutionModels {

inline constexpr std::string_view recommendedEffort = "low";

// Without duplicates, in code-point order. For openAI, identifiers naming
// speech, image, embedding and similar models are left out.
std::vector<std::string> forAnalysis(const std::vector<std::string>& models, LLMProviderKind provider);

// The greatest identifier (digit runs compared by value) of the provider's
// proposed family, else the first identifier given.
std::optional<std::string> recommended(const std::vector<std::string>& models, LLMProviderKind provider);

// <0, 0, >0; runs of ASCII digits compared by value, everything else by byte.
int numericCompare(std::string_view a, std::string_view b);

}  // namespace AISolutionModels

}  // namespace velmarin
