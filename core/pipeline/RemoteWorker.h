#pragma once

#include <string>

namespace velmarin {

// The computer a job was placed on, as the pipeline needs it: the pool's full
// record of other computers lives above the pipeline.
struct RemoteWorker {
    std::string id;    // the pool's stable id, also what avoidRemotes holds
    std::string name;  // shown to the user
};

}  // namespace velmarin
