/*
 * Picks stretches of one speaker to listen to. Segments are put in time order, the speaker's
 * neighbouring turns are joined, short stretches are dropped if a long enough one exists, and the
 * longest are kept up to the limit. Joining must come before the length test, since two short
 * turns may pass it together.
 */
#include "speakers/SpeakerSample.h"
#include "support/HashCombine.h"

#include <algorithm>
#include <cmath>

namespace velmarin {

std::vector<SpeakerSample> SpeakerSample::samples(const Diarization& diarization, std::string_view localSpeakerID,
                                                  const Selection& selection) {
    std::vector<const Diarization::Segment*> segments;
    segments.reserve(diarization.segments.size());
    for (const auto& segment : diarization.segments)
        if (std::isfinite(segment.start) && std::isfinite(segment.end)) segments.push_back(&segment);
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto* a, const auto* b) { return a->start < b->start; });

    std::vector<SpeakerSample> found;
    const Diarization::Segment* before = nullptr;
    for (const auto* segment : segments) {
        if (segment->localSpeakerID == localSpeakerID) {
            // `before` is the preceding segment of any speaker, so a turn by someone else breaks
            // the chain. With a 1-second gap allowed, 0–3 and 3.5–6 become 0–6.
            const bool continues = before != nullptr && before->localSpeakerID == localSpeakerID && !found.empty() &&
                                   segment->start - found.back().end <= selection.joinGap;
            // The later end is kept, since a turn can lie wholly inside the stretch: 0–10 followed
            // by 2–5 stays 0–10.
            if (continues)
                found.back().end = std::max(found.back().end, segment->end);
            else
                found.push_back({segment->start, segment->end});
        }
        before = segment;
    }

    const bool anyLongEnough = std::any_of(found.begin(), found.end(),
                                           [&](const SpeakerSample& s) { return s.duration() >= selection.minimum; });
    // With a minimum of 4, lengths 2 and 3 both stay, while lengths 2 and 5 leave only the 5.
    if (anyLongEnough)
        std::erase_if(found, [&](const SpeakerSample& s) { return !(s.duration() >= selection.minimum); });
    std::stable_sort(found.begin(), found.end(), [](const SpeakerSample& a, const SpeakerSample& b) {
        if (a.duration() != b.duration()) return a.duration() > b.duration();
        return a.start < b.start;
    });
    if (found.size() > selection.limit) found.resize(selection.limit);
    return found;
}

std::vector<SpeakerSample> SpeakerSample::samples(const Diarization& diarization, std::string_view localSpeakerID) {
    return samples(diarization, localSpeakerID, Selection{});
}

}  // namespace velmarin

std::size_t std::hash<velmarin::SpeakerSample>::operator()(const velmarin::SpeakerSample& sample) const noexcept {
    std::size_t seed = std::hash<double>{}(sample.start);
    velmarin::hashCombineValue(seed, sample.end);
    return seed;
}
