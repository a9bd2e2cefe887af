#pragma once

#include <optional>

#include "support/Url.h"

namespace velmarin {

// What a private feed's package may say about where the podcast lives: nothing
// that leads back to the feed or carries its credentials.
namespace PackageRedaction {

// For a private feed the homepage without query, fragment and user
// information; otherwise unchanged.
std::optional<Url> safeHomepage(const std::optional<Url>& homepage, bool isPrivate);

// None for a private feed; otherwise the address when it is http or https.
std::optional<Url> safeImageURL(const std::optional<Url>& imageURL, bool isPrivate);

}  // namespace PackageRedaction

}  // namespace velmarin
