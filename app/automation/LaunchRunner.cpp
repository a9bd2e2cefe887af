/*
 * Carries out launch flags against the app model one after another, in a fixed order that doesn't
 * follow the command line. step starts one operation by its index, and the operation calls its
 * continuation to move on; select, for one, calls it at once when its flag is absent. Library
 * reads and additions run as jobs of the model's work runner, and their callbacks test model_
 * before touching anything, ending the chain if the model is gone. Many steps act on the library's
 * current selection, which select and addFeed set first.
 */
#include "automation/LaunchRunner.h"

#include <cmath>
#include <cstdio>

#include "platform/EpisodeName.h"
#include "rules/ModelOperationRules.h"
#include "rules/SharingLaunchFlags.h"
#include "support/Text.h"

namespace velmarin::app {

namespace {

constexpr const char* addFeedContext = "Couldn't add the feed from the command line";
constexpr const char* setFeedContext = "Couldn't set the feed from the command line";

// A start time read as the other seconds flags are ("30", "+30", "12.5"); none
// for anything else, infinities and not-a-number included.
std::optional<double> seconds(const std::string& text) {
    const auto value = LaunchArguments::seconds(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace

LaunchRunner::LaunchRunner(AppModel& model, LaunchArguments arguments, Log log)
    : model_(&model), arguments_(std::move(arguments)), log_(std::move(log)) {}

void LaunchRunner::run(AppModel& model, LaunchArguments arguments, Next done, Log log) {
    // No one else keeps the runner: it lives through the pointers captured in the pending
    // continuations and goes with the last of them.
    std::shared_ptr<LaunchRunner> runner(new LaunchRunner(model, std::move(arguments), std::move(log)));
    runner->step(0, std::move(done));
}

void LaunchRunner::step(std::size_t index, Next done) {
    if (!model_) return;  // the model went with the application
    auto self = shared_from_this();
    Next next = [self, index, done] { self->step(index + 1, done); };
    // The order matters. Selecting or adding a podcast comes before the steps that read the
    // selection, and downloading comes before the work on episodes. Reaching a step doesn't mean
    // that earlier jobs are finished: a transcription requested in case 3 counts for case 4 only
    // if its state is done when the episodes are read.
    switch (index) {
    case 0: select(next); return;
    case 1: addFeed(next); return;
    case 2: downloadNewest(next); return;
    case 3: newest(Newest::transcribe, "--transcribe-newest", next); return;
    case 4: newest(Newest::analyze, "--analyze-newest", next); return;
    case 5: newest(Newest::summarize, "--summarize-newest", next); return;
    case 6: newest(Newest::diarize, "--diarize-newest", next); return;
    case 7: importPackage(next); return;
    case 8: setFeed(next); return;
    case 9: removePackageEpisodes(next); return;
    case 10: speakerImages(0, next); return;
    case 11: exportPackage(next); return;
    case 12: importSheet(next); return;
    case 13: publish(next); return;
    case 14: share(next); return;
    case 15: playNewest(next); return;
    default:
        // Reached after case 15 has moved on. If the model goes away earlier, done is not called.
        if (done) done();
        return;
    }
}

void LaunchRunner::log(const std::string& line) const {
    if (log_) {
        log_(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void LaunchRunner::select(Next next) {
    const auto slug = arguments_.value("--select");
    if (!slug) return next();
    auto& library = model_->library();
    // Canonically equivalent spellings are the same slug; case is not folded.
    const std::string wanted = text::toNFC(*slug);
    for (const auto& entry : library.entries.get()) {
        if (text::toNFC(entry.slug) == wanted) {
            library.selection.set(entry.id);
            return next();
        }
    }
    // The selection stays as it was, so later steps act on whatever was selected before.
    log("--select: no podcast with the slug " + *slug);
    next();
}

void LaunchRunner::addFeed(Next next) {
    const auto address = arguments_.value("--add-feed");
    if (!address) return next();
    auto self = shared_from_this();
    model_->podcasts().lookUp(*address, [self, next](WorkResult<FeedPreview> result) {
        if (!self->model_) return;
        if (!result.value) {
            // A failed lookup is presented to the user and the chain goes on without a new
            // podcast.
            self->model_->library().present(result.error, addFeedContext);
            return next();
        }
        // The list as it stands now; it is not read again during the check.
        self->addLookedUp(std::move(*result.value), self->model_->library().entries.get(), 0, next);
    });
}

// Walks the entries by calling itself with the next index from each result, handing the preview
// and the list along by move. An empty library, or a list without a match, ends in addNew.
void LaunchRunner::addLookedUp(FeedPreview preview, std::vector<LibraryEntry> entries, std::size_t index, Next next) {
    if (index >= entries.size()) return addNew(std::move(preview), next);
    PodcastLibrary& library = model_->library().library();
    // Copied out because the list moves into the callback below while the job still needs this
    // entry.
    const LibraryEntry entry = entries[index];
    auto self = shared_from_this();
    // One podcast record at a time, stopping at the first match; a record that
    // can't be read is passed over.
    model_->work().run<std::optional<PodcastSnapshot>>(
        [&library, entry](std::stop_token stop) { return library.snapshot(entry, stop); },
        [self, preview = std::move(preview), entries = std::move(entries), index,
         next](WorkResult<std::optional<PodcastSnapshot>> result) mutable {
            if (!self->model_) return;
            // The result, the snapshot in it and the feed address may each be missing; the
            // addresses are compared only when all three are there.
            const bool matches = result.value && *result.value && (*result.value)->feedURL &&
                                 *(*result.value)->feedURL == preview.feedURL;
            if (matches) {
                // A feed already in the library is selected instead of being added a second time.
                self->model_->library().selection.set(entries[index].id);
                return next();
            }
            self->addLookedUp(std::move(preview), std::move(entries), index + 1, next);
        });
}

void LaunchRunner::addNew(FeedPreview preview, Next next) {
    PodcastLibrary& library = model_->library().library();
    auto self = shared_from_this();
    struct Added {
        LibraryEntry entry;
        std::vector<LibraryEntry> entries;
    };
    model_->work().run<Added>(
        [&library, preview = std::move(preview)](std::stop_token) {
            // The feed's own title, under the default root, public, keeping its audio.
            auto entry = library.add(preview.feed, preview.feedURL, std::string(), std::nullopt, false, true);
            // The list is read in the same job, right after the addition, so it already holds the
            // new entry.
            return Added{std::move(entry), library.entries()};
        },
        [self, next](WorkResult<Added> result) {
            if (!self->model_) return;
            auto& library = self->model_->library();
            if (!result.value) {
                library.present(result.error, addFeedContext);
                return next();
            }
            const Uuid id = result.value->entry.id;
            // Listed first: the model finds the podcast's folder and settings through its entries.
            library.entries.set(std::move(result.value->entries));
            // The podcast is selected, and the chain goes on, only once this call has answered.
            self->model_->analysis().useDefaultSolution(id, [self, id, next] {
                if (!self->model_) return;
                self->model_->library().selection.set(id);
                next();
            });
        });
}

void LaunchRunner::downloadNewest(Next next) {
    const auto value = arguments_.value("--download-newest");
    const auto count = value ? LaunchArguments::count(*value) : std::nullopt;
    const auto selection = model_->library().selection.get();
    if (!count || !selection) return next();
    // The chain resumes when the jobs object calls next, not when this call returns.
    model_->jobs().downloadNewest(*selection, *count, next);
}

// Serves four flags that differ in which episodes qualify and which job is requested. A missing or
// unreadable count, no selection, or a selection without an entry skips the step without a
// message.
void LaunchRunner::newest(Newest kind, const char* flag, Next next) {
    const auto value = arguments_.value(flag);
    const auto count = value ? LaunchArguments::count(*value) : std::nullopt;
    if (!count) return next();
    const auto selection = model_->library().selection.get();
    if (!selection) return next();
    const auto entry = model_->library().entry(*selection);
    if (!entry) return next();
    PodcastLibrary& library = model_->library().library();
    auto self = shared_from_this();
    model_->work().run<std::vector<EpisodeRef>>(
        [&library, entry = *entry, kind](std::stop_token) {
            const auto store = library.store(entry);
            // For transcribing and diarizing, the store itself picks the episodes in need. The
            // other two kinds take the full list, which the callback narrows by state.
            switch (kind) {
            case Newest::transcribe: return store->episodesNeedingTranscription();
            case Newest::diarize: return store->episodesNeedingDiarization();
            case Newest::analyze:
            case Newest::summarize: return store->episodeRefs();
            }
            return std::vector<EpisodeRef>{};
        },
        [self, kind, id = *selection, count = *count, next](WorkResult<std::vector<EpisodeRef>> result) {
            if (!self->model_) return;
            // A store that can't be read asks for nothing, in silence.
            std::vector<EpisodeRef> episodes = result.value ? std::move(*result.value) : std::vector<EpisodeRef>{};
            // Narrowed before counting: the newest among the finished ones.
            std::erase_if(episodes, [kind](const EpisodeRef& episode) {
                // With a count of 2 and the newest episode not yet transcribed, analysis gets the
                // second and third newest, provided those are done.
                if (kind == Newest::analyze) return episode.transcriptState != TranscriptState::done;
                if (kind == Newest::summarize) return episode.analysisState != AnalysisState::done;
                return false;
            });
            const auto items = episodeItems(OperationRules::newest(std::move(episodes), count));
            auto& jobs = self->model_->jobs();
            // Analyses and summaries may first wait for the podcast's settings:
            // the step ends once the request was made, not before.
            switch (kind) {
            case Newest::transcribe: jobs.transcribe(id, items); break;
            // This case and the next return instead of breaking: they have handed next over, and
            // reaching the call below as well would run the following steps twice.
            case Newest::analyze: return jobs.analyze(id, items, false, next);
            case Newest::summarize: return jobs.summarize(id, items, next);
            case Newest::diarize: jobs.diarize(id, items, false); break;
            }
            next();
        });
}

void LaunchRunner::setFeed(Next next) {
    const auto address = arguments_.value("--set-feed");
    if (!address) return next();
    const auto selection = model_->library().selection.get();
    if (!selection) return next();
    // Fixed before the lookup starts, so a change of selection in the meantime doesn't redirect
    // the new feed to another podcast.
    const Uuid id = *selection;
    auto self = shared_from_this();
    model_->podcasts().lookUp(*address, [self, id, next](WorkResult<FeedPreview> result) {
        if (!self->model_) return;
        if (!result.value) {
            self->model_->library().present(result.error, setFeedContext);
            return next();
        }
        self->model_->podcasts().setFeed(id, *result.value, [self, id, next](std::exception_ptr error) {
            if (!self->model_) return;
            if (error) {
                self->model_->library().present(error, setFeedContext);
                return next();
            }
            const auto& refreshed = self->model_->library().lastRefresh.get();
            // The summary is looked up by podcast; when none is recorded the line ends in "nil".
            const auto found = refreshed.find(id);
            self->log("Set the feed: " + summaryText(found == refreshed.end()
                                                         ? std::nullopt
                                                         : std::optional<FeedRefreshSummary>(found->second)));
            next();
        });
    });
}

void LaunchRunner::publish(Next next) {
    const auto& scripted = model_->sharing().scriptedPublish();
    const auto selection = model_->library().selection.get();
    const auto everything = scriptedPublishEverything(arguments_);
    // All three are needed: a scripted publish, a selected podcast and a readable choice of what
    // to publish. If one is missing, the step is passed over.
    if (!scripted || !selection || !everything) return next();
    // The run goes on in the model; its stages tell how it went.
    model_->publishRuns().publish(*selection, scripted->target.id, *everything, false);
    next();
}

void LaunchRunner::share(Next next) {
    const auto asked = ScriptedShare::of(arguments_);
    const auto selection = model_->library().selection.get();
    if (!asked || !selection) return next();
    model_->shareRuns().share(*selection, asked->includeTranscripts, asked->includeSpeakerData, asked->submitter,
                              asked->note);
    // As in publish, the next step follows without waiting for the run's outcome.
    next();
}

// The counts always appear in the same order: 2, 5 and 40 read "inserted: 2, updated: 5, total:
// 40".
std::string LaunchRunner::summaryText(const std::optional<FeedRefreshSummary>& summary) {
    if (!summary) return "nil";
    return "Optional(VelmarinCore.FeedRefreshSummary(inserted: " + std::to_string(summary->inserted) +
           ", updated: " + std::to_string(summary->updated) + ", total: " + std::to_string(summary->total) + "))";
}

void LaunchRunner::playNewest(Next next) {
    const auto value = arguments_.value("--play-newest");
    // Unlike the other "newest" flags, this one takes a start position and not a count:
    // "--play-newest 30" begins 30 seconds in.
    const auto start = value ? seconds(*value) : std::nullopt;
    if (!start) return next();
    const auto selection = model_->library().selection.get();
    if (!selection) return next();
    const auto entry = model_->library().entry(*selection);
    if (!entry) return next();
    auto& playback = model_->playback();
    // Set before either call to play, so that playback starts out muted.
    if (arguments_.has("--mute")) playback.player().setMuted(true);
    // A given key is passed on directly, and the store is not read at all.
    if (const auto key = arguments_.value("--play-key")) {
        playback.play(entry->id, *key, *start);
        return next();
    }
    PodcastLibrary& library = model_->library().library();
    auto self = shared_from_this();
    model_->work().run<std::vector<EpisodeRef>>(
        [&library, entry = *entry](std::stop_token) { return library.store(entry)->episodeRefs(); },
        [self, id = entry->id, start = *start, next](WorkResult<std::vector<EpisodeRef>> result) {
            if (!self->model_) return;
            // A store that can't be read plays nothing, in silence.
            if (result.value && !result.value->empty()) {
                // Takes the first episode in the order the store returns; nothing is sorted here.
                self->model_->playback().play(id, result.value->front().key, start);
            }
            next();
        });
}

// The returned function holds the model by reference, so the model must still exist when it is
// called. The arguments are read at that time, not when the function is made.
std::function<void(std::function<void()> next)> launchArgumentSteps(AppModel& model) {
    return [&model](std::function<void()> next) {
        LaunchRunner::run(model, LaunchArguments(model.services()->arguments), std::move(next));
    };
}

}  // namespace velmarin::app
