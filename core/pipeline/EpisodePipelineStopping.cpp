// Ending work before its natural end: cancel, stop, close and drain.

#include "pipeline/EpisodePipeline.h"

#include <utility>

namespace velmarin {

// Work under way is only asked to stop here: it keeps its place in the lists and its lease until
// its end comes back. A waiting job has no task, so it is removed and its lease finished at once.
void EpisodePipeline::cancel(const std::string& jobID) {
    ChangeBatch batch(*this);
    // Work under way leaves only when its task ends; its own path counts it.
    if (const auto task = placementTasks_.find(jobID); task != placementTasks_.end()) {
        task->second->request_stop();
        return;
    }
    if (const auto task = localTasks_.find(jobID); task != localTasks_.end()) {
        stopLocalRun(*task->second);
        return;
    }
    if (const auto task = remoteTasks_.find(jobID); task != remoteTasks_.end()) {
        task->second->request_stop();
        return;
    }
    removePending(jobID);
    finishLease(jobID);
    wake();
}

void EpisodePipeline::stop() {
    ChangeBatch batch(*this);
    // Placements and remote runs carry the generation they began with. A run sent at 3 and lost
    // after this step made it 4 no longer matches, so finishAway counts it as cancelled instead of
    // requeueing it.
    ++generation_;
    std::list<PipelineJob> taken;
    taken.swap(pending_);
    for (const auto& job : taken) {
        index_.erase(job.id());
        countOut(job.podcastID);
    }
    if (!taken.empty()) markChanged();
    for (const auto& job : taken) finishLease(job.id());
    for (const auto& [id, task] : placementTasks_) task->request_stop();
    for (const auto& [id, run] : localTasks_) stopLocalRun(*run);
    for (const auto& [id, task] : remoteTasks_) task->request_stop();
    wake();
}

void EpisodePipeline::close(const Uuid& podcast) {
    ChangeBatch batch(*this);
    closingPodcasts_.insert(podcast);
    // Ids are gathered first because cancel takes waiting jobs out of pending_, which must not
    // change while it is being walked.
    std::vector<std::string> ids;
    const auto collect = [&](const PipelineJob& job) {
        if (job.podcastID == podcast) ids.push_back(job.id());
    };
    for (const auto& job : pending_) collect(job);
    for (const auto& job : placingJobs_) collect(job);
    for (const auto& job : runningJobs_) collect(job);
    for (const auto& entry : outstanding_) collect(entry.job);
    for (const auto& id : ids) cancel(id);
    wake();
}

void EpisodePipeline::cancelAndDrain(const Uuid& podcast, std::function<void()> drained) {
    ChangeBatch batch(*this);
    close(podcast);
    // With two waiting jobs and one running, close drops the two at once but the third still
    // counts until it ends, so the callback waits.
    if (!hasJobs(podcast)) {
        if (drained) drained();
        return;
    }
    drainWaiters_[podcast].push_back(std::move(drained));
}

void EpisodePipeline::reopen(const Uuid& podcast) {
    ChangeBatch batch(*this);
    closingPodcasts_.erase(podcast);
}

}  // namespace velmarin
