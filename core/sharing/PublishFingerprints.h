#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"

namespace velmarin {

// What a publish of a podcast would carry, reduced to fingerprints: one for the
// podcast as a whole and one per episode that has result files. Fingerprints
// are the first 16 bytes of a SHA-256 as 32 lower-case hex digits.
struct PublishFingerprints {
    std::string podcast;
    // File stem of every episode with at least one counted file, to its fingerprint.
    std::map<std::string, std::string> episodes;

    bool operator==(const PublishFingerprints&) const = default;

    // Reads the podcast's files without its mutation owner: the caller holds a
    // lease so the folder stays. Unreadable files count as absent; the only
    // failure is CancellationError, checked before each episode.
    static PublishFingerprints compute(const PodcastFolder& folder, const std::vector<EpisodeRef>& episodes,
                                       std::stop_token stop = {});

    static std::string hex(const std::array<std::uint8_t, 32>& digest);
};

// Episodes and podcast part that differ from what a site has taken.
struct PublishChanges {
    std::set<std::string> stems;  // episodes the site lacks or holds with another fingerprint
    bool podcastChanged = false;  // or the site has taken none

    bool isEmpty() const noexcept { return stems.empty() && !podcastChanged; }
    bool operator==(const PublishChanges&) const = default;
};

}  // namespace velmarin
