#pragma once

#include "analysis/LLMProviderKind.h"
#include "store/PodcastFolder.h"
#include "support/IsoDate.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmarin {

// A short text about one episode, written to be read aloud in about a minute,
// with the facts of how it was made.
struct EpisodeSummary {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::string episodeKey;  // the episode key, not the file stem
    std::string episodeTitle;
    std::optional<TimePoint> publishedAt;
    TimePoint createdAt{};
    LLMProviderKind provider = LLMProviderKind::anthropic;
    std::string model;  // as named in the service's answer
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t transcriptChars = 0;  // user-perceived characters placed in the request
    bool transcriptTruncated = false;
    std::string text;  // paragraphs separated by one blank line

    // Words of `text`, split at any white space.
    std::int64_t wordCount() const;
    // Reading time at 150 words a minute, to the nearest 5 seconds.
    std::int64_t spokenSeconds() const;

    nlohmann::json toJson() const;
    // Strict: every key but "publishedAt" is required with its JSON type, dates are
    // whole-second UTC ISO 8601. Throws std::invalid_argument otherwise.
    static EpisodeSummary fromJson(const nlohmann::json& json);

    bool operator==(const EpisodeSummary&) const = default;
};

// Where and how summaries are kept: "summaries/<stem>.json" in the podcast folder.
namespace SummaryFiles {

std::filesystem::path url(std::string_view stem, const PodcastFolder& folder);

// Absent when the file is missing, unreadable or malformed. Never throws.
std::optional<EpisodeSummary> load(std::string_view stem, const PodcastFolder& folder);

// Creates the folder and replaces the file in one step. Throws the file system's
// error (std::filesystem::filesystem_error); the previous file is then intact.
void save(const EpisodeSummary& summary, const std::filesystem::path& file);

// Deletes the file when it exists; a missing file is not an error.
void remove(std::string_view stem, const PodcastFolder& folder);

}  // namespace SummaryFiles

}  // namespace velmarin
