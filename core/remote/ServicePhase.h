#pragma once

namespace velmarin {

// Where a long-lived network service stands. A failed start ends in stopped,
// with the lifecycle's last error set.
enum class ServicePhase { stopped, starting, serving, stopping };

}  // namespace velmarin
