// Offering waiting jobs to other computers, following them there and taking
// them back.

#include "pipeline/EpisodePipeline.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace velmarin {

namespace {

// Folds reports from another computer so that at most one closure per run
// waits on the main queue. Applying the folded value gives the same entry as
// applying each report in turn: the last fraction given, the last detail.
struct AwayMailbox {
    std::mutex mutex;
    std::optional<double> fraction;
    std::optional<std::string> detail;
    bool posted = false;
};

}  // namespace

void EpisodePipeline::offerToRemotes() {
    if (runnerActive_ && !pending_.empty()) startPassLater();
}

void EpisodePipeline::startPassLater() {
    postToSelf([](EpisodePipeline& self) { self.placePendingOnRemotes({}); });
}

EpisodePipeline::Pass EpisodePipeline::placePendingOnRemotes(std::function<void()> then) {
    if (!dispatcher_ || !PipelineKinds::remoteKind(kind_) || placing_) return Pass::finished;
    placing_ = true;
    passedOver_.clear();
    return continuePass(std::move(then));
}

// Asks about one job at a time, front first, and stops at the first job no
// computer takes. A job lost elsewhere keeps its place for this computer, and
// the pass goes on behind it: one lost too often is not asked about, and one
// no computer takes may only be avoiding the computer that is free.
EpisodePipeline::Pass EpisodePipeline::continuePass(std::function<void()> then) {
    auto next = pending_.begin();
    while (next != pending_.end() && (passedOver_.contains(next->id()) || next->remoteAttempts >= maxRemoteAttempts)) {
        passedOver_.insert(next->id());
        ++next;
    }
    if (next == pending_.end() || !dispatcher_) {
        endPass();
        return Pass::finished;
    }
    PipelineJob job = takePending(next);
    addPlacing(job);
    const std::uint64_t generation = generation_;
    auto task = std::make_shared<std::stop_source>();
    placementTasks_[job.id()] = task;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The answer holds the dispatcher weakly: a dispatcher keeps the answer
    // until it gives it.
    dispatcher_->place(
        job, kind_, task->get_token(),
        [weak = weak_from_this(), queue = queue_, job, generation, task, weakDispatcher = std::weak_ptr(dispatcher_),
         answered, then = std::move(then)](std::optional<RemotePlacement> placement) mutable {
            if (answered->exchange(true)) return;
            queue->post([weak, job, generation, task, weakDispatcher, then = std::move(then),
                         placement = std::move(placement)]() mutable {
                const auto self = weak.lock();
                const auto dispatcher = weakDispatcher.lock();
                if (!self) {
                    // Nobody is left to run it: free the computer.
                    if (placement && dispatcher) dispatcher->release(*placement);
                    return;
                }
                ChangeBatch batch(*self);
                self->placementAnswered(job, generation, task, dispatcher, std::move(placement), std::move(then));
            });
        });
    return Pass::suspended;
}

void EpisodePipeline::endPass() {
    placing_ = false;
    passedOver_.clear();
    wake();
}

void EpisodePipeline::placementAnswered(const PipelineJob& job, std::uint64_t generation,
                                        const std::shared_ptr<std::stop_source>& task,
                                        const std::shared_ptr<PipelineDispatching>& dispatcher,
                                        std::optional<RemotePlacement> placement, std::function<void()> then) {
    const std::string id = job.id();
    if (const auto found = placementTasks_.find(id); found != placementTasks_.end() && found->second == task)
        placementTasks_.erase(found);
    removePlacing(id);

    const bool mayGoOn = generation == generation_ && !task->stop_requested() &&
                         !closingPodcasts_.contains(job.podcastID) && leaseIsCurrent(id);
    if (mayGoOn && !placement) {
        // No computer takes it now: it stays first in line for this one,
        // behind only the jobs passed over before it.
        const bool avoiding = !job.avoidRemotes.empty();
        putBackAfterPassedOver(job);
        if (avoiding) {
            passedOver_.insert(id);
            if (continuePass(then) == Pass::finished && then) then();
            return;
        }
        endPass();
        if (then) then();
        return;
    }
    if (mayGoOn && dispatcher) {
        startAway(*placement, dispatcher);
    } else {
        if (placement && dispatcher) dispatcher->release(*placement);
        ++cancelled_;
        markChanged();
        const auto lease = leases_.contains(id) ? leases_.at(id) : nullptr;
        reportEnd(job, JobOutcome::cancelled());
        finishLease(id, lease);
        wake();
    }
    if (continuePass(then) == Pass::finished && then) then();
}

