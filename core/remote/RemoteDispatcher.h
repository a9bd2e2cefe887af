#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "pipeline/EpisodePipeline.h"
#include "pipeline/PipelineDispatching.h"
#include "remote/RemoteJobAdapter.h"
#include "remote/RemotePool.h"
#include "support/Clock.h"
#include "support/MainQueue.h"
#include "support/UserDefaults.h"

namespace velmarin {

// The bridge between the episode pipelines and the pool of paired computers:
// it offers a pipeline's waiting job to a free paired computer through the
// job's adapter, reserves that computer, drives the job there to its end and
// gives the reservation back. It never retries a job itself: a lost run goes
// back to its pipeline, which sends it elsewhere or runs it here.
//
// Threads: everything, reads included, happens on the main thread (the one
// that drains the given MainQueue). Adapter calls and requests run on threads
// of their own and come back through the queue; `done` and `report` are
// called from any thread, as the pipelines expect.
class RemoteDispatcher final : public PipelineDispatching, public std::enable_shared_from_this<RemoteDispatcher> {
public:
    using Adapters = std::map<RemoteJobKind, std::shared_ptr<const RemoteJobAdapter>>;
    // Runs the closure on a new thread.
    using ThreadStarter = std::function<void(std::function<void()>)>;

    // Deadlines in seconds when the user set none.
    static const std::map<RemoteJobKind, double>& defaultDeadlines();
    // The deadlines the user may choose from, in seconds, shortest first.
    static constexpr std::array<double, 6> deadlineChoices{1800, 3600, 7200, 14400, 28800, 86400};
    // The user's deadline of a kind, in seconds: "remoteDeadline." and the kind's raw value.
    static std::string deadlineKey(RemoteJobKind kind);
    // Stored deadlines below this many seconds are ignored.
    static constexpr double shortestDeadline = 60;
    // A computer looked up anew (renamed there, so announced under its new
    // name, or found at an address that failed) has no address for a moment:
    // a run placed there waits this long for one before the job is lost.
    static constexpr std::chrono::seconds addressWait{15};

    struct Environment {
        std::shared_ptr<RemotePool> pool;
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<const Clock> clock;  // the system clock when null
        std::shared_ptr<Sleeper> sleeper;    // the system sleeper when null
        ThreadStarter startThread;           // detached threads named "vm-dispatch" when empty
    };

    // Becomes the pool's free-computer receiver: when a computer may have
    // become free, every attached pipeline offers its waiting jobs again.
    static std::shared_ptr<RemoteDispatcher> create(Environment environment, Adapters adapters = {});
    RemoteDispatcher(const RemoteDispatcher&) = delete;
    RemoteDispatcher& operator=(const RemoteDispatcher&) = delete;

    // --- Settings, read at each placement or run

    void setAdapters(Adapters adapters) { adapters_ = std::move(adapters); }
    void setDefaults(std::shared_ptr<UserDefaults> defaults) { defaults_ = std::move(defaults); }
    // This computer's name as written into every manifest.
    void setControllerName(std::function<std::optional<std::string>()> name) { controllerName_ = std::move(name); }
    void setDeadlines(std::map<RemoteJobKind, double> deadlines) { deadlines_ = std::move(deadlines); }
    void setPollInterval(std::chrono::nanoseconds interval) { pollInterval_ = interval; }
    // Seconds a computer may go on not answering before its job counts as lost.
    void setUnreachableLimit(double seconds) { unreachableLimit_ = seconds; }

    // The user's deadline of the kind when one of at least a minute is
    // stored, else the table's (an hour for a kind it lacks). Seconds.
    double deadline(RemoteJobKind kind) const;

    // Sets itself as the pipeline's dispatcher and offers it every freed
    // computer from now on. The pipeline is held weakly: it holds this
    // dispatcher.
    void attach(const std::shared_ptr<EpisodePipeline>& pipeline);

    // --- PipelineDispatching

    void place(const PipelineJob& job, PipelineKind kind, std::stop_token stop,
               std::function<void(std::optional<RemotePlacement>)> done) override;
    void release(const RemotePlacement& placement) override;
    void run(const RemotePlacement& placement, PipelineKind kind, std::stop_token stop, Report report,
             std::function<void(RemoteRunOutcome)> done) override;

    // Placements not yet released.
    std::size_t reservationCount() const { return reservations_.size(); }

private:
    explicit RemoteDispatcher(Environment environment);

    std::shared_ptr<const RemoteJobAdapter> adapter(PipelineKind kind) const;
    std::optional<RemoteClient> clientOf(const RemotePlacement& placement) const;
    RemoteRunOutcome noAddress(const RemotePlacement& placement) const;
    // Whether a client may come for the placement's computer: it is paired.
    bool mayFindAgain(const RemotePlacement& placement) const;
    // Waits for the pool to find the computer again, then drives the job
    // there; lost once addressWait has passed without an address.
    void awaitAddress(const RemotePlacement& placement, std::shared_ptr<const RemoteJobAdapter> chosenAdapter,
                      std::stop_token stop, Report report, std::function<void(RemoteRunOutcome)> done);
    void drive(const RemotePlacement& placement, std::shared_ptr<const RemoteJobAdapter> chosenAdapter,
               RemoteClient client, std::stop_token stop, Report report, std::function<void(RemoteRunOutcome)> done);
    void offerToPipelines();
    void placeWithManifest(const PipelineJob& job, RemoteJobKind kind, std::optional<RemoteJobManifest> manifest,
                           std::stop_token stop, const std::function<void(std::optional<RemotePlacement>)>& done);
    // Runs `work` on a thread of its own, then `then` on the main thread with
    // a live dispatcher, or `orphaned` when the dispatcher is gone by then.
    template <class Result>
    void away(std::function<Result()> work, std::function<void(RemoteDispatcher&, Result)> then,
              std::function<void(Result)> orphaned);

    Environment env_;
    Adapters adapters_;
    std::shared_ptr<UserDefaults> defaults_;
    std::function<std::optional<std::string>()> controllerName_;
    std::map<RemoteJobKind, double> deadlines_;
    std::chrono::nanoseconds pollInterval_ = std::chrono::seconds{5};
    double unreachableLimit_ = 600;
    std::vector<std::weak_ptr<EpisodePipeline>> pipelines_;
    std::set<Uuid> reservations_;
};

}  // namespace velmarin
