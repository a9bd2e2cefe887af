#pragma once

#include "store/JobStates.h"
#include "store/PodcastFolder.h"
#include "store/PodcastProgress.h"
#include "support/Instant.h"
#include "support/Url.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmarin {

struct ParsedEpisode;

// The stored record of one episode of one podcast: the item's feed fields as
// last seen, when it entered the store, and per job kind a state kept as a raw
// string with what the jobs left behind. Belongs to the store that holds it;
// other threads get EpisodeRef snapshots.
class Episode {
public:
    // A new record from a feed item, all states "none"; nothing is trimmed or checked.
    Episode(const ParsedEpisode& item, Instant firstSeenAt);

    // Refreshes the feed fields from a later parse of the same item; writes a
    // field only when its value differs. True when anything changed. The key,
    // the job fields and the playback position are never touched.
    bool apply(const ParsedEpisode& item);

    // Stored fields, in store order.
    std::string key;  // the episode key; never changed after creation
    std::optional<std::string> guid;
    std::string title;
    std::optional<Instant> publishedAt;
    std::string summary;
    std::string descriptionHTML;
    std::optional<std::string> linkString;
    std::optional<std::string> enclosureURLString;
    std::optional<std::int64_t> enclosureLength;  // bytes, as the feed states
    std::optional<std::string> enclosureType;
    std::optional<double> duration;  // seconds, as the feed states
    std::optional<std::string> episodeType;
    std::optional<std::int64_t> episodeNumber;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::string> imageURLString;
    Instant firstSeenAt;
    std::string audioStateRaw = "none";
    std::optional<std::string> audioFileName;  // inside the podcast's "audio" folder
    std::optional<std::int64_t> audioBytes;
    std::optional<Instant> downloadedAt;
    std::string transcriptStateRaw = "none";
    std::string analysisStateRaw = "none";
    std::string diarizationStateRaw = "none";
    std::string summaryStateRaw = "none";
    std::optional<std::string> promptFingerprint;
    std::optional<Instant> analyzedAt;
    std::optional<std::string> analysisModel;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::optional<std::string> lastError;
    double playbackPosition = 0;  // seconds
    std::optional<std::int64_t> promptChars;
    std::optional<Instant> promptMeasuredAt;
    std::optional<bool> transcriptHasWords;

    // States read through their raw strings; unknown text reads as none.
    AudioState audioState() const { return stateOrNone<AudioState>(audioStateRaw); }
    TranscriptState transcriptState() const { return stateOrNone<TranscriptState>(transcriptStateRaw); }
    DiarizationState diarizationState() const { return stateOrNone<DiarizationState>(diarizationStateRaw); }
    AnalysisState analysisState() const { return stateOrNone<AnalysisState>(analysisStateRaw); }
    SummaryState summaryState() const { return stateOrNone<SummaryState>(summaryStateRaw); }
    void setAudioState(AudioState state) { audioStateRaw = rawValue(state); }
    void setTranscriptState(TranscriptState state) { transcriptStateRaw = rawValue(state); }
    void setDiarizationState(DiarizationState state) { diarizationStateRaw = rawValue(state); }
    void setAnalysisState(AnalysisState state) { analysisStateRaw = rawValue(state); }
    void setSummaryState(SummaryState state) { summaryStateRaw = rawValue(state); }

    // Addresses parsed from the stored texts; absent when a text does not parse.
    std::optional<Url> link() const;
    std::optional<Url> enclosureURL() const;
    std::optional<Url> imageURL() const;

    std::string fileStem() const;

    // The states the progress counts read; an enclosure text that does not
    // parse counts as no enclosure.
    PodcastProgress::Row progressRow() const;

    // Where the kept audio lies: only for downloaded audio with a file name.
    // Whether the file exists is not checked.
    std::optional<std::filesystem::path> audioPath(const PodcastFolder& folder) const;
};

}  // namespace velmarin
