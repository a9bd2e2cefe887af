#pragma once

#include <optional>
#include <string>

#include "support/Url.h"

namespace velmarin {

// Records keep addresses as the text they arrived with; these convert both ways.
inline std::optional<std::string> storedAddressText(const std::optional<Url>& url) {
    if (!url) return std::nullopt;
    return url->text();
}

inline std::optional<Url> parseStoredAddress(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Url::parse(*text);
}

}  // namespace velmarin
