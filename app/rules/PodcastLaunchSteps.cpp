/*
 * Decides what a podcast view does about the developer flags, without doing any of it. The flags
 * are read from the launch arguments, steps weighs them against the view's state, and revealTime
 * and identificationRun work out the details of a reveal and a naming run. Nothing is remembered
 * here between passes, so the state handed in is what keeps a step from being repeated.
 */
#include "rules/PodcastLaunchSteps.h"

#include <unordered_set>

namespace velmarin::app {

PodcastLaunchFlags PodcastLaunchFlags::of(const LaunchArguments& arguments) {
    PodcastLaunchFlags flags;
    flags.reviewSpeakers = arguments.has("--review-speakers");
    flags.reveal = arguments.value("--reveal");
    flags.selectNewest = arguments.has("--select-newest");
    flags.identify = arguments.has("--identify");
    return flags;
}

namespace PodcastLaunch {

PodcastLaunchSteps steps(const PodcastLaunchFlags& flags, const PodcastLaunchState& state) {
    PodcastLaunchSteps steps;
    if (!state.newest) return steps;
    steps.openReview = flags.reviewSpeakers && !state.reviewingThisPodcast;
    bool nothingSelected = state.nothingSelected;
    // Without a transcript index the reveal is passed over and nothingSelected stays true, so
    // --select-newest can still act.
    if (flags.reveal && nothingSelected && state.hasTranscriptIndex) {
        steps.select = state.newest;
        steps.reveal = flags.reveal;
        nothingSelected = false;
    }
    // A reveal has selected the newest episode already: nothing more to do here.
    if (flags.selectNewest && nothingSelected) {
        steps.select = state.newest;
        steps.identify = flags.identify;
    }
    return steps;
}

double revealTime(const TranscriptSearchResult& result, const std::string& episodeKey) {
    for (const EpisodeHits& episode : result.episodes) {
        if (episode.episodeKey != episodeKey) continue;
        return episode.hits.empty() ? 0 : episode.hits.front().segment.start;
    }
    return 0;
}

IdentificationRun identificationRun(const std::vector<std::string>& tableOrder,
                                    const std::vector<EpisodeFacts>& episodes, const std::string& start) {
    std::unordered_set<std::string> diarized;
    for (const EpisodeFacts& episode : episodes)
        if (episode.progress.diarizationState == DiarizationState::done) diarized.insert(episode.key);
    std::vector<std::string> keys;
    // The set only answers membership; the order is the table's. Table c, a, b with a and b
    // diarized gives a, b.
    for (const std::string& key : tableOrder)
        if (diarized.contains(key)) keys.push_back(key);
    return IdentificationRun(std::move(keys), start);
}

}  // namespace PodcastLaunch
}  // namespace velmarin::app
