#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sharing/SharedPodcast.h"

namespace velmarin::app::sharedpodcasts {

// "12 episodes · 10 transcripts · 3 speakers named · 4 dimensions · 80 MB ·
// shared by Ann": the parts with nothing to say are left out, the episodes never.
std::string summary(const SharedPackage& package);

// The podcasts in the catalogue's order, split into those anybody can listen
// to and those that need a subscription of one's own.
struct Sections {
    std::vector<SharedPodcast> publicPodcasts;
    std::vector<SharedPodcast> privatePodcasts;
};
Sections sections(const std::vector<SharedPodcast>& podcasts);

// "Add" is off while any package downloads, and for a podcast without a
// package or whose package has no address to download from.
bool addDisabled(const SharedPodcast& podcast, bool downloading);

// The download bar of a row: empty while the size is unknown.
struct Progress {
    double fraction = 0;
    std::string text;  // "12 MB", or "12 MB of 80 MB" with a known size
    bool operator==(const Progress&) const = default;
};
Progress progress(std::int64_t received, std::int64_t expected);

// The sharing site as the import names where a package came from.
std::string origin(const SharedPackage& package);

}  // namespace velmarin::app::sharedpodcasts
