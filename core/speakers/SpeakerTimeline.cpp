/*
 * Turns a diarization record into non-overlapping spans and answers who speaks at a given second.
 * Construction first resolves overlapping segments, then bridges short silences, and separately
 * records the identity of each local speaker with a cluster. Time lookups share one binary search,
 * which depends on the spans being sorted and disjoint. Names are read from the registry passed
 * with each card request, so a renamed speaker shows up without a new timeline.
 */
#include "speakers/SpeakerTimeline.h"

#include <algorithm>
#include <queue>

#include "speakers/SpeakerRegistry.h"

namespace velmarin {

SpeakerTimeline::SpeakerTimeline(const Diarization& diarization, double hold)
    : spans_(bridged(spansOf(diarization.segments), hold)) {
    const auto order = diarization.speakersByDuration();
    for (std::size_t position = 0; position < order.size(); ++position) {
        const auto& id = order[position];
        if (identities_.contains(id)) continue;  // the first occurrence keeps its rank
        const auto* cluster = diarization.cluster(id);
        if (!cluster) continue;
        // The rank is the position in the full order, so speakers without a cluster leave gaps:
        // with the second of three missing, the others get 0 and 2.
        identities_.emplace(
            id, Identity{cluster->globalSpeakerID, cluster->confirmed, static_cast<std::int64_t>(position)});
    }
}

// Cuts time at each segment edge and picks one speaker per piece. A at 0–10 and B at 4–6 give cuts
// 0, 4, 6, 10 and the spans A 0–4, B 4–6, A 6–10.
std::vector<SpeakerTimeline::Span> SpeakerTimeline::spansOf(const std::vector<Diarization::Segment>& segments) {
    std::vector<const Diarization::Segment*> sorted;
    sorted.reserve(segments.size());
    for (const auto& segment : segments)
        if (segment.start < segment.end) sorted.push_back(&segment);  // also drops NaN times
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        if (a->start != b->start) return a->start < b->start;
        return a->end < b->end;
    });

    std::vector<double> cuts;
    cuts.reserve(sorted.size() * 2);
    for (const auto* segment : sorted) {
        cuts.push_back(segment->start);
        cuts.push_back(segment->end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // The segments covering the current cut, by position in the sorted order;
    // the latest one speaks. Segments that have ended are dropped lazily when
    // they reach the top, since once ended they stay ended.
    std::priority_queue<std::size_t> active;
    std::size_t next = 0;
    std::vector<Span> result;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        // No edge lies between two neighbouring cuts, so a segment that covers `from` covers the
        // whole piece up to `to`.
        const double from = cuts[i], to = cuts[i + 1];
        while (next < sorted.size() && sorted[next]->start <= from) active.push(next++);
        while (!active.empty() && sorted[active.top()]->end <= from) active.pop();
        if (active.empty()) continue;
        const auto& speaker = sorted[active.top()]->localSpeakerID;
        if (!result.empty() && result.back().speaker == speaker && result.back().end == from)
            result.back().end = to;
        else
            result.push_back({speaker, from, to});
    }
    return result;
}

std::vector<SpeakerTimeline::Span> SpeakerTimeline::bridged(std::vector<Span> spans, double hold) {
    std::vector<Span> result;
    result.reserve(spans.size());
    for (auto& span : spans) {
        // With a hold of 5, A 0–4 and B 7–9 become A 0–7 and B 7–9; a B at 20–21 stays apart,
        // because its gap of 11 is too long. The input must be in time order.
        if (!result.empty() && span.start - result.back().end <= hold) {
            auto& last = result.back();
            if (last.speaker == span.speaker) {
                last.end = span.end;
                continue;
            }
            last.end = span.start;
        }
        result.push_back(std::move(span));
    }
    return result;
}

const SpeakerTimeline::Span* SpeakerTimeline::spanAt(double at) const {
    // Finds the first span starting after `at`; the one before it is the only candidate. A time
    // equal to a span's end is outside it, and NaN ends up with no span.
    const auto after = std::upper_bound(spans_.begin(), spans_.end(), at,
                                        [](double t, const Span& span) { return t < span.start; });
    if (after == spans_.begin()) return nullptr;
    const auto& candidate = *std::prev(after);
    return at < candidate.end ? &candidate : nullptr;
}

std::optional<std::string> SpeakerTimeline::localSpeaker(double at) const {
    if (const auto* span = spanAt(at)) return span->speaker;
    return std::nullopt;
}

SpeakerCard SpeakerTimeline::card(double at, const SpeakerRegistry& registry) const {
    const auto* span = spanAt(at);
    if (!span) return SpeakerCard::podcast();
    const auto identity = identities_.find(span->speaker);
    if (identity == identities_.end() || !identity->second.speakerID) return SpeakerCard::podcast();
    // The first speaker with the id, as SpeakerRegistry::speaker finds it, without
    // copying its reference voices on every playback tick.
    const auto& id = *identity->second.speakerID;
    const auto speaker = std::find_if(registry.speakers.begin(), registry.speakers.end(),
                                      [&](const GlobalSpeaker& s) { return s.id == id; });
    if (speaker == registry.speakers.end()) return SpeakerCard::podcast();
    return SpeakerCard::speaker({id, speaker->name, !identity->second.confirmed, identity->second.rank});
}

std::vector<double> SpeakerTimeline::boundaries() const {
    std::vector<double> edges;
    edges.reserve(spans_.size() * 2);
    for (const auto& span : spans_) {
        // Exact comparison is enough, since touching spans hold the very same value. Spans 0–7,
        // 7–9 and 20–21 give 0, 7, 9, 20, 21.
        if (edges.empty() || edges.back() != span.start) edges.push_back(span.start);
        edges.push_back(span.end);
    }
    return edges;
}

std::vector<Uuid> SpeakerTimeline::speakerIDs() const {
    std::vector<const Identity*> byRank;
    byRank.reserve(identities_.size());
    for (const auto& [id, identity] : identities_) byRank.push_back(&identity);
    // The map is ordered by local id, so rank order has to be restored. Ranks are distinct, each
    // being a separate position.
    std::sort(byRank.begin(), byRank.end(), [](const auto* a, const auto* b) { return a->rank < b->rank; });
    std::vector<Uuid> ids;
    for (const auto* identity : byRank)
        if (identity->speakerID) ids.push_back(*identity->speakerID);
    return ids;
}

}  // namespace velmarin
