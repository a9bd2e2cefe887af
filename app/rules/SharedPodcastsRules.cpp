/*
 * Prepares the texts, sections and button state for the list of podcasts others have shared.
 * Everything is computed from the podcast or package passed in, and sizes are worded by
 * AudioFiles::bytes() throughout.
 */
#include "rules/SharedPodcastsRules.h"

#include "pipeline/AudioFiles.h"
#include "sharing/Exchange.h"

namespace velmarin::app::sharedpodcasts {

std::string summary(const SharedPackage& package) {
    std::vector<std::string> parts{std::to_string(package.episodes) + " episodes"};
    if (package.transcripts >= 1) parts.push_back(std::to_string(package.transcripts) + " transcripts");
    if (package.speakers >= 1) parts.push_back(std::to_string(package.speakers) + " speakers named");
    if (!package.dimensions.empty()) parts.push_back(std::to_string(package.dimensions.size()) + " dimensions");
    if (package.size >= 1) parts.push_back(AudioFiles::bytes(package.size));
    if (!package.submitter.empty()) parts.push_back("shared by " + package.submitter);
    std::string joined;
    // The separator is added only once there is text before it: 12 episodes, no transcripts and 3
    // named speakers give "12 episodes · 3 speakers named".
    for (const auto& part : parts) joined += (joined.empty() ? "" : " · ") + part;
    return joined;
}

Sections sections(const std::vector<SharedPodcast>& podcasts) {
    Sections split;
    for (const auto& podcast : podcasts) {
        (podcast.isPrivate ? split.privatePodcasts : split.publicPodcasts).push_back(podcast);
    }
    return split;
}

bool addDisabled(const SharedPodcast& podcast, bool downloading) {
    if (downloading) return true;
    const auto package = podcast.package();
    // The package is tested before its address is asked for, since a podcast may have none.
    return !package || !package->downloadURL();
}

Progress progress(std::int64_t received, std::int64_t expected) {
    // Guards the division below; with a known size, 20 of 80 bytes gives a fraction of 0.25.
    if (expected < 1) return Progress{0, AudioFiles::bytes(received)};
    return Progress{static_cast<double>(received) / static_cast<double>(expected),
                    AudioFiles::bytes(received) + " of " + AudioFiles::bytes(expected)};
}

std::string origin(const SharedPackage& package) {
    return std::string(Exchange::displayName) + ", shared by " + package.submitter;
}

}  // namespace velmarin::app::sharedpodcasts
