#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmarin {

// Folder names for podcasts, made from their titles.
namespace Slug {

// The length limit the library uses for new podcast folders.
inline constexpr std::size_t libraryMaxLength = 60;

// Latin letters, lower case, runs of anything but a-z and 0-9 become one "-";
// "podcast" when nothing is left. May be one character longer than maxLength
// (a separator and the next letter are added together) and never ends in "-".
std::string make(std::string_view title, std::size_t maxLength);

// Names the application itself keeps in its support folder ("models",
// "logs", ...). A podcast folder must never take one of them.
bool isReserved(std::string_view name);

// The base name, else base + "-2", "-3", ...: the first that is neither
// reserved nor taken.
std::string unique(std::string_view base, const std::function<bool(std::string_view)>& isTaken);

}  // namespace Slug
}  // namespace velmarin
