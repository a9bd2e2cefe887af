#pragma once

// Scripted workers and dispatcher for pipeline tests. Workers run on real
// threads but only end when the test says so (or when stopped); the test
// drives the main queue by hand, so every ordering is deterministic.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/JoinEveryThread.h"
#include "pipeline/EpisodePipeline.h"
#include "pipeline/PipelineDispatching.h"
#include "store/PodcastLifetime.h"
#include "support/CancellationError.h"
#include "support/MainQueue.h"

namespace velmarin::testing {

// How a scripted worker ends.
struct Ending {
    enum class Kind { returns, throwsCancellation, throwsError };
    Kind kind = Kind::returns;
    std::string message;

    static Ending returns() { return {Kind::returns, {}}; }
    static Ending throwsCancellation() { return {Kind::throwsCancellation, {}}; }
    static Ending throwsError(std::string message) { return {Kind::throwsError, std::move(message)}; }
};

// Worker runs keyed by episode key. A run waits for its ending; a stopped run
// without an ending throws CancellationError, as a real worker would.
class ScriptedWorkers {
public:
    ~ScriptedWorkers() { shutDown(); }

    EpisodePipeline::Worker worker() {
        return [this](const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) {
            run(job, report, stop);
        };
    }

    EpisodePipeline::ThreadStarter starter() {
        return [this](std::function<void()> body) {
            std::lock_guard lock(mutex_);
            ++threadsStarted_;
            threads_.emplace_back([this, body = std::move(body)] {
                body();
                std::lock_guard lock(mutex_);
                ++threadsExited_;
                changed_.notify_all();
            });
        };
    }

    // Ends the key's next (or current) run this way.
    void end(const std::string& key, Ending ending) {
        std::lock_guard lock(mutex_);
        endings_[key] = std::move(ending);
        changed_.notify_all();
    }

    // Every run from now on ends at once with this ending unless told otherwise.
    void endAllAtOnce(Ending ending) {
        std::lock_guard lock(mutex_);
        defaultEnding_ = std::move(ending);
        changed_.notify_all();
    }

    // Keys in the order their runs began.
    std::vector<std::string> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

    // Keys of runs that are under way now.
    std::vector<std::string> running() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> keys;
        for (const auto& [key, run] : runs_) keys.push_back(key);
        return keys;
    }

    EpisodePipeline::Report report(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return runs_.at(key).report;
    }

    // Waits until every thread has ended or waits for an ending it hasn't got.
    void waitQuiet() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            std::size_t waiting = 0;
            for (const auto& [key, run] : runs_)
                if (!mayEnd(key, run.stop)) ++waiting;
            return threadsStarted_ == threadsExited_ + waiting;
        });
    }

    void shutDown() {
        {
            std::lock_guard lock(mutex_);
            defaultEnding_ = Ending::returns();
            changed_.notify_all();
        }
        testkit::joinEveryThread(mutex_, threads_);
    }

private:
    struct Run {
        EpisodePipeline::Report report;
        std::stop_token stop;
    };

    bool mayEnd(const std::string& key, const std::stop_token& stop) const {
        return endings_.contains(key) || defaultEnding_.has_value() || stop.stop_requested();
    }

    void run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        started_.push_back(job.key);
        runs_[job.key] = Run{report, stop};
        changed_.notify_all();
        changed_.wait(lock, stop, [&] { return endings_.contains(job.key) || defaultEnding_.has_value(); });
        runs_.erase(job.key);
        std::optional<Ending> ending;
        if (const auto found = endings_.find(job.key); found != endings_.end()) {
            ending = found->second;
            endings_.erase(found);
        } else {
            ending = defaultEnding_;
        }
        changed_.notify_all();
        lock.unlock();
        if (!ending) throw CancellationError();
        switch (ending->kind) {
        case Ending::Kind::returns: return;
        case Ending::Kind::throwsCancellation: throw CancellationError();
        case Ending::Kind::throwsError: throw std::runtime_error(ending->message);
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, Ending> endings_;
    std::optional<Ending> defaultEnding_;
    std::map<std::string, Run> runs_;
    std::vector<std::string> started_;
    std::vector<std::thread> threads_;
    std::size_t threadsStarted_ = 0;
    std::size_t threadsExited_ = 0;
};

