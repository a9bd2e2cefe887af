#include "sharing/LibraryPublishing.h"

namespace velmarin {

PublishFingerprints publishFingerprints(PodcastLibrary& library, const LibraryEntry& entry, std::stop_token token) {
    return library.lifetime().run(entry.id, std::move(token), [&](std::stop_token work) {
        const auto episodes = library.store(entry)->episodeRefs();
        // Reads and hashes files without the library's lock; the lease keeps the folder.
        return PublishFingerprints::compute(entry.folder(), episodes, work);
    });
}

}  // namespace velmarin
