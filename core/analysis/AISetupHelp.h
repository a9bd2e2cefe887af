#pragma once

#include "analysis/LLMProviderKind.h"

#include <optional>
#include <string>

namespace velmarin {

// Requests, in the user's voice, to paste into any chatbot to be talked
// through setting up a provider. `hardware` (a one-line summary of this
// computer) is used for ollama only.
namespace AISetupHelp {

inline constexpr std::string_view anthropicConsoleHost = "console.anthropic.com";
inline constexpr std::string_view openAIConsoleHost = "platform.openai.com";

std::string prompt(LLMProviderKind provider, const std::optional<std::string>& hardware = std::nullopt);

}  // namespace AISetupHelp

}  // namespace velmarin
