/*
 * Sorts the unconfirmed clusters of all episodes into voices to review. Building makes one pass
 * over the episodes in stem order, counting each cluster and sending it to the voice of its
 * guessed speaker or to a list that is grouped by embedding. Sightings are ordered within each
 * voice, then the voices among themselves. The lookups scan the finished lists, and selection uses
 * them to find the user's earlier place in a new review.
 */
#include "speakers/SpeakerReview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "speakers/SpeakerIdentifier.h"
#include "speakers/VoiceGrouping.h"
#include "support/Text.h"

namespace velmarin {

namespace {

// Descending keys: a NaN sorts last instead of breaking the order.
double descendingKey(double value) { return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value; }

// Best match first, then longer, then by id (code points of the NFC forms).
void putInSightingOrder(std::vector<SpeakerSighting>& sightings) {
    struct Keyed {
        SpeakerSighting sighting;
        std::string id;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(sightings.size());
    for (auto& s : sightings) {
        // The NFC form is worked out once per sighting rather than at each comparison, and before
        // the sighting is moved away, since it reads the stem and local id.
        std::string id = text::toNFC(s.id());
        keyed.push_back({std::move(s), std::move(id)});
    }
    // Matches of 0.9 over 30 s, 0.9 over 50 s and NaN over 100 s come out as 50 s, 30 s, 100 s:
    // duration counts only between equal matches.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const double ma = descendingKey(a.sighting.match), mb = descendingKey(b.sighting.match);
        if (ma != mb) return ma > mb;
        const double da = descendingKey(a.sighting.duration), db = descendingKey(b.sighting.duration);
        if (da != db) return da > db;
        return a.id < b.id;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) sightings[i] = std::move(keyed[i].sighting);
}

// More episodes first, then more seconds, then by the first sighting's id.
void putInVoiceOrder(std::vector<ReviewVoice>& voices) {
    struct Keyed {
        std::int64_t episodes;
        double seconds;
        std::string firstID;
        std::size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(voices.size());
    for (std::size_t i = 0; i < voices.size(); ++i) {
        const auto& v = voices[i];
        keys.push_back({v.episodes(), descendingKey(v.seconds()),
                        v.sightings.empty() ? std::string() : text::toNFC(v.sightings.front().id()), i});
    }
    std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.episodes != b.episodes) return a.episodes > b.episodes;
        if (a.seconds != b.seconds) return a.seconds > b.seconds;
        if (a.firstID != b.firstID) return a.firstID < b.firstID;
        // The earlier position settles full ties, so the result is repeatable although std::sort
        // is not stable.
        return a.index < b.index;
    });
    // Filled separately, because moving voices within the list could overwrite one that is still
    // to be placed.
    std::vector<ReviewVoice> ordered;
    ordered.reserve(voices.size());
    for (const auto& k : keys) ordered.push_back(std::move(voices[k.index]));
    voices = std::move(ordered);
}

struct GuessedVoice {
    Uuid speaker;
    std::vector<SpeakerSighting> sightings;
    std::vector<VoiceGrouping::WeightedEmbedding> embeddings;
};

}  // namespace

