#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/Url.h"

namespace velmarin::app::PodcastDisplayName {

// The name a podcast goes by in the sidebar and the header: its title, or
// while that is blank (a feed may give none) where its feed lives, host and
// path, so that podcasts without titles can be told apart. Shown only, never
// stored. The address leaves out user info and query, which may hold secrets.
std::string of(std::string_view title, const std::optional<Url>& feedURL);

// For a podcast without a title and without a feed address.
inline constexpr std::string_view untitled = "Untitled Podcast";

}  // namespace velmarin::app::PodcastDisplayName
