#pragma once

#include "analysis/AnalyzerConfig.h"
#include "analysis/LLMProviderKind.h"
#include "store/PodcastFolder.h"
#include "support/IsoDate.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// One episode's stored analysis: who made it with which prompt, what it cost,
// the cleaned values per dimension and the model's whole answer.
struct Analysis {
    static constexpr std::int64_t currentVersion = 1;
    // Token and character counts read back are held to 0 ... this.
    static constexpr std::int64_t maximumCount = 1000000000;

    std::int64_t version = currentVersion;  // written back as held, never checked
    std::string episodeKey;
    std::string episodeTitle;
    std::optional<TimePoint> publishedAt;
    TimePoint createdAt{};
    LLMProviderKind provider = LLMProviderKind::anthropic;  // manual for copy and paste
    std::string model;
    std::string promptFingerprint;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t transcriptChars = 0;  // transcript characters placed in the prompt
    bool transcriptTruncated = false;
    bool speakerLabelled = false;
    DimensionValueMap values;  // dimension key -> cleaned values
    std::string rawResponse;   // the answer as received, before parsing

    bool operator==(const Analysis&) const = default;

    // The values of one dimension; empty when the key is not held.
    std::vector<std::string> valuesFor(std::string_view key) const;

    // Throws RecordDecodingError for a missing or mistyped key and
    // InvalidNumericValue for a count out of range. Stored values are mended.
    static Analysis fromJson(const nlohmann::json& object);
    // Values are written exactly as held.
    nlohmann::json toJson() const;
};

// The analysis files of one podcast: "<root>/analysis/<stem>.json".
namespace AnalysisFiles {

std::filesystem::path url(std::string_view stem, const PodcastFolder& folder);
// Passes on every read and decoding failure.
Analysis load(const std::filesystem::path& file);
// None when there is no file or it cannot be read; never throws.
std::optional<Analysis> load(std::string_view stem, const PodcastFolder& folder);
// Creates the folder and writes atomically; an existing file stays as it was
// when the write fails.
void save(const Analysis& analysis, const std::filesystem::path& file);
// Nothing happens when there is no file; throws when one cannot be deleted.
void remove(std::string_view stem, const PodcastFolder& folder);
// The "*.json" files (extension case-sensitive), by file name ascending; empty
// when the folder is missing or cannot be listed.
std::vector<std::filesystem::path> allPaths(const PodcastFolder& folder);

}  // namespace AnalysisFiles

}  // namespace velmarin
