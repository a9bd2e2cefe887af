#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pipeline/PipelineDispatching.h"
#include "pipeline/PipelineJob.h"
#include "pipeline/PipelineKind.h"
#include "pipeline/PipelineRecords.h"
#include "store/PodcastLifetime.h"
#include "support/Clock.h"
#include "support/MainQueue.h"
#include "support/Subscription.h"

namespace velmarin {

// The scheduler of one kind of episode work. It queues jobs (refusing
// duplicates and jobs of podcasts being closed), holds a lease of each job's
// podcast from queueing to its end, offers waiting jobs to other computers
// through its dispatcher, runs the rest here within a slot limit, follows
// their progress and books every end in counters, a failure list and a
// callback to its owner.
//
// Threads: everything, reads included, happens on the main thread, the one
// that drains the given MainQueue. Workers run on threads of their own; their
// reports and ends come back through the queue. Callbacks (owner, observers,
// drains) are called synchronously on the main thread and must not throw.
// Nothing is ever thrown by the pipeline's own operations.
class EpisodePipeline : public std::enable_shared_from_this<EpisodePipeline> {
public:
    // fraction (0 to 1) and detail are each optional; callable from any
    // thread, any number of times, returns at once.
    using Report = std::function<void(std::optional<double> fraction, std::optional<std::string> detail)>;
    // Runs one job on its own thread. Returning means completed, throwing a
    // cancellation (or anything after `stop` was stopped) means cancelled, any
    // other exception failed with its what() as the user's text.
    using Worker = std::function<void(const PipelineJob& job, const Report& report, std::stop_token stop)>;
    using JobOutcome = PipelineJobOutcome;
    // Runs the closure on a new thread.
    using ThreadStarter = std::function<void(std::function<void()>)>;

    // A job lost this many times on other computers runs here.
    static constexpr int maxRemoteAttempts = 2;
    static constexpr std::size_t maxFailures = 50;
    static constexpr std::size_t maxNotes = 20;

    struct Options {
        std::shared_ptr<const Clock> clock;  // send times; the system clock when null
        ThreadStarter startThread;           // detached threads named "vm-job" when empty
    };

    // No lifetime: jobs run without leases.
    static std::shared_ptr<EpisodePipeline> create(PipelineKind kind, std::shared_ptr<MainQueue> mainQueue,
                                                   std::optional<PodcastLifetime> lifetime, Worker worker,
                                                   Options options = {});

    EpisodePipeline(const EpisodePipeline&) = delete;
    EpisodePipeline& operator=(const EpisodePipeline&) = delete;

    // --- Configuration

    // Once per job that ends after it started here, was being placed or ran
    // away; after the counters and failures are updated, while the job's lease
    // is still held. Jobs dropped while waiting are not reported.
    void setOnJobFinished(std::function<void(const PipelineJob&, const JobOutcome&)> callback);
    // When the run loop ends, after isRunning() became false.
    void setOnBatchFinished(std::function<void()> callback);
    // Set by the dispatcher when it attaches the pipeline; none runs every job here.
    void setDispatcher(std::shared_ptr<PipelineDispatching> dispatcher);
    // The most jobs that may run here at once while this job waits first or
    // runs; asked afresh on every turn. The default answers 1.
    void setLocalSlots(std::function<int(const PipelineJob&)> rule);

    // Called after every step that changed the pipeline's state.
    Subscription subscribe(std::function<void()> observer);

    // --- Commands

    // Jobs already known by id, of closing podcasts or whose lease is refused
    // are skipped silently. On an idle pipeline a new batch starts first.
    void enqueue(const std::vector<PipelineJob>& jobs);
    void enqueue(const PipelineJob& job);
    // Forgets the last batch's summary, unless a batch is running.
    void clearSummary();

    // Ends one job wherever it is. A waiting job leaves at once, uncounted and
    // unreported; a job being placed or running ends as cancelled when its task
    // stops.
    void cancel(const std::string& jobID);
    // Drops every waiting job and stops every running one; work that comes back
    // from before the stop ends as cancelled.
    void stop();
    // Ends every job of the podcast and refuses it for the pipeline's life.
    void close(const Uuid& podcast);
    // close(), then calls `drained` once the podcast has no job left here: at
    // once when it has none. Callers are told in the order they came.
    void cancelAndDrain(const Uuid& podcast, std::function<void()> drained);
    // Takes the podcast's jobs again after close(): its removal failed and it
    // stays in the library.
    void reopen(const Uuid& podcast);
    // Offers waiting jobs to other computers; the dispatcher calls it when a
    // computer becomes free. Does nothing while no batch runs.
    void offerToRemotes();

