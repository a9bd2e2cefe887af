/*
 * Derives an episode's key from the first usable of its fields, and hashes that key into the stem
 * that identity() carries.
 */
#include "feeds/ParsedFeed.h"

#include "support/Sha256.h"

namespace velmarin {

std::string EpisodeKey::fileStem(std::string_view key) {
    const auto digest = sha256(key);
    return hexString(digest.data(), 10);
}

std::string ParsedEpisode::key() const {
    if (guid && !guid->empty()) return *guid;
    if (enclosureURL) return enclosureURL->text();
    // Undated items end in the bar: title "News" gives "News|", so two undated items with that
    // title share a key.
    std::string key = title + "|";
    if (publishedAt) {
        // Whole seconds toward zero: 1.5 seconds before 1970 is "-1".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(publishedAt->time_since_epoch());
        key += std::to_string(seconds.count());
    }
    return key;
}

EpisodeIdentity ParsedEpisode::identity() const {
    return EpisodeIdentity{identityStem(), guid, enclosureURL, title, publishedAt};
}

}  // namespace velmarin