void EpisodePipeline::startAway(const RemotePlacement& placement,
                                const std::shared_ptr<PipelineDispatching>& dispatcher) {
    const std::string id = placement.job.id();
    addOutstanding(OutstandingJob{placement.job, placement.remote.id, placement.remote.name, clock_->now(),
                                  std::nullopt, std::nullopt});
    const std::uint64_t generation = generation_;
    auto task = std::make_shared<std::stop_source>();
    remoteTasks_[id] = task;

    auto mailbox = std::make_shared<AwayMailbox>();
    PipelineDispatching::Report report = [weak = weak_from_this(), queue = queue_, id, task, mailbox](
                                             std::optional<double> fraction, std::optional<std::string> detail) {
        {
            std::lock_guard lock(mailbox->mutex);
            if (fraction) mailbox->fraction = fraction;
            mailbox->detail = std::move(detail);
            if (std::exchange(mailbox->posted, true)) return;
        }
        queue->post([weak, id, task, mailbox] {
            std::optional<double> fraction;
            std::optional<std::string> detail;
            {
                std::lock_guard lock(mailbox->mutex);
                fraction = std::exchange(mailbox->fraction, std::nullopt);
                detail = std::exchange(mailbox->detail, std::nullopt);
                mailbox->posted = false;
            }
            const auto self = weak.lock();
            if (!self) return;
            const auto current = self->remoteTasks_.find(id);
            if (current == self->remoteTasks_.end() || current->second != task) return;
            ChangeBatch batch(*self);
            self->reportAway(id, fraction, std::move(detail));
        });
    };

    auto answered = std::make_shared<std::atomic<bool>>(false);
    dispatcher->run(
        placement, kind_, task->get_token(), std::move(report),
        [weak = weak_from_this(), queue = queue_, placement, generation, task, answered](RemoteRunOutcome outcome) {
            if (answered->exchange(true)) return;
            queue->post([weak, placement, generation, task, outcome = std::move(outcome)] {
                if (const auto self = weak.lock()) {
                    ChangeBatch batch(*self);
                    self->finishAway(placement, outcome, generation, task);
                }
            });
        });
}

void EpisodePipeline::reportAway(const std::string& jobID, std::optional<double> fraction,
                                 std::optional<std::string> detail) {
    const auto found = index_.find(jobID);
    if (found == index_.end() || found->second.place != Place::away) return;
    OutstandingJob& entry = *found->second.awayAt;
    // A report without fraction keeps the last one; without detail it clears it.
    const auto newFraction = fraction ? fraction : entry.fraction;
    if (newFraction == entry.fraction && detail == entry.detail) return;
    entry.fraction = newFraction;
    entry.detail = std::move(detail);
    markChanged();
}

void EpisodePipeline::finishAway(const RemotePlacement& placement, const RemoteRunOutcome& outcome,
                                 std::uint64_t generation, const std::shared_ptr<std::stop_source>& task) {
    const std::string id = placement.job.id();
    const bool taskWasCancelled = task->stop_requested();
    if (const auto found = remoteTasks_.find(id); found != remoteTasks_.end() && found->second == task)
        remoteTasks_.erase(found);
    removeOutstanding(id);
    const auto lease = leases_.contains(id) ? leases_.at(id) : nullptr;

    switch (outcome.kind) {
    case RemoteRunOutcome::Kind::completed:
        ++completed_;
        markChanged();
        reportEnd(placement.job, JobOutcome::completed());
        break;
    case RemoteRunOutcome::Kind::failed:
        // Final: not retried here or elsewhere.
        ++failed_;
        recordFailure(placement.job, outcome.message);
        reportEnd(placement.job, JobOutcome::failed(outcome.message));
        break;
    case RemoteRunOutcome::Kind::cancelled:
        ++cancelled_;
        markChanged();
        reportEnd(placement.job, JobOutcome::cancelled());
        break;
    case RemoteRunOutcome::Kind::lost: {
        PipelineJob job = placement.job;
        ++job.remoteAttempts;
        job.avoidRemotes.insert(placement.remote.id);
        // A reason that is a sentence of its own loses its full stop before the ", ".
        std::string_view reason = outcome.message;
        if (reason.ends_with('.') && !reason.ends_with("..")) reason.remove_suffix(1);
        note(job.title + ": " + std::string(reason) + ", " +
             (job.remoteAttempts < maxRemoteAttempts ? "requeued" : "requeued to run here"));
        const bool requeue = generation == generation_ && !taskWasCancelled &&
                             !closingPodcasts_.contains(job.podcastID) && leaseIsCurrent(id);
        if (requeue) {
            addPending(std::move(job), true);
        } else {
            ++cancelled_;
            markChanged();
            reportEnd(job, JobOutcome::cancelled());
        }
        break;
    }
    }
    if (!isQueued(id)) finishLease(id, lease);
    wake();
    startPassLater();
}

void EpisodePipeline::note(std::string text) {
    notes_.push_back(std::move(text));
    while (notes_.size() > maxNotes) notes_.pop_front();
    markChanged();
}

}  // namespace velmarin
