/*
 * Each request passes through a check that the podcast is still usable, becomes a list of
 * PipelineJobs and goes to the matching pipeline. Analysis and summaries first wait for the stored
 * settings, and may end in the copy-and-paste queue or at the cost question instead. The requests
 * for a whole podcast list its episodes on a background thread, then return to the main thread and
 * go through the same methods the explicit requests use. Because time passes at each wait, the
 * podcast's entry is looked up again afterwards and not carried over.
 */
#include "model/JobsController.h"

#include "model/LeasedWork.h"
#include "pipeline/PipelineJob.h"
#include "platform/EpisodeName.h"
#include "rules/ModelOperationRules.h"

namespace velmarin::app {

namespace {

// The podcast's title is appended directly, hence the trailing space.
constexpr const char* listingContext = "Couldn't list the episodes of ";

}  // namespace

// Keeps references, not copies, and its callbacks capture `this`; the controllers and the
// background work have to outlive it.
JobsController::JobsController(Dependencies dependencies, QObject* parent)
    : QObject(parent), library_(dependencies.library), analysis_(dependencies.analysis),
      pipelines_(dependencies.pipelines), solutions_(dependencies.solutions), results_(dependencies.results),
      work_(dependencies.work), hasWhisperModel_(std::move(dependencies.hasWhisperModel)) {}

// Makes one job per episode in the given order, and each job carries the same `force`. The title
// is copied into the jobs, so they don't depend on the entry afterwards.
void JobsController::enqueue(EpisodePipeline& pipeline, const Uuid& podcast, const std::string& podcastTitle,
                             const std::vector<EpisodeItem>& episodes, bool force) {
    std::vector<PipelineJob> jobs;
    jobs.reserve(episodes.size());
    for (const auto& episode : episodes) jobs.emplace_back(podcast, episode.key, episode.title, podcastTitle, force);
    // Even an empty list goes in: on an idle pipeline it clears the last batch's summary.
    pipeline.enqueue(jobs);
}

// The entry lookup is the gate here and in the next two methods: a podcast that is being removed
// or closing yields none, and the request is dropped without a message.
void JobsController::download(const Uuid& podcast, const std::vector<EpisodeItem>& episodes) {
    if (const auto entry = library_.entry(podcast))
        enqueue(pipelines_.downloads(), podcast, entry->title, episodes, false);
}

void JobsController::transcribe(const Uuid& podcast, const std::vector<EpisodeItem>& episodes) {
    if (const auto entry = library_.entry(podcast)) {
        enqueue(pipelines_.transcriptions(), podcast, entry->title, episodes, false);
    }
}

// The only job request whose `force` the caller chooses; the others pass false.
void JobsController::diarize(const Uuid& podcast, const std::vector<EpisodeItem>& episodes, bool force) {
    if (const auto entry = library_.entry(podcast)) {
        enqueue(pipelines_.diarizations(), podcast, entry->title, episodes, force);
    }
}

// The provider decides the route, so nothing happens until the settings have arrived. `done` runs
// on every path, also when the podcast has gone or the cost wasn't confirmed. On the
// copy-and-paste route it doesn't wait for the listing that fillManualQueue starts.
void JobsController::analyze(const Uuid& podcast, const std::vector<EpisodeItem>& episodes, bool confirmed, Done done) {
    analysis_.withAnalyzerConfig(
        podcast, [this, podcast, episodes, confirmed, done = std::move(done)](std::optional<AnalyzerConfig> settings) {
            // Looked up only now: the podcast may have been removed while the settings were being
            // read.
            const auto entry = library_.entry(podcast);
            if (entry && settings) {
                if (settings->provider == LLMProviderKind::manual) {
                    // Only the keys go along; the queue needs full EpisodeRefs, which are read
                    // afresh from the store.
                    std::vector<std::string> keys;
                    for (const auto& episode : episodes) keys.push_back(episode.key);
                    fillManualQueue(podcast, *entry, std::move(keys));
                } else if (solutions_.costConfirmed(podcast, CostConfirmation::Work::analyze, episodes, confirmed)) {
                    enqueue(pipelines_.analyses(), podcast, entry->title, episodes, false);
                }
            }
            if (done) done();
        });
}

// Unlike analyze, this has no copy-and-paste route: that provider makes the request come to
// nothing, as does one that isn't ready. The cost check is always told "not confirmed", so it
// rests on what the solutions controller knows.
void JobsController::summarize(const Uuid& podcast, const std::vector<EpisodeItem>& episodes, Done done) {
    analysis_.withAnalyzerConfig(
        podcast, [this, podcast, episodes, done = std::move(done)](std::optional<AnalyzerConfig> settings) {
            const auto entry = library_.entry(podcast);
            // Missing settings must be tested first, since the later terms dereference them.
            const bool ready = settings && settings->provider != LLMProviderKind::manual &&
                               analysis_.isReady(settings->provider);
            // The cost check stands last so that short-circuiting skips it, and any question it
            // raises, when the podcast or provider can't be used anyway.
            if (entry && ready && solutions_.costConfirmed(podcast, CostConfirmation::Work::summarize, episodes, false))
                enqueue(pipelines_.summaries(), podcast, entry->title, episodes, false);
            if (done) done();
        });
}

// Lists the podcast's episodes on a background thread, picks the requested ones on the main thread
// and publishes them through manualQueue. The entry is copied into the operation because the
// caller's reference ends before it runs.
void JobsController::fillManualQueue(const Uuid& podcast, const LibraryEntry& entry, std::vector<std::string> keys) {
    PodcastLibrary& library = library_.library();
    runLeased<std::vector<EpisodeRef>>(
        work_, library.lifetime(), podcast,
        [&library, entry](std::stop_token) { return library.store(entry)->episodeRefs(); },
        [this, podcast, title = entry.title,
         keys = std::move(keys)](std::optional<WorkResult<std::vector<EpisodeRef>>> listed) {
            // None means the lease was refused: the podcast is unknown or closing, so there is
            // nothing to show.
            if (!listed) return;
            if (listed->error) {
                library_.present(listed->error, listingContext + title);
                return;
            }
            // When no requested episode is found in the listing, the queue already published stays
            // as it is.
            auto episodes = OperationRules::requestedEpisodes(*listed->value, keys);
            if (episodes.empty()) return;
            // The fresh id tells this queue from an earlier one with the same episodes.
            library_.manualQueue.set(ManualAnalysisQueue{Uuid::random(), podcast, std::move(episodes)});
        });
}

// For this and the four methods below, std::nullopt as the limit means the whole listing is
// requested.
void JobsController::downloadAll(const Uuid& podcast, Done done) {
    requestAll(podcast, Listing::download, std::nullopt, std::move(done));
}
void JobsController::transcribeAll(const Uuid& podcast, Done done) {
    requestAll(podcast, Listing::transcription, std::nullopt, std::move(done));
}
void JobsController::diarizeAll(const Uuid& podcast, Done done) {
    requestAll(podcast, Listing::diarization, std::nullopt, std::move(done));
}
void JobsController::analyzeAll(const Uuid& podcast, Done done) {
    requestAll(podcast, Listing::analysis, std::nullopt, std::move(done));
}
void JobsController::summarizeAll(const Uuid& podcast, Done done) {
    requestAll(podcast, Listing::summary, std::nullopt, std::move(done));
}
// Same listing as downloadAll, cut to `count`: with 12 episodes lacking audio and a count of 5,
// five are requested.
void JobsController::downloadNewest(const Uuid& podcast, std::int64_t count, Done done) {
    requestAll(podcast, Listing::download, count, std::move(done));
}

// Works in two stages: a leased background operation asks the store which episodes lack the work,
// then the main thread feeds them to the public method for that kind. An unusable podcast ends it
// at once, with `done` still called.
void JobsController::requestAll(const Uuid& podcast, Listing listing, std::optional<std::int64_t> newest, Done done) {
    const auto entry = library_.entry(podcast);
    if (!entry) {
        if (done) done();
        return;
    }
    PodcastLibrary& library = library_.library();
    runLeased<std::vector<EpisodeRef>>(
        work_, library.lifetime(), podcast,
        [&library, entry = *entry, listing](std::stop_token) {
            const auto store = library.store(entry);
            switch (listing) {
            case Listing::download: return store->episodesNeedingDownload();
            case Listing::transcription: return store->episodesNeedingTranscription();
            case Listing::diarization: return store->episodesNeedingDiarization();
            case Listing::analysis: return store->episodesNeedingAnalysis();
            case Listing::summary: return store->episodesNeedingSummary();
            }
            // The switch returns for all five listings; this only gives the function a result on
            // the remaining path.
            return std::vector<EpisodeRef>{};
        },
        [this, podcast, listing, newest,
         done = std::move(done)](std::optional<WorkResult<std::vector<EpisodeRef>>> listed) {
            // Whatever happened while listing, the podcast must still be usable.
            const auto entry = library_.entry(podcast);
            // A refused lease matches neither branch and goes straight to `done`. An error is
            // shown only while the podcast can still be used.
            if (listed && listed->error) {
                if (entry) library_.present(listed->error, listingContext + entry->title);
            } else if (listed && entry) {
                auto episodes = std::move(*listed->value);
                // The limit applies after filtering, so it counts episodes that need the work, not
                // the podcast's latest ones.
                if (newest) episodes = OperationRules::newest(std::move(episodes), *newest);
                const auto items = episodeItems(episodes);
                switch (listing) {
                case Listing::download: download(podcast, items); break;
                case Listing::transcription: transcribe(podcast, items); break;
                case Listing::diarization: diarize(podcast, items, false); break;
                // These two cases return because analyze and summarize take over `done` and call
                // it after their own wait; with a break it would run a second time below.
                case Listing::analysis: return analyze(podcast, items, false, std::move(done));
                case Listing::summary: return summarize(podcast, items, std::move(done));
                }
            }
            if (done) done();
        });
}

// Checks the podcast before anything is deleted; download() checks again once the removal is over,
// as the podcast may have closed meanwhile.
void JobsController::redownload(const Uuid& podcast, const std::string& key, const std::string& title, Done done) {
    if (!library_.entry(podcast)) {
        if (done) done();
        return;
    }
    // The download is asked for also when the removal failed; that failure
    // has been shown.
    results_.removeAudio(podcast, key, [this, podcast, key, title, done = std::move(done)] {
        download(podcast, {EpisodeItem{key, title}});
        if (done) done();
    });
}

// Filters twice: the store narrows the list by prompt fingerprint, then the identity's standing
// keeps only those from an old prompt. If three episodes come back and one was made by the current
// prompt with another model, two are returned.
void JobsController::staleAnalyses(const Uuid& podcast, std::function<void(std::vector<EpisodeRef>)> done) {
    analysis_.withAnalyzerConfig(
        podcast, [this, podcast, done = std::move(done)](std::optional<AnalyzerConfig> settings) mutable {
            const auto entry = library_.entry(podcast);
            // An empty list stands for failure too, so the caller gets an answer in every case.
            // The same holds for the `{}` fallback below, used when the lease is refused or the
            // listing throws.
            if (!entry || !settings) return done({});
            // The stored settings are cached now: the identity is theirs.
            const auto identity = analysis_.analyzerIdentity(podcast);
            PodcastLibrary& library = library_.library();
            library_.withPodcast<std::vector<EpisodeRef>>(
                podcast, {},
                [&library, entry = *entry, identity](std::stop_token) {
                    std::vector<EpisodeRef> stale;
                    for (auto& episode : library.store(entry)->episodesWithStaleAnalysis(identity.fingerprint())) {
                        // Made by the current prompt with another model: not stale.
                        if (identity.standing(episode.promptFingerprint, episode.analysisModel) ==
                            AnalysisStanding::oldPrompt) {
                            stale.push_back(std::move(episode));
                        }
                    }
                    return stale;
                },
                std::move(done));
        });
}

// Answers at once from the settings shown, while analyze() waits for the stored ones; the two can
// differ until those are read.
bool JobsController::canAnalyze(const Uuid& podcast) {
    return analysis_.isReady(analysis_.analyzerConfig(podcast).provider);
}

// Applies the same provider test as summarize(), but not its cost check, so a yes here may still
// lead to no jobs.
bool JobsController::canSummarize(const Uuid& podcast) {
    const auto provider = analysis_.analyzerConfig(podcast).provider;
    return provider != LLMProviderKind::manual && analysis_.isReady(provider);
}

// Passes readiness along with the provider so the rule can tell an unsuitable provider from one
// that isn't set up.
std::optional<std::string> JobsController::summarizeBlocker(const Uuid& podcast) {
    const auto provider = analysis_.analyzerConfig(podcast).provider;
    return OperationRules::summarizeBlocker(provider, analysis_.isReady(provider));
}

}  // namespace velmarin::app
