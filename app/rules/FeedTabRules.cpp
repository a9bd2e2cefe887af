/*
 * Small rules for editing a podcast's title and feed address and for the texts shown beside them.
 * They keep no state, and the current time comes in as an argument instead of being read from a
 * clock.
 */
#include "rules/FeedTabRules.h"

#include "rules/SettingsRules.h"
#include "support/Text.h"

namespace velmarin::app::FeedTabRules {

std::optional<std::string> titleToCommit(std::string_view typed, std::string_view stored) {
    // Trimming comes before both tests, so "  News " typed over a stored "News" renames nothing.
    auto title = text::trimmed(typed);
    if (title.empty() || title == stored) return std::nullopt;
    return title;
}

bool lookUpEnabled(std::string_view typed, bool busy) {
    if (busy) return false;
    return typed.find_first_not_of(" \t") != std::string_view::npos;
}

FeedRow feedRow(const std::optional<Url>& feedURL, bool isPrivateFeed) {
    if (!feedURL) return {FeedRow::Kind::none, "None yet"};
    // This test must stay ahead of the link case, which puts the whole address into the row.
    if (isPrivateFeed) {
        const auto host = feedURL->host();
        return {FeedRow::Kind::privateFeed,
                "Private feed on " + (host.empty() ? std::string("the host") : std::string(host))};
    }
    return {FeedRow::Kind::link, feedURL->text()};
}

std::string refreshedText(const std::optional<Instant>& lastRefreshedAt, Instant now) {
    if (!lastRefreshedAt) return {};
    const auto elapsed = std::chrono::duration_cast<std::chrono::system_clock::duration>(now - *lastRefreshedAt);
    return "· refreshed " + SettingsRules::elapsedText(elapsed) + " ago";
}

std::string keepAudioCaption(bool keepAudio) {
    return keepAudio ? "Downloads stay on disk as an archive."
                     : "Audio is deleted once an episode is transcribed; playback then streams from the host.";
}

}  // namespace velmarin::app::FeedTabRules
