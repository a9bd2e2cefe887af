#include "speakers/Utterances.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace velmarin::Utterances {

Timeline::Timeline(const std::vector<Diarization::Segment>& segments) {
    segments_.reserve(segments.size());
    // A segment without finite times covers nothing, and a NaN start would
    // leave the sort without a consistent order.
    for (const auto& segment : segments)
        if (std::isfinite(segment.start) && std::isfinite(segment.end)) segments_.push_back(segment);
    std::stable_sort(segments_.begin(), segments_.end(),
                     [](const Diarization::Segment& a, const Diarization::Segment& b) { return a.start < b.start; });
}

std::optional<std::string> Timeline::speaker(double at) const {
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), at,
                                        [](double t, const Diarization::Segment& s) { return t < s.start; });
    const auto count = static_cast<std::size_t>(after - segments_.begin());
    // Only the last few candidates: a word lookup stays a binary search.
    for (std::size_t back = 1; back <= 4 && back <= count; ++back) {
        const auto& segment = segments_[count - back];
        if (segment.start <= at && at < segment.end) return segment.localSpeakerID;
    }
    return std::nullopt;
}

std::optional<std::string> Timeline::nearestSpeaker(double to, double within) const {
    const Diarization::Segment* best = nullptr;
    double bestDistance = 0;
    for (const auto& segment : segments_) {
        double distance;
        if (to < segment.start)
            distance = segment.start - to;
        else if (to < segment.end)
            distance = 0;
        else
            distance = to - segment.end;
        if (distance <= within && (!best || distance < bestDistance)) {
            best = &segment;
            bestDistance = distance;
        }
        if (segment.start > to + within) break;
    }
    if (!best) return std::nullopt;
    return best->localSpeakerID;
}

std::optional<std::string> Timeline::dominantSpeaker(double lower, double upper) const {
    // Few speakers per episode: a list in order of first overlap is enough.
    std::vector<std::pair<std::string_view, double>> totals;
    for (const auto& segment : segments_) {
        if (segment.start > upper) break;
        const double overlap = std::min(upper, segment.end) - std::max(lower, segment.start);
        if (!(overlap > 0)) continue;
        auto found = std::find_if(totals.begin(), totals.end(),
                                  [&](const auto& total) { return total.first == segment.localSpeakerID; });
        if (found == totals.end())
            totals.emplace_back(segment.localSpeakerID, overlap);
        else
            found->second += overlap;
    }
    if (totals.empty()) return std::nullopt;
    const auto* winner = &totals.front();
    for (const auto& total : totals)
        if (total.second > winner->second) winner = &total;
    return std::string(winner->first);
}

namespace {

// Appends one item to the turns: it continues the last turn when the speaker
// is the same and it starts at most maxGap after that turn's end.
void join(std::vector<Utterance>& turns, const std::string& speaker, double start, double end,
          const std::string& text) {
    if (!turns.empty()) {
        auto& last = turns.back();
        if (last.localSpeakerID == speaker && start - last.end <= maxGap) {
            last.text += ' ';
            last.text += text;
            last.end = std::max(last.end, end);
            return;
        }
    }
    turns.push_back({speaker, start, end, text});
}

}  // namespace

std::optional<std::size_t> nextIndex(std::string_view localSpeakerID, std::optional<std::size_t> after,
                                     const std::vector<Utterance>& turns) {
    const std::size_t count = turns.size();
    if (count == 0) return std::nullopt;
    // An index past the end (turns reloaded under the caller) counts around the list.
    const std::size_t start = after ? (*after % count + 1) % count : 0;
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t index = (start + step) % count;
        if (turns[index].localSpeakerID == localSpeakerID) return index;
    }
    return std::nullopt;
}

std::vector<Utterance> build(const Transcript& transcript, const Diarization& diarization) {
    const Timeline timeline(diarization.segments);
    std::vector<Utterance> turns;
    // An item without a speaker of its own keeps the one before it.
    std::string current;
    const auto take = [&current](std::optional<std::string> found) {
        if (found) current = std::move(*found);
    };
    if (!transcript.words.empty()) {
        for (const auto& word : transcript.words) {
            const double middle = (word.start + word.end) * 0.5;
            auto found = timeline.speaker(middle);
            if (!found) found = timeline.nearestSpeaker(middle, snap);
            take(std::move(found));
            join(turns, current, word.start, word.end, word.text);
        }
    } else {
        for (const auto& segment : transcript.segments) {
            auto found = timeline.dominantSpeaker(segment.start, std::max(segment.start, segment.end));
            if (!found) found = timeline.nearestSpeaker(segment.start, snap);
            take(std::move(found));
            join(turns, current, segment.start, segment.end, segment.text);
        }
    }
    return turns;
}

}  // namespace velmarin::Utterances
