/*
 * Reads the affinity mask, and falls back to the hardware count when that call fails.
 */
#include "support/Processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace velmarin::Processors {

int usable() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
    // hardware_concurrency() may return 0, hence the floor.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace velmarin::Processors
