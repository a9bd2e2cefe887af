/*
 * Follows up the end of pipeline jobs and batches. A job's end raises revision counters at once,
 * then reloads the podcast's index in leased background work and raises that index's version when
 * the reload is done. A batch's end may free models and restarts the quiet wait, which ends in
 * publishing or, if work is still there, in a flag that the constructor's connection acts on when
 * the pipelines empty. Both paths meet in publishWhenQuiet.
 */
#include "model/PipelineOutcomes.h"

#include <algorithm>
#include <vector>

#include <QPointer>

#include "feeds/ParsedFeed.h"
#include "model/LeasedWork.h"

namespace velmarin::app {

namespace {

constexpr const char* quietPublishKey = "quiet-publish";

bool completed(const EpisodePipeline::JobOutcome& outcome) {
    return outcome.kind == EpisodePipeline::JobOutcome::Kind::completed;
}

}  // namespace

PipelineOutcomes::PipelineOutcomes(Dependencies dependencies, QObject* parent)
    : QObject(parent), library_(dependencies.library), analysis_(dependencies.analysis),
      pipelines_(dependencies.pipelines), sharing_(dependencies.sharing), work_(dependencies.work),
      sleeper_(dependencies.sleeper ? std::move(dependencies.sleeper) : std::make_shared<SystemSleeper>()) {
    // A publish that found work waiting goes on once the work has ended.
    connect(&pipelines_, &PipelinesController::changed, this, [this] {
        // The signal also comes for changes that don't end the work, so both conditions are
        // needed. The flag is cleared first so that one held-back publish starts one new wait.
        if (waitingForWork_ && !anyWork()) {
            waitingForWork_ = false;
            publishWhenQuiet();
        }
    });
}

// All five pipelines must have been adopted before this call, because the getters look them up by
// position and throw when one is missing. Summaries get no batch callback, so the end of a summary
// batch doesn't itself restart the quiet wait.
void PipelineOutcomes::install() {
    // The pipelines may outlive the model by a moment: callbacks check it's there.
    QPointer<PipelineOutcomes> self(this);
    pipelines_.transcriptions().setOnJobFinished([self](const PipelineJob& job, const EpisodePipeline::JobOutcome& o) {
        if (self) self->transcriptionEnded(job, o);
    });
    pipelines_.diarizations().setOnJobFinished([self](const PipelineJob& job, const EpisodePipeline::JobOutcome& o) {
        if (self) self->diarizationEnded(job, o);
    });
    pipelines_.analyses().setOnJobFinished([self](const PipelineJob& job, const EpisodePipeline::JobOutcome& o) {
        if (self) self->analysisEnded(job, o);
    });
    pipelines_.summaries().setOnJobFinished([self](const PipelineJob& job, const EpisodePipeline::JobOutcome& o) {
        if (self) self->summaryEnded(job, o);
    });
    pipelines_.transcriptions().setOnBatchFinished([self] {
        if (self) self->transcriptionsBatchEnded();
    });
    pipelines_.diarizations().setOnBatchFinished([self] {
        if (self) self->diarizationsBatchEnded();
    });
    pipelines_.analyses().setOnBatchFinished([self] {
        if (self) self->analysesBatchEnded();
    });
}

bool PipelineOutcomes::isOpen(const Uuid& podcast) const { return library_.library().lifetime().isOpen(podcast); }

void PipelineOutcomes::transcriptionEnded(const PipelineJob& job, const EpisodePipeline::JobOutcome& outcome) {
    if (!isOpen(job.podcastID)) return;
    if (completed(outcome)) {
        LibraryController::raise(library_.transcriptRevisions, job.podcastID, job.key);
        // The transcription may have found the speakers as well.
        LibraryController::raise(library_.diarizationRevisions, job.podcastID, job.key);
        analysis_.measurePromptSizes(job.podcastID);
    }
    // Whatever the outcome: a failed run may have left or removed a file.
    reloadTranscriptIndex(job);
}

void PipelineOutcomes::reloadTranscriptIndex(const PipelineJob& job) {
    const auto found = library_.transcriptIndexes->find(job.podcastID);
    // Without an index for this podcast in the map there is nothing to bring up to date.
    if (found == library_.transcriptIndexes->end()) return;
    runLeased<bool>(
        work_, library_.library().lifetime(), job.podcastID,
        [index = found->second, stem = EpisodeKey::fileStem(job.key)](std::stop_token) {
            index->reload(stem);
            return true;
        },
        [this, podcast = job.podcastID](std::optional<WorkResult<bool>> result) {
            // The session may have closed during the reload, so it is checked again. The version
            // rises only after a successful reload; raised earlier, it could send views to the old
            // index contents.
            if (result && result->value && isOpen(podcast))
                LibraryController::raise(library_.transcriptIndexVersions, podcast);
        });
}

void PipelineOutcomes::diarizationEnded(const PipelineJob& job, const EpisodePipeline::JobOutcome& outcome) {
    if (!isOpen(job.podcastID) || !completed(outcome)) return;
    LibraryController::raise(library_.diarizationRevisions, job.podcastID, job.key);
    analysis_.measurePromptSizes(job.podcastID);
}

void PipelineOutcomes::analysisEnded(const PipelineJob& job, const EpisodePipeline::JobOutcome& outcome) {
    if (!isOpen(job.podcastID) || !completed(outcome)) return;
    // This counter rises before the index reload, so views of the episode needn't wait for it; the
    // catalog version follows once the index has re-read the file.
    LibraryController::raise(library_.analysisRevisions, job.podcastID, job.key);
    const auto found = library_.analysisIndexes->find(job.podcastID);
    if (found == library_.analysisIndexes->end()) return;
    const auto podcast = job.podcastID;
    runLeased<bool>(
        work_, library_.library().lifetime(), podcast,
        [index = found->second, stem = EpisodeKey::fileStem(job.key)](std::stop_token) {
            index->reload(stem);
            return true;
        },
        [this, podcast](std::optional<WorkResult<bool>> result) {
            if (result && result->value && isOpen(podcast)) {
                LibraryController::raise(library_.analysisCatalogVersions, podcast);
            }
        });
}

void PipelineOutcomes::summaryEnded(const PipelineJob& job, const EpisodePipeline::JobOutcome& outcome) {
    if (!isOpen(job.podcastID) || !completed(outcome)) return;
    LibraryController::raise(library_.summaryRevisions, job.podcastID, job.key);
}

void PipelineOutcomes::setUnloaders(std::function<void()> speech, std::function<void()> speakers) {
    unloadSpeech_ = std::move(speech);
    unloadSpeakers_ = std::move(speakers);
}

// The unloaders are copied into the work, so replacing them later doesn't affect an unload already
// started. A diarization batch passes false and leaves the speech model alone; a transcription
// batch frees both, as it may have used the speaker models too.
void PipelineOutcomes::unload(bool speech) {
    work_.run<bool>(
        [speech, unloadSpeech = unloadSpeech_, unloadSpeakers = unloadSpeakers_](std::stop_token) {
            if (speech && unloadSpeech) unloadSpeech();
            if (unloadSpeakers) unloadSpeakers();
            return true;
        },
        [](WorkResult<bool>) {});
}

void PipelineOutcomes::transcriptionsBatchEnded() {
    unload(true);
    publishWhenQuiet();
}

void PipelineOutcomes::diarizationsBatchEnded() {
    unload(false);
    publishWhenQuiet();
}

void PipelineOutcomes::analysesBatchEnded() { publishWhenQuiet(); }

bool PipelineOutcomes::anyWork() const {
    return std::ranges::any_of(pipelines_.pipelines(), [](const std::shared_ptr<EpisodePipeline>& pipeline) {
        return !pipeline->pending().empty() || !pipeline->placingJobs().empty() || !pipeline->runningJobs().empty() ||
               !pipeline->outstanding().empty();
    });
}

void PipelineOutcomes::publishWhenQuiet() {
    if (sharing_.keptUpToDate->empty()) return;
    // The new wait takes over from a publish held back by running work, so the pipelines' next
    // change doesn't start a second one.
    waitingForWork_ = false;
    // A newer request stops the waiting one and drops what it would answer.
    work_.request<bool>(
        quietPublishKey,
        [sleeper = sleeper_](std::stop_token stop) {
            // Each request starts the full time again: batches ending at 0 and 40 seconds lead to
            // one check at 100 seconds, not one at 60.
            sleeper->sleep(quietWait, stop);
            return true;
        },
        [this](WorkResult<bool> result) {
            // A wait that ends without a value, such as one that failed, publishes nothing.
            if (result.value) quietWaitEnded();
        });
}

void PipelineOutcomes::quietWaitEnded() {
    if (anyWork()) {
        // The pairs stay unpublished for now, and the signal reports 0. Once the pipelines empty,
        // a whole new minute starts, since more work may follow.
        waitingForWork_ = true;
        emit quietPublishEnded(0);
        return;
    }
    // The pairs are copied out before any publish runs, so the loop doesn't depend on the set
    // staying unchanged. Sorting by stored text orders them by podcast, then target, whatever
    // order the set gives.
    std::vector<PublishKey> pairs(sharing_.keptUpToDate->begin(), sharing_.keptUpToDate->end());
    std::ranges::sort(pairs, [](const PublishKey& a, const PublishKey& b) { return a.stored() < b.stored(); });
    int published = 0;
    for (const auto& pair : pairs) {
        if (!publish_) break;
        publish_(pair);
        // Counts the publishes handed over, not their success, as the publisher returns nothing.
        // With no publisher set, the signal below reports 0.
        ++published;
    }
    emit quietPublishEnded(published);
}

}  // namespace velmarin::app
