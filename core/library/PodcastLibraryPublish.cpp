#include "library/PodcastLibrary.h"

#include "sharing/PublishFingerprints.h"

namespace velmarin {

PublishFingerprints PodcastLibrary::publishFingerprints(const LibraryEntry& entry, std::stop_token token) {
    return lifetime_.run(entry.id, std::move(token), [&](std::stop_token work) {
        validate(entry);
        const auto episodes = openStore(entry)->episodeRefs();
        // Reads and hashes files without the library's lock; the lease keeps the folder.
        return PublishFingerprints::compute(entry.folder(), episodes, work);
    });
}

}  // namespace velmarin
