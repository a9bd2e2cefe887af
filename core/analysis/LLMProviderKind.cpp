/*
 * Maps each provider kind to its stored text, display name, default model and traits, and finds
 * the kind again from the stored text.
 */
#include "analysis/LLMProviderKind.h"

namespace velmarin {

std::string_view rawValue(LLMProviderKind kind) noexcept {
    switch (kind) {
    case LLMProviderKind::anthropic: return "anthropic";
    case LLMProviderKind::openAI: return "openAI";
    case LLMProviderKind::ollama: return "ollama";
    case LLMProviderKind::manual: return "manual";
    }
    // Reached for a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind is not handled.
    return "anthropic";
}

std::optional<LLMProviderKind> llmProviderKind(std::string_view raw) noexcept {
    // Searching through rawValue keeps both directions in step: "openAI" is found, "openai" is
    // not. A kind left out of allLLMProviderKinds could be written but not read back.
    for (auto kind : allLLMProviderKinds) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

std::string_view displayName(LLMProviderKind kind) noexcept {
    switch (kind) {
    case LLMProviderKind::anthropic: return "Anthropic";
    case LLMProviderKind::openAI: return "OpenAI";
    case LLMProviderKind::ollama: return "Ollama (local)";
    case LLMProviderKind::manual: return "Copy & Paste";
    }
    return "Anthropic";
}

std::string_view defaultModel(LLMProviderKind kind) noexcept {
    switch (kind) {
    case LLMProviderKind::anthropic: return "claude-opus-5";
    case LLMProviderKind::openAI: return "gpt-5";
    case LLMProviderKind::ollama: return "llama3.1";
    case LLMProviderKind::manual: return "chatbot";
    }
    return "claude-opus-5";
}

bool needsAPIKey(LLMProviderKind kind) noexcept {
    return kind == LLMProviderKind::anthropic || kind == LLMProviderKind::openAI;
}

bool isLocal(LLMProviderKind kind) noexcept { return kind == LLMProviderKind::ollama; }

bool isManual(LLMProviderKind kind) noexcept { return kind == LLMProviderKind::manual; }

}  // namespace velmarin
