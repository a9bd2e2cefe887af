/*
 * Runs the reads and the one write behind reviewing a podcast's voices. Each function gathers what
 * it needs from the model on the calling thread, then hands the library controller a job that
 * works on captured copies and shared pointers, and the result comes back through `done`. Jobs
 * that need the registry load it from the podcast's folder instead of using the model's cached
 * one. `candidates` takes two steps, since the analyzer settings must arrive before its job can be
 * built. `resolve` alone goes through the mutation path, and its completion publishes the new
 * registry before it raises the counters.
 */
#include "model/speakers/SpeakerReviewQueries.h"

#include <exception>
#include <set>

#include <QPointer>

#include "model/AppModel.h"
#include "model/speakers/SpeakerNaming.h"
#include "pipeline/DiarizeWorker.h"
#include "rules/ModelRules.h"

namespace velmarin::app::SpeakerReviewQueries {

void review(AppModel& model, const Uuid& podcast, std::function<void(SpeakerReview)> done) {
    const auto entry = model.library().entry(podcast);
    auto index = SpeakerNaming::diarizationIndex(model, podcast);
    // This answer is given before the call returns, so callers must be ready for `done` to run
    // inside their own call.
    if (!entry || !index) {
        done(SpeakerReview::empty());
        return;
    }
    model.library().withPodcast<SpeakerReview>(
        podcast, SpeakerReview::empty(),
        [index, folder = entry->folder()](std::stop_token stop) {
            // Files written since the last read are part of the review.
            index->refresh(stop);
            // The registry is loaded in the same job, after the refresh, so files and names are
            // read close together. Grouping uses the review's own default threshold, not the match
            // setting that `resolve` reads.
            return index->review(SpeakerRegistry::load(folder), SpeakerReview::defaultGroupingThreshold);
        },
        std::move(done));
}

void candidates(AppModel& model, const Uuid& podcast, const ReviewVoice& voice,
                std::function<void(ReviewCandidates)> done) {
    // The participants come from the dimensions of the stored settings, waited for while they are read.
    model.analysis().withAnalyzerConfig(
        podcast, [&model, podcast, voice, done = std::move(done)](std::optional<AnalyzerConfig> settings) mutable {
            // Looked up here and not before the wait, because the podcast may have left the
            // library while the settings were being read.
            const auto entry = model.library().entry(podcast);
            auto index = SpeakerNaming::diarizationIndex(model, podcast);
            if (!entry || !index || !settings) {
                done(ReviewCandidates::empty());
                return;
            }
            std::vector<std::string> keys;
            for (const auto& dimension : settings->participantDimensions()) keys.push_back(dimension.key());
            // Without participant dimensions there is nothing to ask the analyses for: the index
            // stays null, the job skips the loading, and the participants map goes on empty.
            auto analyses = keys.empty() ? nullptr : model.analysisEdits().analysisIndex(podcast);
            model.library().withPodcast<ReviewCandidates>(
                podcast, ReviewCandidates::empty(),
                [index, analyses, keys, voice, folder = entry->folder()](std::stop_token) {
                    std::map<std::string, std::vector<std::string>> participants;
                    if (analyses) {
                        // Loading comes before taking the catalog. When there is still no catalog,
                        // the inner loop breaks at once and each sighting's episode gets an empty
                        // list of names.
                        analyses->loadIfNeeded();
                        const auto catalog = analyses->catalog();
                        for (const auto& sighting : voice.sightings) {
                            std::vector<std::string> names;
                            for (const auto& key : keys) {
                                if (!catalog) break;
                                for (auto& name : catalog->values(key, sighting.episodeKey))
                                    names.push_back(std::move(name));
                            }
                            // Names of several dimensions end up in one list, in the order of the
                            // keys. Two sightings in the same episode leave one entry, as the
                            // later list replaces the earlier one.
                            participants.insert_or_assign(sighting.episodeKey, std::move(names));
                        }
                    }
                    return index->candidates(voice, participants, SpeakerRegistry::load(folder));
                },
                std::move(done));
        });
}

void samples(AppModel& model, const Uuid& podcast, const SpeakerSighting& sighting,
             std::function<void(std::vector<SpeakerSample>)> done) {
    auto index = SpeakerNaming::diarizationIndex(model, podcast);
    if (!index) {
        done({});
        return;
    }
    // Only the stem and the local speaker are copied out of the sighting, whose reference need not
    // last until the job runs.
    model.library().withPodcast<std::vector<SpeakerSample>>(
        podcast, {},
        [index, stem = sighting.stem, local = sighting.localSpeakerID](std::stop_token) {
            return index->samples(stem, local);
        },
        std::move(done));
}

void episodes(AppModel& model, const Uuid& podcast, std::function<void(std::map<std::string, EpisodeRef>)> done) {
    const auto entry = model.library().entry(podcast);
    if (!entry) {
        done({});
        return;
    }
    PodcastLibrary& library = model.library().library();
    model.library().withPodcast<std::map<std::string, EpisodeRef>>(
        podcast, {},
        [&library, entry = *entry](std::stop_token) {
            std::map<std::string, EpisodeRef> byKey;
            for (auto& ref : library.store(entry)->episodeRefs()) byKey.insert_or_assign(ref.key, std::move(ref));
            return byKey;
        },
        std::move(done));
}

namespace {

// What the write job hands back to the main thread. A default one is also the answer when the job
// could not run, which is why `started` begins as false.
struct Resolved {
    std::optional<Uuid> speaker;
    std::set<std::string> changed;         // episode keys of the rewritten records
    std::optional<SpeakerRegistry> saved;  // none when nothing was saved
    std::exception_ptr error;
    bool started = false;
};

}  // namespace

void resolve(AppModel& model, const Uuid& podcast, SpeakerDecisions decisions, std::optional<SpeakerTarget> target,
             std::function<void(Resolution)> done) {
    const auto entry = model.library().entry(podcast);
    // A null index also stands for a missing entry, so the one check below covers both and
    // `entry->folder()` is reached only with an entry.
    auto index = entry ? SpeakerNaming::diarizationIndex(model, podcast) : nullptr;
    if (decisions.isEmpty() || !index) {
        done({});
        return;
    }
    // Read here because the job must not reach into the model; it carries the finished number.
    const double threshold = DiarizeWorker::matchThreshold(
        model.services()->defaults->doubleValue(ModelRules::matchThresholdKey, 0));
    // The write may outlast the model. Publishing is then skipped, but `done` is still called.
    QPointer<AppModel> guard(&model);
    model.library().withPodcastMutation<Resolved>(
        podcast, Resolved{},
        [index, folder = entry->folder(), decisions = std::move(decisions), target, threshold](std::stop_token stop) {
            Resolved out;
            out.started = true;
            auto registry = SpeakerRegistry::load(folder);
            if (target && !target->isNamed()) {
                out.speaker = target->speakerID();
            } else if (target) {
                // The lookup comes first so that typing a name already in the registry picks that
                // speaker and makes no second one.
                const auto known = registry.speakerNamed(target->name());
                out.speaker = known ? known->id : registry.speakerCreatingNamed(target->name()).id;
            }
            try {
                index->refresh(stop);
                auto resolution = index->resolve(decisions, out.speaker, registry, threshold);
                // Kept before the registry is saved: if saving throws, the episodes already
                // rewritten still get their counters raised, while `saved` stays empty.
                out.changed = std::move(resolution.changed);
                resolution.registry.save(folder);
                out.saved = std::move(resolution.registry);
            } catch (...) {
                out.error = std::current_exception();
            }
            return out;
        },
        [guard, podcast, done = std::move(done)](Resolved resolved) {
            if (guard && resolved.started) {
                auto& library = guard->library();
                library.present(resolved.error, "Couldn't save the speakers");
                // A failed write leaves the registry to be read again from the file.
                SpeakerNaming::registryWritten(*guard, podcast, std::move(resolved.saved));
                // Raised after the registry is in the cache, so whoever reacts to a counter finds
                // the registry this write left.
                for (const auto& key : resolved.changed)
                    LibraryController::raise(library.diarizationRevisions, podcast, key);
                LibraryController::raise(guard->speakers().speakerRevisions, podcast);
            }
            done({resolved.speaker, resolved.started && !resolved.error});
        });
}

}  // namespace velmarin::app::SpeakerReviewQueries