SpeakerReview SpeakerReview::build(const std::map<std::string, Diarization>& diarizations,
                                   const SpeakerRegistry& registry, double groupingThreshold) {
    SpeakerReview review;

    std::vector<std::pair<std::string, const std::pair<const std::string, Diarization>*>> stems;
    stems.reserve(diarizations.size());
    for (const auto& entry : diarizations) stems.emplace_back(text::toNFC(entry.first), &entry);
    // Stems with the same NFC form keep the map's order.
    std::stable_sort(stems.begin(), stems.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The first registry speaker of each id.
    std::unordered_map<Uuid, std::size_t> speakerIndex;
    for (std::size_t i = 0; i < registry.speakers.size(); ++i) speakerIndex.try_emplace(registry.speakers[i].id, i);

    std::vector<GuessedVoice> guessed;  // in the order the speakers were first met
    std::unordered_map<Uuid, std::size_t> guessedIndex;
    std::vector<VoiceGrouping::Item> items;

    for (const auto& [nfcStem, entry] : stems) {
        const std::string& stem = entry->first;
        const Diarization& record = entry->second;
        for (const auto& cluster : record.clusters) {
            // Counted before the filters below, so confirmed clusters and those of departed
            // speakers still reach the tally.
            review.tally.count(cluster);
            if (cluster.confirmed) continue;
            if (cluster.globalSpeakerID) {
                const auto found = speakerIndex.find(*cluster.globalSpeakerID);
                if (found == speakerIndex.end()) continue;  // the speaker has left the registry
                const GlobalSpeaker& speaker = registry.speakers[found->second];
                // A stored confidence wins; without one, a distance of 0.25 to the speaker gives a
                // match of 0.75.
                const double match = cluster.identityConfidence
                                         ? *cluster.identityConfidence
                                         : 1 - SpeakerIdentifier::distance(cluster.embedding, speaker);
                // The size before the push is the index the new voice will get. On a repeat,
                // try_emplace leaves the earlier index alone and the cluster joins that voice.
                auto [slot, added] = guessedIndex.try_emplace(speaker.id, guessed.size());
                if (added) guessed.push_back({speaker.id, {}, {}});
                auto& voice = guessed[slot->second];
                voice.sightings.push_back({stem, record.episodeKey, cluster.localSpeakerID, cluster.duration, match});
                voice.embeddings.push_back({cluster.embedding, VoiceGrouping::weight(cluster.duration)});
            } else if (!cluster.embedding.empty()) {
                // A cluster without an embedding can't be compared by sound, so it appears in the
                // tally alone.
                items.push_back({stem, record.episodeKey, cluster.localSpeakerID, cluster.duration, cluster.embedding});
            }
        }
    }

    for (auto& g : guessed) {
        putInSightingOrder(g.sightings);
        review.guessed.push_back(
            {ReviewVoice::Kind::guessed(g.speaker), std::move(g.sightings), VoiceGrouping::centroid(g.embeddings)});
    }
    for (auto& group : VoiceGrouping::group(items, groupingThreshold)) {
        putInSightingOrder(group.sightings);
        review.unnamed.push_back({ReviewVoice::Kind::unnamed(std::move(group.anchor)), std::move(group.sightings),
                                  std::move(group.centroid)});
    }
    // Needs the sightings already in order, because voices equal in episodes and seconds are
    // compared by their first sighting's id.
    putInVoiceOrder(review.guessed);
    putInVoiceOrder(review.unnamed);
    return review;
}

const ReviewVoice* SpeakerReview::voice(const ReviewVoice::Kind& kind) const {
    const auto& list = kind.isGuessed() ? guessed : unnamed;
    for (const auto& v : list)
        if (v.kind == kind) return &v;
    return nullptr;
}

const ReviewVoice* SpeakerReview::unnamedVoice(std::string_view sightingID) const {
    for (const auto& v : unnamed)
        for (const auto& s : v.sightings)
            if (s.id() == sightingID) return &v;
    return nullptr;
}

// Tries the speaker to follow, then the previous kind, and only then counts shared sightings.
// `previous` is dereferenced here, so the review it points into must still be alive.
std::optional<ReviewVoice::Kind> SpeakerReview::selection(const ReviewVoice* previous,
                                                          const std::optional<Uuid>& follow) const {
    if (follow) {
        const auto kind = ReviewVoice::Kind::guessed(*follow);
        if (voice(kind)) return kind;
    }
    if (previous == nullptr) return std::nullopt;
    if (voice(previous->kind)) return previous->kind;
    if (previous->speakerID()) return std::nullopt;

    // The group is gone: follow the unnamed voice that took most of its sightings.
    std::unordered_map<std::string, std::size_t> holder;
    for (std::size_t v = 0; v < unnamed.size(); ++v)
        for (const auto& s : unnamed[v].sightings) holder.try_emplace(s.id(), v);
    std::vector<std::size_t> held(unnamed.size(), 0);
    // Five earlier sightings split 3 and 2 give those counts, and the voice with 3 wins; at 2 and
    // 2 the one with more seconds does. A sighting that is in no unnamed voice any more counts for
    // nobody.
    for (const auto& s : previous->sightings)
        if (const auto found = holder.find(s.id()); found != holder.end()) ++held[found->second];

    std::optional<std::size_t> best;
    for (std::size_t v = 0; v < unnamed.size(); ++v) {
        if (held[v] == 0) continue;
        // Equal counts and seconds keep the voice listed first.
        if (!best || held[v] > held[*best] ||
            (held[v] == held[*best] && unnamed[v].seconds() > unnamed[*best].seconds()))
            best = v;
    }
    if (!best) return std::nullopt;
    return unnamed[*best].kind;
}

}  // namespace velmarin
