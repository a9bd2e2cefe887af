#pragma once

#include "library/PodcastLibrary.h"
#include "sharing/PublishFingerprints.h"

#include <stop_token>

namespace velmarin {

// The fingerprints of what a publish of the podcast would send, computed
// under a lease from its files and every episode's snapshot.
// LibraryError::unknownPodcast, the store's errors, CancellationError.
PublishFingerprints publishFingerprints(PodcastLibrary& library, const LibraryEntry& entry, std::stop_token token = {});

}  // namespace velmarin
