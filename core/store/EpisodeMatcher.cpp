/*
 * Pairs incoming items with stored episodes in two passes over shared result and taken sets. The
 * first pass looks each item up in indexes of the stored list, from the strongest evidence to the
 * weakest; the second tries title plus date on what is left. Running titles last keeps a loose
 * match from claiming an episode that a later item could identify exactly.
 */
#include "store/EpisodeMatcher.h"

#include "support/Text.h"

#include <unordered_set>

namespace velmarin::EpisodeMatcher {

std::string normalizedTitle(std::string_view title) { return text::collapsedWhitespace(text::fold(title)); }

std::string withoutQuery(const Url& url) { return url.withoutQueryAndFragment(); }

bool datesAgree(const std::optional<Instant>& a, const std::optional<Instant>& b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    // Subtracts the earlier from the later, so the order of the arguments doesn't matter: 35 hours
    // apart agree either way, 37 do not.
    const auto difference = *a > *b ? *a - *b : *b - *a;
    return difference <= std::chrono::hours(36);
}

std::unordered_map<std::string, std::string> match(const std::vector<EpisodeIdentity>& incoming,
                                                   const std::vector<EpisodeRef>& stored) {
    // Each index keeps the first stored episode for a value.
    std::unordered_map<std::string, const EpisodeRef*> byStem, byGuid, byAddress, byBareAddress;
    // Titles repeat, so every episode is kept, in stored order, for the date to decide between
    // them.
    std::unordered_map<std::string, std::vector<const EpisodeRef*>> byTitle;
    for (const auto& episode : stored) {
        byStem.try_emplace(episode.fileStem(), &episode);
        // Empty guids stay out of the index; otherwise unrelated episodes without one would match
        // each other.
        if (episode.guid && !episode.guid->empty()) byGuid.try_emplace(*episode.guid, &episode);
        if (episode.enclosureURL) {
            byAddress.try_emplace(episode.enclosureURL->text(), &episode);
            byBareAddress.try_emplace(withoutQuery(*episode.enclosureURL), &episode);
        }
        byTitle[normalizedTitle(episode.title)].push_back(&episode);
    }

    std::unordered_map<std::string, std::string> result;
    std::unordered_set<std::string> taken;
    // Fails when the indexed episode is already taken, even if another stored one shares the
    // value; the caller then tries its next key.
    auto tryIndex = [&](const std::unordered_map<std::string, const EpisodeRef*>& index, const std::string& value,
                        const EpisodeIdentity& item) {
        const auto found = index.find(value);
        if (found == index.end() || taken.count(found->second->key)) return false;
        result[item.identityStem] = found->second->key;
        taken.insert(found->second->key);
        return true;
    };

    for (const auto& item : incoming) {
        if (tryIndex(byStem, item.identityStem, item)) continue;
        if (item.guid && !item.guid->empty() && tryIndex(byGuid, *item.guid, item)) continue;
        if (!item.enclosureURL) continue;
        if (tryIndex(byAddress, item.enclosureURL->text(), item)) continue;
        tryIndex(byBareAddress, withoutQuery(*item.enclosureURL), item);
    }

    for (const auto& item : incoming) {
        if (result.count(item.identityStem)) continue;
        const auto candidates = byTitle.find(normalizedTitle(item.title));
        if (candidates == byTitle.end()) continue;
        for (const EpisodeRef* episode : candidates->second) {
            // Two undated episodes agree, so there the title alone decides.
            if (taken.count(episode->key) || !datesAgree(episode->publishedAt, item.publishedAt)) continue;
            result[item.identityStem] = episode->key;
            taken.insert(episode->key);
            break;
        }
    }
    return result;
}

}  // namespace velmarin::EpisodeMatcher
