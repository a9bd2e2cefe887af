#pragma once

#include <string>

namespace velmarin {

// Another computer as the pool knows it; the pipeline reads its id and name.
struct RemoteInstance {
    std::string id;    // the pool's stable id, also what avoidRemotes holds
    std::string name;  // shown to the user
};

}  // namespace velmarin
