#pragma once

#include "analysis/AnalyzerConfig.h"
#include "analysis/LLMProviderKind.h"
#include "support/Url.h"
#include "support/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

// A named set-up of a language-model service: provider, model, reasoning effort
// and, for a local server, its address. Plain value; safe to share.
struct AISolution {
    Uuid id;
    std::string name;  // never empty after construction
    LLMProviderKind provider = LLMProviderKind::manual;
    std::string model;
    std::optional<std::string> effort;    // only meaningful for keyed providers
    std::optional<std::string> endpoint;  // only used for ollama

    // A name that is blank once trimmed becomes suggestedName(...).
    AISolution(Uuid id, std::string_view name, LLMProviderKind provider, std::string model,
               std::optional<std::string> effort = std::nullopt, std::optional<std::string> endpoint = std::nullopt);

    static const Uuid& copyAndPasteID();  // 00000000-0000-0000-0000-00000000C0DE
    static const AISolution& copyAndPaste();

    static std::string suggestedName(LLMProviderKind provider, std::string_view model,
                                     const std::optional<std::string>& effort);

    bool isBuiltIn() const { return id == copyAndPasteID(); }
    bool isCommercial() const { return needsAPIKey(provider); }
    // The one-line description shown under the name.
    std::string detail() const;
    // The endpoint when it parses and has a host.
    std::optional<Url> endpointURL() const;
    // Whether a podcast's settings are set up like this solution.
    bool matches(const AnalyzerConfig& config) const;

    nlohmann::json toJson() const;
    // Throws RecordDecodingError for a missing or mistyped key, an unknown
    // provider text or a malformed id.
    static AISolution fromJson(const nlohmann::json& object);

    friend bool operator==(const AISolution&, const AISolution&) = default;
};

// A copy of the settings set up for the solution; dimensions, prompt, limits,
// aliases and type rules are kept.
AnalyzerConfig usingSolution(const AnalyzerConfig& config, const AISolution& solution);

}  // namespace velmarin

template <>
struct std::hash<velmarin::AISolution> {
    std::size_t operator()(const velmarin::AISolution& solution) const noexcept;
};
