#pragma once

#include "support/Uuid.h"

#include <filesystem>
#include <string_view>

namespace velmarin {

// The UUID that names this installation to other computers, kept in a small file of
// the application-support folder: made once, read on every later start.
namespace InstanceIdentity {

inline constexpr std::string_view fileName = "instance-id";

// folder / "instance-id".
std::filesystem::path url(const std::filesystem::path& folder);

// The stored UUID (either case, white space around it ignored). When there is
// none or it is unreadable, a new one is written (upper case, no line end) and
// returned; a failure to write is ignored, so this never fails. Blocks on the
// file system.
Uuid id(const std::filesystem::path& folder);

}  // namespace InstanceIdentity

}  // namespace velmarin
