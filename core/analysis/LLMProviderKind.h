#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

// The kind of language-model service behind an analysis or a summary. The
// stored text ("anthropic", "openAI", "ollama", "manual") is the identity of a
// kind and is compared exactly, letter case included.
enum class LLMProviderKind { anthropic, openAI, ollama, manual };

inline constexpr std::array<LLMProviderKind, 4> allLLMProviderKinds{LLMProviderKind::anthropic, LLMProviderKind::openAI,
                                                                    LLMProviderKind::ollama, LLMProviderKind::manual};

// The stored text, also the keychain account of the kind's API key.
std::string_view rawValue(LLMProviderKind kind) noexcept;
// Absent for any text that is not exactly one of the stored texts.
std::optional<LLMProviderKind> llmProviderKind(std::string_view raw) noexcept;

std::string_view displayName(LLMProviderKind kind) noexcept;
std::string_view defaultModel(LLMProviderKind kind) noexcept;
bool needsAPIKey(LLMProviderKind kind) noexcept;
bool isLocal(LLMProviderKind kind) noexcept;
bool isManual(LLMProviderKind kind) noexcept;

}  // namespace velmarin
