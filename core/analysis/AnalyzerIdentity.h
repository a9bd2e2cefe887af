#pragma once

#include "analysis/AnalyzerConfig.h"
#include "analysis/LLMProviderKind.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

// How a stored analysis stands against the current settings.
enum class AnalysisStanding {
    current,     // made with the current prompt, provider and model
    otherModel,  // the same prompt, another provider kind or model
    oldPrompt,   // another prompt, or no fingerprint at all
};

// What the podcast's analyzer settings would send now, with a memory of
// standings already worked out. Copies share one memory; standing() may be
// called from any thread.
class AnalyzerIdentity {
public:
    AnalyzerIdentity(const AnalyzerConfig& config, std::string_view podcastTitle);

    const std::string& prompt() const noexcept { return prompt_; }
    LLMProviderKind provider() const noexcept { return provider_; }
    const std::string& model() const noexcept { return model_; }
    const std::string& fingerprint() const noexcept { return fingerprint_; }

    // storedFingerprint and storedModel as recorded with one analysis.
    AnalysisStanding standing(const std::optional<std::string>& storedFingerprint,
                              const std::optional<std::string>& storedModel) const;

    // How many (fingerprint, model) pairs the shared memory holds.
    std::size_t rememberedStandings() const;

    // Equal prompts and fingerprints; provider, model and memory take no part.
    friend bool operator==(const AnalyzerIdentity& a, const AnalyzerIdentity& b) noexcept {
        return a.fingerprint_ == b.fingerprint_ && a.prompt_ == b.prompt_;
    }

    // "claude-x-20250514" -> "claude-x", "m-2025-05-14" -> "m"; anything else unchanged.
    static std::string withoutDate(std::string_view model);

private:
    class Memory;

    std::string prompt_;
    LLMProviderKind provider_;
    std::string model_;
    std::string fingerprint_;
    std::shared_ptr<Memory> memory_;
};

}  // namespace velmarin
