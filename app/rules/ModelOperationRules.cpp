/*
 * Decides what becomes of typed addresses, selections and episode queues, and words the messages
 * for operations that fail or are blocked. The functions don't call each other's public rules and
 * keep no state between calls. An empty optional means there is nothing usable or, for
 * summarizeBlocker, nothing in the way.
 */
#include "rules/ModelOperationRules.h"

#include <algorithm>

#include "support/PointDecimal.h"
#include "support/Text.h"

namespace velmarin::app::OperationRules {

namespace {

// Folds ASCII letters only, whatever the locale. The four-iterator std::equal also compares
// lengths, so "http" doesn't match "https".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

std::optional<Url> normalizedURL(std::string_view text) {
    const auto typed = text::trimmed(text);
    if (typed.empty()) return std::nullopt;
    std::string address(typed);
    if (address.find("://") == std::string::npos) address = "https://" + address;
    auto url = Url::parse(address);
    if (!url || url->host().empty()) return std::nullopt;
    // Schemes are case-insensitive: "HTTPS://" is what a person may type.
    if (!equalsIgnoringCase(url->scheme(), "http") && !equalsIgnoringCase(url->scheme(), "https")) {
        return std::nullopt;
    }
    return url;
}

std::optional<Uuid> settledSelection(const std::optional<Uuid>& current, const std::vector<Uuid>& candidates,
                                     const std::function<bool(const Uuid&)>& usable) {
    // The current selection needn't be among the candidates; usable alone decides whether it
    // stays.
    if (current && usable(*current)) return current;
    for (const auto& candidate : candidates) {
        if (usable(candidate)) return candidate;
    }
    return std::nullopt;
}

// Keys b, a, b give the episodes b, a, b, however the list itself is ordered.
std::vector<EpisodeRef> requestedEpisodes(const std::vector<EpisodeRef>& listed, const std::vector<std::string>& keys) {
    std::vector<EpisodeRef> queue;
    for (const auto& key : keys) {
        const auto found = std::find_if(listed.begin(), listed.end(),
                                        [&](const EpisodeRef& episode) { return episode.key == key; });
        if (found != listed.end()) queue.push_back(*found);
    }
    return queue;
}

std::vector<EpisodeRef> newest(std::vector<EpisodeRef> episodes, std::int64_t count) {
    // Clamped while still signed: -1 cast to an unsigned size would be huge and keep the whole
    // list.
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
    // The size test comes first, because begin() + kept must not go past the end.
    if (episodes.size() > kept) episodes.erase(episodes.begin() + static_cast<std::ptrdiff_t>(kept), episodes.end());
    return episodes;
}

std::optional<std::string> summarizeBlocker(LLMProviderKind provider, bool providerReady) {
    // Tested before providerReady, which plays no part for this provider: no key would give it a
    // model.
    if (provider == LLMProviderKind::manual) {
        return "Summaries use the analyzer's model, and Copy & Paste has none: choose a provider in the Analyzer tab";
    }
    if (!providerReady) return "Add an API key in Settings › AI Solutions first";
    return std::nullopt;
}

std::string_view removalContext(EpisodeResult result) {
    // With no default here, compilers can warn when a new result lacks its text; the empty view
    // below covers values outside the enum.
    switch (result) {
    case EpisodeResult::audio: return "Couldn't delete the audio file";
    case EpisodeResult::transcript: return "Couldn't delete the transcript";
    case EpisodeResult::diarization: return "Couldn't delete the diarization";
    case EpisodeResult::analysis: return "Couldn't delete the analysis";
    case EpisodeResult::summary: return "Couldn't delete the summary";
    }
    return {};
}

std::string operationContext(PodcastOperation operation, std::string_view title) {
    std::string_view text;
    // Each text ends in a blank, since the title follows directly.
    switch (operation) {
    case PodcastOperation::openContainer: text = "Couldn't open "; break;
    case PodcastOperation::updateSettings: text = "Couldn't save the settings for "; break;
    case PodcastOperation::rename: text = "Couldn't rename "; break;
    case PodcastOperation::refresh: text = "Couldn't refresh "; break;
    case PodcastOperation::remove: text = "Couldn't remove "; break;
    }
    return std::string(text) + std::string(title);
}

std::string stillBusyLine(std::chrono::nanoseconds waited) {
    // A floating-point duration keeps the fraction: 1,500,000,000 ns is written as 1.5.
    return "quit: whisper still busy after " + fixedDecimal(std::chrono::duration<double>(waited).count(), 1) +
           " seconds";
}

}  // namespace velmarin::app::OperationRules
