#pragma once

#include "library/EpisodeRemoval.h"
#include "library/PodcastLibrary.h"

#include <stop_token>
#include <string>
#include <vector>

namespace velmarin {

// Deletes the episodes' files, their voice references in "speakers.json" and
// their records, as one write of the podcast. Stops at the first failure.
// Lives above the library because the voice references are the speaker
// registry's to read and write.
EpisodeRemoval removeEpisodes(PodcastLibrary& library, const LibraryEntry& entry, const std::vector<std::string>& keys,
                              std::stop_token token = {});

}  // namespace velmarin
