#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speakers/Diarization.h"
#include "speakers/SpeakerCard.h"
#include "support/Uuid.h"

namespace velmarin {

struct SpeakerRegistry;

// Who speaks when in one episode, for playback: disjoint spans in time order,
// each of one local speaker, and what each local speaker is known as. An
// immutable value built from a diarization record; never stored. Lookups are a
// binary search and a map access, safe from any thread.
class SpeakerTimeline {
public:
    // Seconds of silence the application bridges when it builds a timeline for playback.
    static constexpr double hold = 5;

    struct Span {
        std::string speaker;  // local speaker id
        double start = 0;     // seconds; the span covers start <= t < end
        double end = 0;       // seconds

        bool operator==(const Span&) const = default;
    };

    struct Identity {
        std::optional<Uuid> speakerID;  // the named speaker matched, confirmed or guessed
        bool confirmed = false;
        std::int64_t rank = 0;  // 0 = the local speaker who speaks longest

        bool operator==(const Identity&) const = default;
    };

    // No spans and no identities.
    SpeakerTimeline() = default;
    // Spans from the record's segments bridged over silences up to `hold`
    // seconds, and an identity for every local speaker with a cluster.
    SpeakerTimeline(const Diarization& diarization, double hold);

    // The segments' speaking time as disjoint spans: where segments overlap, the
    // one that started last (then ended last, then comes later) speaks. Segments
    // that do not end after they start are ignored.
    static std::vector<Span> spansOf(const std::vector<Diarization::Segment>& segments);
    // Gives a silence of at most `hold` seconds to the speaker before it, so one
    // speaker's spans merge and a change of speaker happens where the next starts.
    static std::vector<Span> bridged(std::vector<Span> spans, double hold);

    const std::vector<Span>& spans() const { return spans_; }
    const std::map<std::string, Identity>& identities() const { return identities_; }

    // The local speaker whose span covers `at` (seconds), or none.
    std::optional<std::string> localSpeaker(double at) const;
    // The face of the named speaker speaking at `at`, with the registry's current
    // name; the podcast card when nobody or no named speaker in the registry speaks.
    SpeakerCard card(double at, const SpeakerRegistry& registry) const;

    // The span edges in ascending order, a shared edge listed once.
    std::vector<double> boundaries() const;
    // The named speakers of the local speakers by rank; one matched by two
    // local speakers is listed twice.
    std::vector<Uuid> speakerIDs() const;

    bool operator==(const SpeakerTimeline&) const = default;

private:
    const Span* spanAt(double at) const;

    std::vector<Span> spans_;
    std::map<std::string, Identity> identities_;
};

}  // namespace velmarin
