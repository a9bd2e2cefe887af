#pragma once

#include "feeds/ParsedFeed.h"
#include "store/EpisodeRef.h"

#include <concepts>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmarin {

// Decides which incoming item (a refreshed feed's item, a package's episode)
// is which stored episode, so work already done stays linked when a feed
// changes a guid, moves or re-tags its audio, or drops the guid. Pure; never fails.
namespace EpisodeMatcher {

// Incoming identity stem -> stored key, for matched items only; a stored
// episode is matched at most once. Identity, guid, exact address and address
// without query are tried for every item before any title match; earlier
// items and earlier stored episodes win ties.
std::unordered_map<std::string, std::string> match(const std::vector<EpisodeIdentity>& incoming,
                                                   const std::vector<EpisodeRef>& stored);

template <class Item>
requires requires(const Item& item) {
    { item.identity() } -> std::convertible_to<EpisodeIdentity>;
}
std::unordered_map<std::string, std::string> match(const std::vector<Item>& incoming,
                                                   const std::vector<EpisodeRef>& stored) {
    std::vector<EpisodeIdentity> identities;
    identities.reserve(incoming.size());
    for (const auto& item : incoming) identities.push_back(item.identity());
    return match(identities, stored);
}

// Case- and diacritic-folded, white-space runs collapsed to one space, trimmed.
std::string normalizedTitle(std::string_view title);

// The address without its query and fragment.
std::string withoutQuery(const Url& url);

// Both absent, or both present and at most 36 hours apart (inclusive).
bool datesAgree(const std::optional<Instant>& a, const std::optional<Instant>& b);

}  // namespace EpisodeMatcher
}  // namespace velmarin
