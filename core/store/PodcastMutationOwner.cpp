#include "store/PodcastMutationOwner.h"

namespace velmarin {

PodcastMutationOwner::PodcastMutationOwner() : revision_(Uuid::random()) {}

Uuid PodcastMutationOwner::revision() const {
    std::lock_guard lock(revisionMutex_);
    return revision_;
}

void PodcastMutationOwner::renewRevision() noexcept {
    Uuid next;
    try {
        next = Uuid::random();
    } catch (...) {
        // The random source failed: any different value still tells readers a write happened.
        auto bytes = revision().bytes();
        ++bytes[15];
        next = Uuid(bytes);
    }
    std::lock_guard lock(revisionMutex_);
    revision_ = next;
}

}  // namespace velmarin
