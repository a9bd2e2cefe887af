/*
 * Queues jobs, runs them on threads of their own as slots allow, and tallies how they end. index_
 * says for each live job which list holds it: pending, placing, running here or away. enqueue
 * starts or wakes the run loop, which places or starts jobs and parks when it can do no more; a
 * worker's end is posted back to the main queue, where finishHere settles the job and wakes the
 * loop. The pipeline's own state has no lock, so worker threads touch only their LocalRun and post
 * the rest.
 */
#include "pipeline/EpisodePipeline.h"

#include <pthread.h>
#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "support/CancellationError.h"
#include "support/ErrorText.h"

namespace velmarin {

// One local run: its stop source and the latest report not yet carried to the
// main queue. Reports are coalesced so that a chatty worker keeps at most one
// closure per job waiting on the queue; the last one wins, as each report
// replaces the whole entry anyway.
struct EpisodePipeline::LocalRun {
    std::stop_source stop;
    // Guards `latest` and `posted`, which the worker's thread and the main queue share; the stop
    // source is thread-safe by itself.
    std::mutex mutex;
    PipelineProgress latest;
    // True while a closure that will pick up `latest` is waiting on the queue.
    bool posted = false;
};

namespace {

void startDetachedThread(std::function<void()> body) {
    // Nobody joins the thread; its end becomes known through the closure it posts last.
    std::thread([body = std::move(body)] {
        pthread_setname_np(pthread_self(), "vm-job");
        body();
    }).detach();
}

}  // namespace

std::shared_ptr<EpisodePipeline> EpisodePipeline::create(PipelineKind kind, std::shared_ptr<MainQueue> mainQueue,
                                                         std::optional<PodcastLifetime> lifetime, Worker worker,
                                                         Options options) {
    // The object must be owned by a shared_ptr, since its posted closures reach it through
    // weak_from_this().
    return std::shared_ptr<EpisodePipeline>(
        new EpisodePipeline(kind, std::move(mainQueue), std::move(lifetime), std::move(worker), std::move(options)));
}

EpisodePipeline::EpisodePipeline(PipelineKind kind, std::shared_ptr<MainQueue> mainQueue,
                                 std::optional<PodcastLifetime> lifetime, Worker worker, Options options)
    : kind_(kind), queue_(std::move(mainQueue)), lifetime_(std::move(lifetime)), worker_(std::move(worker)),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>()),
      startThread_(options.startThread ? std::move(options.startThread) : ThreadStarter(startDetachedThread)),
      localSlots_([](const PipelineJob&) { return 1; }) {}

// --- Configuration

void EpisodePipeline::setOnJobFinished(std::function<void(const PipelineJob&, const JobOutcome&)> callback) {
    onJobFinished_ = std::move(callback);
}

void EpisodePipeline::setOnBatchFinished(std::function<void()> callback) { onBatchFinished_ = std::move(callback); }

void EpisodePipeline::setDispatcher(std::shared_ptr<PipelineDispatching> dispatcher) {
    dispatcher_ = std::move(dispatcher);
}

void EpisodePipeline::setLocalSlots(std::function<int(const PipelineJob&)> rule) {
    // An empty rule brings back the default of one job at a time.
    localSlots_ = rule ? std::move(rule) : [](const PipelineJob&) { return 1; };
}

Subscription EpisodePipeline::subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

void EpisodePipeline::notifyObservers() { observers_.notify(); }

// --- Queue and index

void EpisodePipeline::countIn(const PipelineJob& job) { ++jobsPerPodcast_[job.podcastID]; }

void EpisodePipeline::countOut(const Uuid& podcast) {
    const auto found = jobsPerPodcast_.find(podcast);
    if (found == jobsPerPodcast_.end()) return;
    // A podcast at zero leaves the map, which lets hasJobs simply test for the key.
    if (--found->second == 0) jobsPerPodcast_.erase(found);
}

bool EpisodePipeline::hasJobs(const Uuid& podcast) const { return jobsPerPodcast_.contains(podcast); }

void EpisodePipeline::addPending(PipelineJob job, bool atFront) {
    insertPending(atFront ? pending_.begin() : pending_.end(), std::move(job));
}

