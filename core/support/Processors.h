#pragma once

namespace velmarin::Processors {

// The processors this process may run on: its affinity mask's count (a
// container or `taskset` may allow fewer than the machine has), at least 1.
int usable();

}  // namespace velmarin::Processors
