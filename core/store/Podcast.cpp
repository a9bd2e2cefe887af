/*
 * Keeps a podcast's addresses as text and parses them again at each accessor call; a snapshot
 * instead holds the parsed results, taken once when it is built.
 */
#include "store/Podcast.h"

#include "store/StoredAddress.h"

namespace velmarin {

// An absent feed becomes an empty string, while homepage and image go through the StoredAddress
// helpers. lastRefreshedAt isn't set here, so a new record has none.
Podcast::Podcast(Uuid id, std::string title, const std::optional<Url>& feedURL, const std::optional<Url>& homepage,
                 const std::optional<Url>& imageURL, std::string summary, std::optional<std::string> author,
                 bool isPrivateFeed, bool keepAudio, Instant createdAt)
    : id(id), title(std::move(title)), feedURLString(feedURL ? feedURL->text() : std::string()),
      homepageString(storedAddressText(homepage)), imageURLString(storedAddressText(imageURL)),
      summary(std::move(summary)), author(std::move(author)), isPrivateFeed(isPrivateFeed), keepAudio(keepAudio),
      createdAt(createdAt) {}

std::optional<Url> Podcast::feedURL() const {
    if (feedURLString.empty()) return std::nullopt;
    return Url::parse(feedURLString);
}

std::optional<Url> Podcast::homepage() const { return parseStoredAddress(homepageString); }
std::optional<Url> Podcast::imageURL() const { return parseStoredAddress(imageURLString); }

// Stored text that doesn't parse becomes an absent address in the snapshot. The record doesn't
// hold its episode count, so the caller supplies it.
PodcastSnapshot::PodcastSnapshot(const Podcast& podcast, std::int64_t episodeCount)
    : id(podcast.id), title(podcast.title), feedURL(podcast.feedURL()), homepage(podcast.homepage()),
      imageURL(podcast.imageURL()), summary(podcast.summary), author(podcast.author),
      isPrivateFeed(podcast.isPrivateFeed), keepAudio(podcast.keepAudio), createdAt(podcast.createdAt),
      lastRefreshedAt(podcast.lastRefreshedAt), episodeCount(episodeCount) {}

}  // namespace velmarin