void EpisodePipeline::insertPending(std::list<PipelineJob>::iterator before, PipelineJob job) {
    // The id is read first because the job is moved away below.
    std::string id = job.id();
    countIn(job);
    const auto at = pending_.insert(before, std::move(job));
    // The slot may keep this iterator: a std::list's iterators stay valid while other elements
    // come and go.
    index_[std::move(id)] = Slot{Place::pending, at, {}};
    markChanged();
}

// pending_ must not be empty.
PipelineJob EpisodePipeline::takeFirstPending() { return takePending(pending_.begin()); }

PipelineJob EpisodePipeline::takePending(std::list<PipelineJob>::iterator at) {
    PipelineJob job = std::move(*at);
    pending_.erase(at);
    index_.erase(job.id());
    countOut(job.podcastID);
    markChanged();
    return job;
}

void EpisodePipeline::putBackAfterPassedOver(PipelineJob job) {
    // Lands right behind the last pending job that was passed over, or at the front when there is
    // none. With A, B, C pending and A and B passed over, the job goes between B and C.
    auto at = pending_.begin();
    for (auto each = pending_.begin(); each != pending_.end(); ++each) {
        if (passedOver_.contains(each->id())) at = std::next(each);
    }
    insertPending(at, std::move(job));
}

void EpisodePipeline::removePending(const std::string& jobID) {
    const auto found = index_.find(jobID);
    if (found == index_.end() || found->second.place != Place::pending) return;
    // Copied, because the job it belongs to is erased on the next line.
    const Uuid podcast = found->second.pendingAt->podcastID;
    pending_.erase(found->second.pendingAt);
    index_.erase(found);
    countOut(podcast);
    markChanged();
}

void EpisodePipeline::addPlacing(const PipelineJob& job) {
    placingJobs_.push_back(job);
    // No iterator is stored for placing or running jobs: they live in vectors, where it could go
    // stale, so removeFrom searches by id.
    index_[job.id()] = Slot{Place::placing, {}, {}};
    countIn(job);
    markChanged();
}

void EpisodePipeline::removePlacing(const std::string& jobID) { removeFrom(placingJobs_, Place::placing, jobID); }

void EpisodePipeline::addRunning(const PipelineJob& job) {
    runningJobs_.push_back(job);
    index_[job.id()] = Slot{Place::running, {}, {}};
    countIn(job);
    markChanged();
}

void EpisodePipeline::removeRunning(const std::string& jobID) { removeFrom(runningJobs_, Place::running, jobID); }

void EpisodePipeline::removeFrom(std::vector<PipelineJob>& list, Place place, const std::string& jobID) {
    const auto found = index_.find(jobID);
    // A job that has meanwhile moved to another place is left alone, so a late removal does no
    // harm there.
    if (found == index_.end() || found->second.place != place) return;
    index_.erase(found);
    for (auto job = list.begin(); job != list.end();) {
        if (job->id() == jobID) {
            // Must precede the erase, which destroys the element holding the podcast's id.
            countOut(job->podcastID);
            job = list.erase(job);
        } else {
            ++job;
        }
    }
    markChanged();
}

void EpisodePipeline::addOutstanding(OutstandingJob entry) {
    std::string id = entry.id();
    countIn(entry.job);
    const auto at = outstanding_.insert(outstanding_.end(), std::move(entry));
    index_[std::move(id)] = Slot{Place::away, {}, at};
    markChanged();
}

void EpisodePipeline::removeOutstanding(const std::string& jobID) {
    const auto found = index_.find(jobID);
    if (found == index_.end() || found->second.place != Place::away) return;
    const Uuid podcast = found->second.awayAt->job.podcastID;
    outstanding_.erase(found->second.awayAt);
    index_.erase(found);
    countOut(podcast);
    markChanged();
}

// --- Views

std::optional<PipelineJob> EpisodePipeline::currentJob() const {
    if (runningJobs_.empty()) return std::nullopt;
    return runningJobs_.front();
}

std::optional<PipelineProgress> EpisodePipeline::progress() const {
    if (runningJobs_.empty()) return std::nullopt;
    return progress(runningJobs_.front().id());
}

