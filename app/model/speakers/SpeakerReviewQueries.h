#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rules/SpeakerReviewState.h"
#include "speakers/ReviewCandidates.h"
#include "speakers/ReviewVoice.h"
#include "speakers/SpeakerDecisions.h"
#include "speakers/SpeakerReview.h"
#include "speakers/SpeakerSample.h"
#include "speakers/SpeakerSighting.h"
#include "store/EpisodeRef.h"
#include "support/Uuid.h"

namespace velmarin::app {

class AppModel;

// What the review window reads of a podcast's voices, and the one write that
// applies its decisions across episodes. Each answer reaches `done` on the
// main thread; a podcast that can't be used (closing, removed, unlisted)
// answers empty and shows nothing. Main thread only.
namespace SpeakerReviewQueries {

// Reads the diarization files as they are now, then groups the voices.
void review(AppModel& model, const Uuid& podcast, std::function<void(SpeakerReview)> done);
// The names proposed for the voice, with the participants its episodes'
// analyses name; from what the index held at its last read.
void candidates(AppModel& model, const Uuid& podcast, const ReviewVoice& voice,
                std::function<void(ReviewCandidates)> done);
void samples(AppModel& model, const Uuid& podcast, const SpeakerSighting& sighting,
             std::function<void(std::vector<SpeakerSample>)> done);
// The podcast's episodes by key.
void episodes(AppModel& model, const Uuid& podcast, std::function<void(std::map<std::string, EpisodeRef>)> done);

// What applying review decisions came to.
struct Resolution {
    // The speaker the decisions went to; none without a target or when the
    // write could not start.
    std::optional<Uuid> speaker;
    // Every record and the registry were written.
    bool written = false;
};

// Applies the decisions as one write of the podcast: a named target becomes
// the registry speaker of that name (made when missing), the episodes'
// records and the registry are written and the counters raised. The speaker
// comes back also when writing failed (the alert then says "Couldn't save
// the speakers"). Empty decisions write nothing and raise nothing.
void resolve(AppModel& model, const Uuid& podcast, SpeakerDecisions decisions, std::optional<SpeakerTarget> target,
             std::function<void(Resolution)> done);

}  // namespace SpeakerReviewQueries

}  // namespace velmarin::app
