#pragma once

#include "store/JobStates.h"
#include "store/PodcastFolder.h"
#include "support/Instant.h"
#include "support/Url.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmarin {

class Episode;

// An immutable value copy of one episode, safe to hand to any thread.
struct EpisodeRef {
    explicit EpisodeRef(const Episode& episode);

    std::string key;
    std::optional<std::string> guid;
    std::string title;
    std::optional<Instant> publishedAt;
    std::string summary;
    std::optional<double> duration;   // seconds
    std::optional<Url> enclosureURL;  // absent when the stored text does not parse
    std::optional<std::string> enclosureType;
    std::optional<std::int64_t> enclosureLength;  // bytes
    std::optional<std::string> episodeType;       // the feed's type, such as "full" or "bonus"
    AudioState audioState = AudioState::none;
    std::optional<std::string> audioFileName;
    std::optional<std::int64_t> audioBytes;
    TranscriptState transcriptState = TranscriptState::none;
    AnalysisState analysisState = AnalysisState::none;
    DiarizationState diarizationState = DiarizationState::none;
    SummaryState summaryState = SummaryState::none;
    std::optional<std::string> promptFingerprint;
    std::optional<std::string> analysisModel;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::optional<std::string> lastError;
    double playbackPosition = 0;  // seconds
    std::optional<std::int64_t> promptChars;
    std::optional<Instant> promptMeasuredAt;
    std::optional<bool> transcriptHasWords;

    const std::string& id() const noexcept { return key; }
    std::string fileStem() const;

    // The kept audio file when it is downloaded and still on disk (looked up
    // at every call), else the enclosure address; a local file comes back as a
    // "file:" address.
    std::optional<Url> playbackURL(const PodcastFolder& folder) const;

    friend bool operator==(const EpisodeRef&, const EpisodeRef&) = default;
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::EpisodeRef> {
    std::size_t operator()(const velmarin::EpisodeRef& episode) const noexcept;
};
