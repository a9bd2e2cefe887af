#pragma once

#include <string_view>

namespace velmarin {

// A name that stays inside the folder it is joined to: not empty, not "." or
// "..", and without "/" or NUL.
bool isPlainFileName(std::string_view name);

}  // namespace velmarin