    // --- State

    PipelineKind kind() const { return kind_; }
    const std::list<PipelineJob>& pending() const { return pending_; }
    const std::vector<PipelineJob>& placingJobs() const { return placingJobs_; }
    const std::vector<PipelineJob>& runningJobs() const { return runningJobs_; }
    // The last report of each job running here; no entry before its first.
    const std::unordered_map<std::string, PipelineProgress>& progresses() const { return progresses_; }
    // Jobs running on other computers, in the order they were sent.
    const std::list<OutstandingJob>& outstanding() const { return outstanding_; }
    std::int64_t completed() const { return completed_; }
    std::int64_t failed() const { return failed_; }
    // Jobs that ended cancelled after they started or were being placed.
    std::int64_t cancelled() const { return cancelled_; }
    // The newest failures of the batch, oldest first.
    const std::deque<PipelineFailure>& failures() const { return failures_; }
    // The newest notes about lost remote runs, oldest first.
    const std::deque<std::string>& notes() const { return notes_; }

    // --- Views

    bool isRunning() const { return runnerActive_; }
    bool isIdle() const { return !runnerActive_; }
    std::optional<PipelineJob> currentJob() const;
    std::optional<PipelineProgress> progress() const;
    std::vector<PipelineActivity> activities() const;
    std::optional<PipelineActivity> current() const;
    std::int64_t batchTotal() const;
    std::int64_t finished() const { return completed_ + failed_ + cancelled_; }
    std::int64_t inProgress() const { return static_cast<std::int64_t>(runningJobs_.size() + outstanding_.size()); }
    bool hasSummary() const { return batchTotal() > 0; }

    // Constant time: rows of long lists ask these for every episode.
    bool isRunningHere(const std::string& jobID) const;
    std::optional<PipelineProgress> progress(const std::string& jobID) const;
    std::optional<OutstandingJob> away(const std::string& jobID) const;
    // Running here, being placed, waiting or running away.
    bool isQueued(const std::string& jobID) const { return index_.contains(jobID); }

private:
    struct LocalRun;
    class ChangeBatch;
    enum class Place { pending, placing, running, away };
    struct Slot {
        Place place = Place::pending;
        std::list<PipelineJob>::iterator pendingAt;
        std::list<OutstandingJob>::iterator awayAt;
    };
    enum class Pass { finished, suspended };

    EpisodePipeline(PipelineKind kind, std::shared_ptr<MainQueue> mainQueue, std::optional<PodcastLifetime> lifetime,
                    Worker worker, Options options);

    // Posts a closure that runs with a live pipeline inside a change batch.
    template <class Body>
    void postToSelf(Body body);
    void markChanged() { dirty_ = true; }
    void notifyObservers();

    // Queue and index; every list change goes through these.
    void addPending(PipelineJob job, bool atFront);
    void insertPending(std::list<PipelineJob>::iterator before, PipelineJob job);
    PipelineJob takeFirstPending();
    PipelineJob takePending(std::list<PipelineJob>::iterator at);
    // Back where a placement took it from: behind the jobs this pass passed over.
    void putBackAfterPassedOver(PipelineJob job);
    void removePending(const std::string& jobID);
    void addPlacing(const PipelineJob& job);
    void removePlacing(const std::string& jobID);
    void addRunning(const PipelineJob& job);
    void removeRunning(const std::string& jobID);
    void removeFrom(std::vector<PipelineJob>& list, Place place, const std::string& jobID);
    void addOutstanding(OutstandingJob entry);
    void removeOutstanding(const std::string& jobID);
    void countIn(const PipelineJob& job);
    void countOut(const Uuid& podcast);
    bool hasJobs(const Uuid& podcast) const;

