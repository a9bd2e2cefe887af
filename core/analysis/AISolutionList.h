#pragma once

#include "analysis/AISolution.h"
#include "analysis/AnalyzerConfig.h"
#include "support/Url.h"
#include "support/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velmarin {

// The user's AI solutions with one default, kept in "ai-solutions.json" in the
// application-support folder. The built-in copy-and-paste solution lives only
// in code: never in `added`, never written. A value; the application keeps its
// copy on the main thread.
class AISolutionList {
public:
    static constexpr std::int64_t currentVersion = 1;

    // Drops entries carrying the built-in id; a default naming no solution
    // becomes the built-in one.
    AISolutionList(std::vector<AISolution> added = {}, Uuid defaultID = AISolution::copyAndPasteID());

    std::int64_t version() const { return version_; }
    const std::vector<AISolution>& added() const { return added_; }
    const Uuid& defaultID() const { return defaultID_; }

    // The built-in solution first, then the added ones in order.
    std::vector<AISolution> solutions() const;
    std::optional<AISolution> solution(const std::optional<Uuid>& id) const;
    AISolution defaultSolution() const;
    // The solution the settings name when it matches them, else the first one
    // that matches; none when the settings were set up by hand.
    std::optional<AISolution> solutionFor(const AnalyzerConfig& config) const;

    // Replaces the entry with the same id in place, or appends; the built-in id
    // changes nothing.
    void save(const AISolution& solution);
    // A removed default falls back to the built-in solution.
    void remove(const Uuid& id);
    // Unknown ids change nothing.
    void makeDefault(const Uuid& id);

    static std::filesystem::path defaultPath();
    // None when no file exists there; read and decoding failures are thrown
    // (std::filesystem::filesystem_error, JsonReadError, RecordDecodingError,
    // InvalidNumericValue).
    static std::optional<AISolutionList> load(const std::filesystem::path& file);
    static AISolutionList fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;
    // Atomic: a reader sees the old file or the new one.
    void saveTo(const std::filesystem::path& file) const;

    // The first list, made from the analyzer settings of the podcasts that have
    // a settings file, in order: one solution per distinct set-up, no manual
    // ones, the built-in solution as default. The Ollama address is recorded
    // only when it differs from `defaultOllamaEndpoint`.
    static AISolutionList migrated(const std::vector<AnalyzerConfig>& configs, const std::optional<Url>& ollamaEndpoint,
                                   const Url& defaultOllamaEndpoint);

    friend bool operator==(const AISolutionList&, const AISolutionList&) = default;

private:
    std::int64_t version_ = currentVersion;
    std::vector<AISolution> added_;
    Uuid defaultID_;
};

}  // namespace velmarin