std::vector<PipelineActivity> EpisodePipeline::activities() const {
    std::vector<PipelineActivity> list;
    list.reserve(runningJobs_.size());
    for (const auto& job : runningJobs_) {
        const auto found = progresses_.find(job.id());
        // A job that runs but hasn't reported yet is listed with no fraction and no detail.
        if (found == progresses_.end())
            list.push_back(PipelineActivity{job, std::nullopt, std::nullopt});
        else
            list.push_back(PipelineActivity{job, found->second.fraction, found->second.detail});
    }
    return list;
}

std::optional<PipelineActivity> EpisodePipeline::current() const {
    auto list = activities();
    if (list.empty()) return std::nullopt;
    return std::move(list.front());
}

std::int64_t EpisodePipeline::batchTotal() const {
    // A job keeps its share of the total as it moves from list to list: three pending, one running
    // and finished() at 2 make 6.
    return static_cast<std::int64_t>(pending_.size() + placingJobs_.size() + runningJobs_.size() +
                                     outstanding_.size()) +
           finished();
}

bool EpisodePipeline::isRunningHere(const std::string& jobID) const {
    const auto found = index_.find(jobID);
    return found != index_.end() && found->second.place == Place::running;
}

std::optional<PipelineProgress> EpisodePipeline::progress(const std::string& jobID) const {
    const auto found = progresses_.find(jobID);
    if (found == progresses_.end()) return std::nullopt;
    return found->second;
}

std::optional<OutstandingJob> EpisodePipeline::away(const std::string& jobID) const {
    const auto found = index_.find(jobID);
    if (found == index_.end() || found->second.place != Place::away) return std::nullopt;
    return *found->second.awayAt;
}

// --- Commands

void EpisodePipeline::enqueue(const PipelineJob& job) { enqueue(std::vector<PipelineJob>{job}); }

void EpisodePipeline::enqueue(const std::vector<PipelineJob>& jobs) {
    ChangeBatch batch(*this);
    // With no runner active this call begins a new batch, so the last one's tallies go; jobs added
    // during a batch join its counts.
    if (!runnerActive_) resetCounters();
    for (const auto& job : jobs) {
        const std::string id = job.id();
        // A job already known in any of the four places is not queued twice.
        if (index_.contains(id) || closingPodcasts_.contains(job.podcastID)) continue;
        if (lifetime_) {
            std::shared_ptr<PodcastLifetime::Lease> lease;
            try {
                lease = lifetime_->acquire(job.podcastID);
            } catch (...) {
                continue;  // unknown or closing podcast: silently not queued
            }
            leases_[id] = lease;
            // Runs on whatever thread closes the podcast, possibly at once.
            lease->onCancel([weak = weak_from_this(), queue = queue_, weakLease = std::weak_ptr(lease), id] {
                // The closing thread only posts; the pipeline's state is touched when the closure
                // runs on the queue. The lease is captured weakly, as a strong reference in its
                // own callback would keep it alive.
                queue->post([weak, weakLease, id] {
                    const auto self = weak.lock();
                    const auto lease = weakLease.lock();
                    if (!self || !lease) return;
                    const auto held = self->leases_.find(id);
                    // The job may have ended and been queued again under a new lease; closing the
                    // old one must not cancel the new job.
                    if (held == self->leases_.end() || held->second != lease) return;
                    ChangeBatch batch(*self);
                    self->cancel(id);
                });
            });
        }
        addPending(job, false);
    }
    startIfNeeded();
    wake();
    if (!runningJobs_.empty()) startPassLater();
}

void EpisodePipeline::clearSummary() {
    ChangeBatch batch(*this);
    if (!runnerActive_) resetCounters();
}

// --- Run loop

void EpisodePipeline::startIfNeeded() {
    if (runnerActive_ || pending_.empty()) return;
    // Set before the loop is posted, so another enqueue before it runs doesn't start a second
    // loop.
    runnerActive_ = true;
    markChanged();
    postToSelf([](EpisodePipeline& self) { self.runLoop(); });
}

