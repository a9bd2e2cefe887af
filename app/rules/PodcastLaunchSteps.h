#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rules/LaunchArguments.h"
#include "rules/PodcastViewRules.h"
#include "speakers/IdentificationRun.h"
#include "transcription/TranscriptIndex.h"

namespace velmarin::app {

// The developer flags a podcast view follows each time it is shown and again
// whenever its newest episode changes.
struct PodcastLaunchFlags {
    bool reviewSpeakers = false;
    std::optional<std::string> reveal;  // a search phrase
    bool selectNewest = false;
    bool identify = false;

    static PodcastLaunchFlags of(const LaunchArguments& arguments);
};

// What the view holds when it follows the flags.
struct PodcastLaunchState {
    std::optional<std::string> newest;  // the newest episode's key; none while there are no episodes
    bool nothingSelected = true;
    bool reviewingThisPodcast = false;  // the speaker review already shows this podcast
    bool hasTranscriptIndex = false;    // none for a podcast no longer in the library
};

// What one pass over the flags does, in this order: open the speaker review,
// select one episode, reveal the phrase in it, start naming its speakers.
struct PodcastLaunchSteps {
    bool openReview = false;
    std::optional<std::string> select;  // the episode to select alone
    std::optional<std::string> reveal;  // the phrase to find in the selected episode
    bool identify = false;

    bool operator==(const PodcastLaunchSteps&) const = default;
};

namespace PodcastLaunch {

PodcastLaunchSteps steps(const PodcastLaunchFlags& flags, const PodcastLaunchState& state);

// Where a revealed phrase is shown: the start of the first hit in the
// episode's entry of the search, 0 when the episode has no hit.
double revealTime(const TranscriptSearchResult& result, const std::string& episodeKey);

// Naming speakers one episode after another: the diarized episodes in the
// table's order, starting at `start` (put in front when the table leaves it
// out or it has no diarization yet).
IdentificationRun identificationRun(const std::vector<std::string>& tableOrder,
                                    const std::vector<EpisodeFacts>& episodes, const std::string& start);

}  // namespace PodcastLaunch
}  // namespace velmarin::app
