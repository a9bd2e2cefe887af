#pragma once

#include "support/Instant.h"
#include "support/Url.h"
#include "support/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmarin {

// The one podcast record of a podcast's store: title, feed address, fields
// from the feed, the user's two switches and two times.
class Podcast {
public:
    Podcast(Uuid id, std::string title, const std::optional<Url>& feedURL, const std::optional<Url>& homepage,
            const std::optional<Url>& imageURL, std::string summary, std::optional<std::string> author,
            bool isPrivateFeed, bool keepAudio, Instant createdAt);

    Uuid id;  // unique; never changes
    std::string title;
    std::string feedURLString;  // empty when the podcast has no feed
    std::optional<std::string> homepageString;
    std::optional<std::string> imageURLString;
    std::string summary;
    std::optional<std::string> author;
    bool isPrivateFeed = false;
    bool keepAudio = false;
    Instant createdAt;
    std::optional<Instant> lastRefreshedAt;  // when a feed was last applied

    // Parsed from the stored texts; absent when empty or not an address.
    std::optional<Url> feedURL() const;
    std::optional<Url> homepage() const;
    std::optional<Url> imageURL() const;
};

// A value copy of the podcast record with the number of episodes in its store.
struct PodcastSnapshot {
    PodcastSnapshot(const Podcast& podcast, std::int64_t episodeCount);

    Uuid id;
    std::string title;
    std::optional<Url> feedURL;
    std::optional<Url> homepage;
    std::optional<Url> imageURL;
    std::string summary;
    std::optional<std::string> author;
    bool isPrivateFeed = false;
    bool keepAudio = false;
    Instant createdAt;
    std::optional<Instant> lastRefreshedAt;
    std::int64_t episodeCount = 0;

    friend bool operator==(const PodcastSnapshot&, const PodcastSnapshot&) = default;
};

}  // namespace velmarin
