#pragma once

#include "support/Instant.h"
#include "support/Url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// What an incoming episode offers for matching it to a stored one.
struct EpisodeIdentity {
    std::string identityStem;  // the item's own file stem; the key its match is reported under
    std::optional<std::string> guid;
    std::optional<Url> enclosureURL;
    std::string title;
    std::optional<Instant> publishedAt;
};

// The file stem of an episode key: lowercase hex of the first 10 bytes of the
// SHA-256 of the key's UTF-8 bytes (20 characters). Every per-episode file is
// named by it; nothing trims or normalises the key first.
namespace EpisodeKey {
std::string fileStem(std::string_view key);
}

// One feed item as parsed.
struct ParsedEpisode {
    std::optional<std::string> guid;  // trimmed; absent rather than empty
    std::string title;                // plain text
    std::optional<Instant> publishedAt;
    std::string summary;          // plain text
    std::string descriptionHTML;  // markup kept, trimmed
    std::optional<Url> link;
    std::optional<Url> enclosureURL;
    std::optional<std::int64_t> enclosureLength;  // bytes as declared; may be 0 or negative
    std::optional<std::string> enclosureType;
    std::optional<double> duration;          // seconds, 0 to 604,800
    std::optional<std::string> episodeType;  // lower case
    std::optional<std::int64_t> episodeNumber;
    std::optional<std::int64_t> seasonNumber;
    std::optional<Url> imageURL;

    // The episode key, computed on every read: a non-empty guid as it stands,
    // else the enclosure's address text, else title + "|" + whole seconds since
    // 1970 (toward zero; empty when undated).
    std::string key() const;
    std::string identityStem() const { return EpisodeKey::fileStem(key()); }
    EpisodeIdentity identity() const;

    friend bool operator==(const ParsedEpisode&, const ParsedEpisode&) = default;
};

// A parsed feed: the channel and its items in document order.
struct ParsedFeed {
    std::string title;
    std::string summary;
    std::optional<Url> homepage;
    std::optional<Url> imageURL;
    std::optional<std::string> author;    // trimmed; absent rather than empty
    std::vector<ParsedEpisode> episodes;  // items with equal keys are all kept

    friend bool operator==(const ParsedFeed&, const ParsedFeed&) = default;
};

}  // namespace velmarin
