#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/Instant.h"
#include "support/Url.h"

namespace velmarin::app::FeedTabRules {

// The title a commit of the Title field renames to, or none: a blank field
// and a title equal to the stored one (letter case counts) rename nothing.
std::optional<std::string> titleToCommit(std::string_view typed, std::string_view stored);

// Whether a typed address may be looked up by the button: only spaces and
// tabs count as blank here (Return looks up anything).
bool lookUpEnabled(std::string_view typed, bool busy);

// The Feed row of a podcast: no feed yet, a private feed (its address is
// never shown), or the address as a link.
struct FeedRow {
    enum class Kind { none, privateFeed, link };
    Kind kind = Kind::none;
    std::string text;
};
FeedRow feedRow(const std::optional<Url>& feedURL, bool isPrivateFeed);

// "· refreshed 3 hours ago", or empty without a refresh time.
std::string refreshedText(const std::optional<Instant>& lastRefreshedAt, Instant now);

std::string keepAudioCaption(bool keepAudio);

}  // namespace velmarin::app::FeedTabRules
