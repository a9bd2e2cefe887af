/*
 * Pairs each error kind with one fixed message, so comparing kinds suffices.
 */
#include "store/PodcastStoreError.h"

namespace velmarin {

PodcastStoreError PodcastStoreError::noPodcast() {
    // This braced return compiles only while the private constructor stays non-explicit.
    return {Kind::noPodcast, "This podcast's store has no podcast record."};
}

PodcastStoreError PodcastStoreError::noEpisode() { return {Kind::noEpisode, "That episode is not in the store."}; }

}  // namespace velmarin
