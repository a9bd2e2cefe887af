#pragma once

#include <cstdint>

namespace velmarin {

// What removing episodes took away.
struct EpisodeRemoval {
    std::int64_t episodes = 0;           // records deleted from the store
    std::int64_t files = 0;              // files deleted from the podcast folder
    std::int64_t speakerReferences = 0;  // voice references dropped from named speakers
    std::int64_t speakers = 0;           // named speakers dropped for want of any reference

    friend bool operator==(const EpisodeRemoval&, const EpisodeRemoval&) = default;
};

}  // namespace velmarin
