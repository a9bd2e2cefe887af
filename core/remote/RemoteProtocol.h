#pragma once

#include <cstdint>

namespace velmarin {

// The version of the remote job interface this build speaks.
inline constexpr std::int64_t remoteProtocolVersion = 2;
// Where a worker listens unless told otherwise.
inline constexpr std::uint16_t remoteDefaultPort = 47871;

}  // namespace velmarin
