#pragma once

#include <cstdint>

namespace velmarin {

// Settings of one model download run.
struct DownloadConfig {
    // Idle time-out of each file's request, seconds.
    double timeout = 1800;
    // Fewest bytes that must arrive within one stall window; below 1 switches
    // the stall watchdog off.
    std::int64_t minStallBytes = 1048576;
    // Length of one stall window, seconds; 0 or less switches the watchdog off.
    double stallWindow = 120;
    // Carried along; a repository download fetches one file at a time.
    int maxConcurrentFiles = 4;

    static DownloadConfig defaults() { return {}; }
    bool operator==(const DownloadConfig&) const = default;
};

}  // namespace velmarin