// A dispatcher whose answers the test gives by hand, on the test thread.
class ScriptedDispatcher final : public PipelineDispatching {
public:
    struct PlaceCall {
        PipelineJob job;
        PipelineKind kind;
        std::stop_token stop;
        std::function<void(std::optional<RemotePlacement>)> done;
    };
    struct RunCall {
        RemotePlacement placement;
        PipelineKind kind;
        std::stop_token stop;
        Report report;
        std::function<void(RemoteRunOutcome)> done;
    };

    void place(const PipelineJob& job, PipelineKind kind, std::stop_token stop,
               std::function<void(std::optional<RemotePlacement>)> done) override {
        places.push_back(PlaceCall{job, kind, stop, std::move(done)});
    }
    void release(const RemotePlacement& placement) override { releases.push_back(placement.reservationID); }
    void run(const RemotePlacement& placement, PipelineKind kind, std::stop_token stop, Report report,
             std::function<void(RemoteRunOutcome)> done) override {
        runs.push_back(RunCall{placement, kind, stop, std::move(report), std::move(done)});
    }

    // Answers the newest placement request with a reservation of `remote`.
    RemotePlacement accept(const std::string& remote) {
        const PlaceCall& call = places.back();
        RemotePlacement placement{Uuid::random(), call.job, nullptr, RemoteWorker{remote, remote + " name"}};
        call.done(placement);
        return placement;
    }
    void decline() { places.back().done(std::nullopt); }

    std::vector<PlaceCall> places;
    std::vector<Uuid> releases;
    std::vector<RunCall> runs;
};

// A pipeline over a manual main queue, with one registered podcast.
struct PipelineHarness {
    explicit PipelineHarness(PipelineKind kind = PipelineKind::transcribe, bool withLifetime = true,
                             std::shared_ptr<const Clock> clock = nullptr) {
        lifetime.registerPodcast(podcast);
        lifetime.registerPodcast(otherPodcast);
        pipeline = EpisodePipeline::create(kind, queue, withLifetime ? std::optional(lifetime) : std::nullopt,
                                           workers.worker(), {std::move(clock), workers.starter()});
        pipeline->setOnJobFinished([this](const PipelineJob& job, const PipelineJobOutcome& outcome) {
            ended.emplace_back(job.key, outcome);
        });
    }
    // What the workers post while they are joined is run, and so is what
    // that starts, until nothing is left: a closure left in the queue would
    // keep the pipeline, and through it the queue, alive.
    ~PipelineHarness() {
        if (pipeline) pipeline->stop();
        do {
            workers.shutDown();
        } while (queue->runAll() > 0);
    }

    PipelineJob job(const std::string& key) const { return PipelineJob(podcast, key, "Episode " + key, "Show"); }
    PipelineJob otherJob(const std::string& key) const {
        return PipelineJob(otherPodcast, key, "Other " + key, "Other show");
    }
    std::string id(const std::string& key) const { return PipelineJob::id(podcast, key); }

    // Runs the main queue until nothing moves: every worker either waits for
    // its ending or has ended and been taken back.
    void settle() {
        for (;;) {
            workers.waitQuiet();
            if (queue->runAll() == 0) return;
        }
    }
    void finish(const std::string& key, Ending ending) {
        workers.end(key, std::move(ending));
        settle();
    }

    std::vector<std::string> pendingKeys() const {
        std::vector<std::string> keys;
        for (const auto& job : pipeline->pending()) keys.push_back(job.key);
        return keys;
    }
    std::vector<std::string> runningKeys() const {
        std::vector<std::string> keys;
        for (const auto& job : pipeline->runningJobs()) keys.push_back(job.key);
        return keys;
    }
    // True when the podcast holds no live lease (forgetting it would work).
    bool leasesFinished(const Uuid& which) {
        try {
            lifetime.forget(which);
        } catch (const std::logic_error&) {
            return false;
        }
        lifetime.registerPodcast(which);
        return true;
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    PodcastLifetime lifetime;
    Uuid podcast = Uuid::random();
    Uuid otherPodcast = Uuid::random();
    ScriptedWorkers workers;
    std::shared_ptr<EpisodePipeline> pipeline;
    std::vector<std::pair<std::string, PipelineJobOutcome>> ended;
};

}  // namespace velmarin::testing
