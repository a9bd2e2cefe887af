/*
 * Removes a single result of an episode in background work and then tells the rest of the model
 * through counters and reloaded indexes. Audio has its own path, with a hook that runs before the
 * work starts; the other four results share removeResult, which clears the stored state, deletes
 * the file, refreshes the search indexes and finally raises the revision counters on completion.
 * Transcript indexes are cached in the library controller's table, which removal reads to find the
 * index it has to reload.
 */
#include "model/ResultsController.h"

#include "analysis/Analysis.h"
#include "analysis/AnalysisIndex.h"
#include "analysis/EpisodeSummary.h"
#include "feeds/ParsedFeed.h"
#include "model/LeasedWork.h"
#include "speakers/DiarizationFiles.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {

using OperationRules::EpisodeResult;

ResultsController::ResultsController(LibraryController& library, BackgroundWork& work, QObject* parent)
    : QObject(parent), library_(library), work_(work) {}

void ResultsController::removeAudio(const Uuid& podcast, const std::string& key, Done done) {
    const auto entry = library_.entry(podcast);
    if (!entry) {
        if (done) done();
        return;
    }
    // Called directly, before the deletion is queued, so the file can be let go of first. It also
    // runs when the lease is refused afterwards.
    if (beforeAudioRemoval_) beforeAudioRemoval_(podcast, key);
    PodcastLibrary& library = library_.library();
    runLeased<bool>(
        work_, library.lifetime(), podcast,
        [&library, entry = *entry, key](std::stop_token stop) {
            library.removeAudio(entry, key, stop);
            return true;
        },
        [this, done = std::move(done)](std::optional<WorkResult<bool>> result) {
            // An empty result is a refused lease and shows no alert; done runs in that case too.
            if (result && result->error) {
                library_.present(result->error, std::string(OperationRules::removalContext(EpisodeResult::audio)));
            }
            if (done) done();
        });
}

void ResultsController::removeTranscript(const Uuid& podcast, const std::string& key, Done done) {
    removeResult(EpisodeResult::transcript, podcast, key, std::move(done));
}
void ResultsController::removeDiarization(const Uuid& podcast, const std::string& key, Done done) {
    removeResult(EpisodeResult::diarization, podcast, key, std::move(done));
}
void ResultsController::removeAnalysis(const Uuid& podcast, const std::string& key, Done done) {
    removeResult(EpisodeResult::analysis, podcast, key, std::move(done));
}
void ResultsController::removeSummary(const Uuid& podcast, const std::string& key, Done done) {
    removeResult(EpisodeResult::summary, podcast, key, std::move(done));
}

void ResultsController::removeResult(EpisodeResult result, const Uuid& podcast, const std::string& key, Done done) {
    struct Removed {
        bool ran = false;
        bool cleared = false;  // the store's state was set back
        std::exception_ptr error;
    };
    const auto entry = library_.entry(podcast);
    if (!entry) {
        if (done) done();
        return;
    }
    // The indexes that exist now re-read the episode once its file is gone.
    std::shared_ptr<TranscriptIndex> transcripts;
    std::shared_ptr<AnalysisIndex> analyses;
    // The shared pointers are copied out here because the tables belong to the main thread; the
    // job then works on its own references, which keep the indexes alive even if the tables drop
    // them meanwhile.
    if (const auto found = library_.transcriptIndexes->find(podcast); found != library_.transcriptIndexes->end()) {
        transcripts = found->second;
    }
    if (const auto found = library_.analysisIndexes->find(podcast); found != library_.analysisIndexes->end()) {
        analyses = found->second;
    }
    PodcastLibrary& library = library_.library();
    library_.withPodcastMutation<Removed>(
        podcast, Removed{},
        [&library, result, entry = *entry, key, transcripts, analyses](std::stop_token stop) {
            Removed removed;
            removed.ran = true;
            const auto folder = entry.folder();
            const auto stem = EpisodeKey::fileStem(key);
            try {
                // The state goes first: a file that then can't be deleted
                // leaves an episode that says "not done", never one that says
                // "done" with its file gone.
                const auto store = library.store(entry);
                switch (result) {
                case EpisodeResult::transcript: store->clearTranscript(key); break;
                case EpisodeResult::diarization: store->clearDiarization(key); break;
                case EpisodeResult::analysis: store->clearAnalysis(key); break;
                case EpisodeResult::summary: store->clearSummary(key); break;
                // Audio doesn't come through here, since removeAudio handles it; the case keeps
                // the switch complete.
                case EpisodeResult::audio: break;
                }
                // Set between the two steps, so a later failure still reports the changed state.
                // If the file can't be deleted, the counters are raised and the alert is shown; if
                // clearing the state itself throws, only the alert follows.
                removed.cleared = true;
                // A stop at this point leaves the state cleared and the file in place, and travels
                // on as an error like a failed deletion.
                if (stop.stop_requested()) throw CancellationError();
                switch (result) {
                case EpisodeResult::transcript: TranscriptFiles::removeForKey(key, folder); break;
                case EpisodeResult::diarization: DiarizationFiles::remove(stem, folder); break;
                case EpisodeResult::analysis: AnalysisFiles::remove(stem, folder); break;
                case EpisodeResult::summary: SummaryFiles::remove(stem, folder); break;
                case EpisodeResult::audio: break;
                }
            } catch (...) {
                removed.error = std::current_exception();
            }
            if (removed.cleared) {
                // Reloading follows the attempt to delete, so the index reads the folder as it now
                // is. It also happens after a failed deletion, because the state has changed by
                // then.
                if (transcripts && result == EpisodeResult::transcript) transcripts->reload(stem);
                if (analyses && result == EpisodeResult::analysis) analyses->reload(stem);
            }
            return removed;
        },
        [this, result, podcast, key, done = std::move(done)](Removed removed) {
            if (removed.cleared) {
                switch (result) {
                case EpisodeResult::transcript:
                    // An open inspector re-reads the transcript by this counter.
                    LibraryController::raise(library_.transcriptRevisions, podcast, key);
                    // Two levels are told: the counter of the episode, and one for the whole
                    // podcast that covers its search index. Analyses do the same with their
                    // catalog, while diarization and summaries have the episode's counter alone.
                    LibraryController::raise(library_.transcriptIndexVersions, podcast);
                    break;
                case EpisodeResult::diarization:
                    LibraryController::raise(library_.diarizationRevisions, podcast, key);
                    break;
                case EpisodeResult::analysis:
                    LibraryController::raise(library_.analysisRevisions, podcast, key);
                    LibraryController::raise(library_.analysisCatalogVersions, podcast);
                    break;
                case EpisodeResult::summary: LibraryController::raise(library_.summaryRevisions, podcast, key); break;
                case EpisodeResult::audio: break;
                }
            }
            if (removed.error) library_.present(removed.error, std::string(OperationRules::removalContext(result)));
            if (done) done();
        });
}

std::shared_ptr<TranscriptIndex> ResultsController::transcriptIndex(const Uuid& podcast) {
    const auto entry = library_.entry(podcast);
    if (!entry) return nullptr;
    // Later calls get the same index, so what it has read is shared between its users until
    // dropping the podcast's caches erases it from the table.
    if (const auto found = library_.transcriptIndexes->find(podcast); found != library_.transcriptIndexes->end()) {
        return found->second;
    }
    auto index = std::make_shared<TranscriptIndex>(entry->folder(), library_.library().lifetime().access(podcast));
    library_.transcriptIndexes.change([&](auto& table) { table[podcast] = index; });
    return index;
}

}  // namespace velmarin::app
