#pragma once

#include <chrono>

namespace velmarin {

// A point in time with sub-second precision, as feeds and records carry it
// (a publication time can be 10:00:00.250; an episode key truncates it).
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

}  // namespace velmarin
