#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/Url.h"

namespace velmarin::app::EpisodeDisplayName {

// The name an episode goes by in the episode table, the inspector and the
// player: its title, or while that is blank (a feed may give none) its date
// ("Episode of Mar 5, 2024", the date as the table writes it), else the name
// of its audio file, so that untitled episodes can be told apart. Shown only,
// never stored: the stored title stays empty.
std::string of(std::string_view title, std::string_view dateText, const std::optional<Url>& enclosureURL);

// For an untitled episode without a date and without an audio address.
inline constexpr std::string_view untitled = "Untitled Episode";

}  // namespace velmarin::app::EpisodeDisplayName