    // Run loop.
    void startIfNeeded();
    void wake();
    void runLoop();
    bool runLoopAfterPass();
    void startHere(const PipelineJob& job);
    void reportHere(const std::string& jobID, const std::shared_ptr<LocalRun>& run);
    static void stopLocalRun(LocalRun& run);
    void workerEnded(const PipelineJob& job, const std::shared_ptr<LocalRun>& run, std::exception_ptr error);
    void finishHere(const PipelineJob& job, const JobOutcome& outcome);
    void recordFailure(const PipelineJob& job, const std::string& message);
    void resetCounters();
    void finishLease(const std::string& jobID, const std::shared_ptr<PodcastLifetime::Lease>& expected = nullptr);
    bool leaseIsCurrent(const std::string& jobID) const;
    void reportEnd(const PipelineJob& job, const JobOutcome& outcome);

    // Placement on other computers.
    Pass placePendingOnRemotes(std::function<void()> then);
    Pass continuePass(std::function<void()> then);
    void endPass();
    void placementAnswered(const PipelineJob& job, std::uint64_t generation,
                           const std::shared_ptr<std::stop_source>& task,
                           const std::shared_ptr<PipelineDispatching>& dispatcher,
                           std::optional<RemotePlacement> placement, std::function<void()> then);
    void startAway(const RemotePlacement& placement, const std::shared_ptr<PipelineDispatching>& dispatcher);
    void reportAway(const std::string& jobID, std::optional<double> fraction, std::optional<std::string> detail);
    void finishAway(const RemotePlacement& placement, const RemoteRunOutcome& outcome, std::uint64_t generation,
                    const std::shared_ptr<std::stop_source>& task);
    void note(std::string text);
    void startPassLater();

    const PipelineKind kind_;
    const std::shared_ptr<MainQueue> queue_;
    std::optional<PodcastLifetime> lifetime_;  // copies share one registry
    const Worker worker_;
    std::shared_ptr<const Clock> clock_;
    ThreadStarter startThread_;

    std::list<PipelineJob> pending_;
    std::vector<PipelineJob> placingJobs_;
    std::vector<PipelineJob> runningJobs_;
    std::unordered_map<std::string, PipelineProgress> progresses_;
    std::list<OutstandingJob> outstanding_;
    std::int64_t completed_ = 0;
    std::int64_t failed_ = 0;
    std::int64_t cancelled_ = 0;
    std::deque<PipelineFailure> failures_;
    std::deque<std::string> notes_;

    std::function<void(const PipelineJob&, const JobOutcome&)> onJobFinished_;
    std::function<void()> onBatchFinished_;
    std::shared_ptr<PipelineDispatching> dispatcher_;
    std::function<int(const PipelineJob&)> localSlots_;

    std::unordered_map<std::string, std::shared_ptr<PodcastLifetime::Lease>> leases_;
    std::unordered_set<Uuid> closingPodcasts_;
    std::unordered_map<Uuid, std::vector<std::function<void()>>> drainWaiters_;
    bool runnerActive_ = false;
    bool parked_ = false;
    std::unordered_map<std::string, std::shared_ptr<LocalRun>> localTasks_;
    std::unordered_map<std::string, std::shared_ptr<std::stop_source>> remoteTasks_;
    std::unordered_map<std::string, std::shared_ptr<std::stop_source>> placementTasks_;
    bool placing_ = false;
    // Waiting jobs this pass went on behind (lost too often, or avoiding the
    // free computers).
    std::unordered_set<std::string> passedOver_;
    std::uint64_t generation_ = 0;

    // Where each queued job id is, and how many jobs each podcast has here.
    std::unordered_map<std::string, Slot> index_;
    std::unordered_map<Uuid, std::size_t> jobsPerPodcast_;

    int batchDepth_ = 0;
    bool dirty_ = false;
    Subscribers<> observers_;
};

}  // namespace velmarin

namespace velmarin {

// Observers hear once, when the outermost step that changed something ends.
class EpisodePipeline::ChangeBatch {
public:
    explicit ChangeBatch(EpisodePipeline& pipeline) : pipeline_(pipeline) { ++pipeline_.batchDepth_; }
    ~ChangeBatch() {
        if (--pipeline_.batchDepth_ == 0 && pipeline_.dirty_) {
            pipeline_.dirty_ = false;
            pipeline_.notifyObservers();
        }
    }
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

private:
    EpisodePipeline& pipeline_;
};

template <class Body>
void EpisodePipeline::postToSelf(Body body) {
    queue_->post([weak = weak_from_this(), body = std::move(body)]() mutable {
        if (const auto self = weak.lock()) {
            ChangeBatch batch(*self);
            body(*self);
        }
    });
}

}  // namespace velmarin
