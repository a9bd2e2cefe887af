#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "feeds/ParsedFeed.h"
#include "support/IsoDate.h"
#include "support/Url.h"

namespace velmarin {

// One entry of a package's "episodes.json": an episode of the podcast and
// which of its files the package carries.
struct PackageEpisode {
    std::string stem;  // the file stem of the episode key
    std::optional<std::string> guid;
    std::string title;
    std::optional<TimePoint> publishedAt;
    std::optional<Url> enclosureURL;
    std::optional<double> duration;  // seconds, 0 to 7 days
    bool hasTranscript = false;
    bool hasAnalysis = false;
    bool hasDiarization = false;
    bool hasUtterances = false;  // written only when true

    bool operator==(const PackageEpisode&) const = default;

    const std::string& id() const noexcept { return stem; }
    // An utterance file alone does not count.
    bool hasFiles() const noexcept { return hasTranscript || hasAnalysis || hasDiarization; }
    // For matching against stored episodes; the stem is the identity stem.
    EpisodeIdentity identity() const;

    nlohmann::json toJson() const;
    // Throws RecordDecodingError, or InvalidNumericValue ("episode duration")
    // for a duration that is not a time from 0 to 7 days.
    static PackageEpisode fromJson(const nlohmann::json& object);

    // "episodes.json" is a bare array of entries, in list order.
    static nlohmann::json listToJson(const std::vector<PackageEpisode>& episodes);
    static std::vector<PackageEpisode> listFromJson(const nlohmann::json& array);
};

}  // namespace velmarin