void EpisodePipeline::wake() {
    if (!drainWaiters_.empty()) {
        // The callbacks below may change drainWaiters_, so the ids are copied and each is looked
        // up afresh.
        std::vector<Uuid> podcasts;
        podcasts.reserve(drainWaiters_.size());
        for (const auto& [podcast, callers] : drainWaiters_) podcasts.push_back(podcast);
        for (const auto& podcast : podcasts) {
            const auto found = drainWaiters_.find(podcast);
            if (found == drainWaiters_.end() || hasJobs(podcast)) continue;
            // Taken out of the map before they are called, so a wake from inside a callback can't
            // call them again.
            auto callers = std::move(found->second);
            drainWaiters_.erase(found);
            for (auto& caller : callers)
                if (caller) caller();
        }
    }
    if (parked_) {
        // Cleared before posting, so several wakes in a row resume the loop once.
        parked_ = false;
        postToSelf([](EpisodePipeline& self) { self.runLoop(); });
    }
}

void EpisodePipeline::runLoop() {
    for (;;) {
        const auto pass = placePendingOnRemotes([this] {
            if (runLoopAfterPass()) runLoop();
        });
        // The callback given to the pass carries on the loop in this case; going on here as well
        // would run two loops.
        if (pass == Pass::suspended) return;
        if (!runLoopAfterPass()) return;
    }
}

// One turn after the placement pass; true when it started a job and the loop
// goes on at once.
bool EpisodePipeline::runLoopAfterPass() {
    if (!pending_.empty()) {
        // The strictest rule wins among the front job and those already running. If the front job
        // allows 3 but a running one allows 1, the limit is 1 and nothing starts until that one
        // ends.
        int limit = localSlots_(pending_.front());
        for (const auto& job : runningJobs_) limit = std::min(limit, localSlots_(job));
        if (static_cast<std::int64_t>(runningJobs_.size()) < limit) {
            startHere(takeFirstPending());
            return true;
        }
        parked_ = true;
        return false;
    }
    // Jobs still being placed or away keep the batch open even though nothing waits or runs here.
    if (outstanding_.empty() && runningJobs_.empty() && placingJobs_.empty()) {
        // Cleared before the callback, so jobs it enqueues start a fresh batch.
        runnerActive_ = false;
        markChanged();
        if (onBatchFinished_) onBatchFinished_();
        return false;
    }
    // Nothing is left to start, but jobs are still under way; wake() resumes the loop.
    parked_ = true;
    return false;
}

void EpisodePipeline::startHere(const PipelineJob& job) {
    const std::string id = job.id();
    addRunning(job);
    if (progresses_.erase(id) > 0) markChanged();
    auto run = std::make_shared<LocalRun>();
    // Registered before the thread starts, because reports and the end are accepted only from the
    // run found here.
    localTasks_[id] = run;

    Report report = [weak = weak_from_this(), queue = queue_, id, run](std::optional<double> fraction,
                                                                       std::optional<std::string> detail) {
        bool post = false;
        {
            std::lock_guard lock(run->mutex);
            run->latest = PipelineProgress{fraction, std::move(detail)};
            // Only the report that turns `posted` from false to true posts a closure. If 0.1, 0.2
            // and 0.3 arrive before the queue gets to it, one closure runs and shows 0.3.
            post = !std::exchange(run->posted, true);
        }
        if (!post) return;
        queue->post([weak, id, run] {
            if (const auto self = weak.lock()) {
                ChangeBatch batch(*self);
                self->reportHere(id, run);
            }
        });
    };

    // The closure owns copies of the worker and the job and holds the pipeline weakly, so a run
    // may outlast the pipeline; its end is then dropped.
    startThread_([weak = weak_from_this(), queue = queue_, worker = worker_, job, run, report = std::move(report)] {
        std::exception_ptr error;
        try {
            worker(job, report, run->stop.get_token());
        } catch (...) {
            error = std::current_exception();
        }
        queue->post([weak, job, run, error] {
            if (const auto self = weak.lock()) {
                ChangeBatch batch(*self);
                self->workerEnded(job, run, error);
            }
        });
    });
}

void EpisodePipeline::reportHere(const std::string& jobID, const std::shared_ptr<LocalRun>& run) {
    PipelineProgress latest;
    {
        std::lock_guard lock(run->mutex);
        latest = run->latest;
        // Cleared under the same lock as the copy, so a report made afterwards posts a new closure
        // and isn't lost.
        run->posted = false;
    }
    // A report of a run that ended, or of an earlier run of the same job, is dropped.
    const auto task = localTasks_.find(jobID);
    if (task == localTasks_.end() || task->second != run || !isRunningHere(jobID)) return;
    const auto [entry, inserted] = progresses_.try_emplace(jobID, latest);
    // A report equal to the one on show doesn't mark a change.
    if (inserted || entry->second != latest) {
        entry->second = std::move(latest);
        markChanged();
    }
}

