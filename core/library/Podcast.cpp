/*
 * Holds a podcast's record with its addresses as text and builds a snapshot from it with those
 * addresses parsed. Optional addresses go through addressText and parseStored, while the feed
 * address uses an empty text for none.
 */
#include "library/Podcast.h"

namespace velmarin {
namespace {

std::optional<std::string> addressText(const std::optional<Url>& url) {
    if (!url) return std::nullopt;
    return url->text();
}

std::optional<Url> parseStored(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Url::parse(*text);
}

}  // namespace

Podcast::Podcast(Uuid id, std::string title, const std::optional<Url>& feedURL, const std::optional<Url>& homepage,
                 const std::optional<Url>& imageURL, std::string summary, std::optional<std::string> author,
                 bool isPrivateFeed, bool keepAudio, Instant createdAt)
    : id(id),
      title(std::move(title)),
      feedURLString(feedURL ? feedURL->text() : std::string()),
      homepageString(addressText(homepage)),
      imageURLString(addressText(imageURL)),
      summary(std::move(summary)),
      author(std::move(author)),
      isPrivateFeed(isPrivateFeed),
      keepAudio(keepAudio),
      createdAt(createdAt) {}

// The empty text put in by the constructor means there is no feed, so it is answered before
// parsing is tried.
std::optional<Url> Podcast::feedURL() const {
    if (feedURLString.empty()) return std::nullopt;
    return Url::parse(feedURLString);
}

std::optional<Url> Podcast::homepage() const { return parseStored(homepageString); }
std::optional<Url> Podcast::imageURL() const { return parseStored(imageURLString); }

// Addresses are parsed once, here, so one that does not parse is absent from the snapshot though
// its text is still in the record. The episode count is the caller's, since the record does not
// supply it.
PodcastSnapshot::PodcastSnapshot(const Podcast& podcast, std::int64_t episodeCount)
    : id(podcast.id),
      title(podcast.title),
      feedURL(podcast.feedURL()),
      homepage(podcast.homepage()),
      imageURL(podcast.imageURL()),
      summary(podcast.summary),
      author(podcast.author),
      isPrivateFeed(podcast.isPrivateFeed),
      keepAudio(podcast.keepAudio),
      createdAt(podcast.createdAt),
      lastRefreshedAt(podcast.lastRefreshedAt),
      episodeCount(episodeCount) {}

}  // namespace velmarin
