#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

// Standard base64 (RFC 4648 alphabet with "+" and "/"), padded with "=", no
// line breaks.
std::string base64Encoded(std::string_view bytes);

// The strict reverse of base64Encoded: the length must be a multiple of four,
// padding only at the end, and any other character (white space included)
// makes it fail with none.
std::optional<std::string> base64Decoded(std::string_view text);

}  // namespace velmarin
