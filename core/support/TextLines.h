#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmarin::text {

// The lines of a text cut at every line break (LF, VT, FF, CR, CR LF as one,
// NEL, LS, PS), empty lines dropped.
std::vector<std::string> nonEmptyLines(std::string_view text);

}  // namespace velmarin::text