// Only asks: the job stays in the running list until its worker returns and workerEnded settles
// it.
void EpisodePipeline::stopLocalRun(LocalRun& run) { run.stop.request_stop(); }

void EpisodePipeline::workerEnded(const PipelineJob& job, const std::shared_ptr<LocalRun>& run,
                                  std::exception_ptr error) {
    const auto task = localTasks_.find(job.id());
    // An end that doesn't belong to the registered run is ignored, so a job is counted once per
    // run.
    if (task == localTasks_.end() || task->second != run) return;
    // The cancellation that counts is that of this run, whenever it came.
    const bool stopped = run->stop.stop_requested();
    JobOutcome outcome = JobOutcome::completed();
    if (error) {
        // After a stop, whatever error the worker threw counts as cancelled, and so does a worker
        // that returned normally. A cancellation thrown without a stop is no failure either.
        outcome = stopped || isCancellation(error)
                      ? JobOutcome::cancelled()
                      : JobOutcome::failed(errorText(error, "An unknown error ended the job."));
    } else if (stopped) {
        outcome = JobOutcome::cancelled();
    }
    finishHere(job, outcome);
}

void EpisodePipeline::finishHere(const PipelineJob& job, const JobOutcome& outcome) {
    const std::string id = job.id();
    // The job leaves the lists and the index before the owner hears of its end, so the callback
    // may queue the same job again.
    localTasks_.erase(id);
    removeRunning(id);
    if (progresses_.erase(id) > 0) markChanged();
    switch (outcome.kind) {
    case JobOutcome::Kind::completed: ++completed_; break;
    case JobOutcome::Kind::cancelled: ++cancelled_; break;
    case JobOutcome::Kind::failed:
        ++failed_;
        recordFailure(job, outcome.message);
        break;
    }
    markChanged();
    // Held from before the callback, so that finishLease can tell this lease from one taken during
    // it.
    const auto lease = leases_.contains(id) ? leases_.at(id) : nullptr;
    reportEnd(job, outcome);
    finishLease(id, lease);
    // Last, so that drain callers and the loop find the job gone and its lease finished.
    wake();
}

void EpisodePipeline::reportEnd(const PipelineJob& job, const JobOutcome& outcome) {
    if (onJobFinished_) onJobFinished_(job, outcome);
}

void EpisodePipeline::recordFailure(const PipelineJob& job, const std::string& message) {
    // Only the newest maxFailures are kept, oldest dropped first; failed_ still counts them all.
    failures_.push_back(PipelineFailure{job, message});
    while (failures_.size() > maxFailures) failures_.pop_front();
    markChanged();
}

void EpisodePipeline::resetCounters() {
    // Tested before clearing, so resetting an empty summary marks no change.
    if (completed_ != 0 || failed_ != 0 || cancelled_ != 0 || !failures_.empty() || !notes_.empty()) markChanged();
    completed_ = 0;
    failed_ = 0;
    cancelled_ = 0;
    failures_.clear();
    notes_.clear();
}

// `expected` guards against finishing a newer lease of the same job id, taken
// when an owner's callback queued the job again before its old lease ended.
void EpisodePipeline::finishLease(const std::string& jobID, const std::shared_ptr<PodcastLifetime::Lease>& expected) {
    const auto found = leases_.find(jobID);
    if (found == leases_.end()) return;
    // A null `expected` matches whatever lease is held.
    if (expected && found->second != expected) return;
    // Taken out of the map before finish(), so anything that runs during it no longer finds the
    // lease.
    const auto lease = std::move(found->second);
    leases_.erase(found);
    lease->finish();
}

bool EpisodePipeline::leaseIsCurrent(const std::string& jobID) const {
    // Without a lifetime there are no leases to lose; with one, a job whose lease is missing
    // counts as not current.
    if (!lifetime_) return true;
    const auto found = leases_.find(jobID);
    return found != leases_.end() && found->second->isCurrent();
}

}  // namespace velmarin
