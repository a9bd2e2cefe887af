/*
 * Moves pipeline jobs to other computers in two stages: placing picks a computer and reserves it,
 * running sends the job there and reports the outcome. Adapter questions and the run itself go
 * through away to a thread of their own, and their results come back through mainQueue. The
 * reservation ties the stages together: placing adds it, run requires it and release gives it
 * back. While the chosen computer has no address, awaitAddress holds the run until the pool has
 * one, the run is stopped or the wait ends.
 */
#include "remote/RemoteDispatcher.h"

#include <pthread.h>

#include <thread>

#include "remote/RemoteJobRun.h"

namespace velmarin {

namespace {

// The thread is detached, so nobody waits for it: the closure must own everything it uses. Linux
// allows a thread name 15 characters; this one has 11.
void startDispatchThread(std::function<void()> closure) {
    std::thread thread([closure = std::move(closure)] {
        pthread_setname_np(pthread_self(), "vm-dispatch");
        closure();
    });
    thread.detach();
}

}  // namespace

const std::map<RemoteJobKind, double>& RemoteDispatcher::defaultDeadlines() {
    // In seconds: four hours, two hours and one hour.
    static const std::map<RemoteJobKind, double> deadlines{
        {RemoteJobKind::transcribe, 14400}, {RemoteJobKind::diarize, 7200}, {RemoteJobKind::analyze, 3600}};
    return deadlines;
}

std::string RemoteDispatcher::deadlineKey(RemoteJobKind kind) {
    return "remoteDeadline." + std::string(rawValue(kind));
}

// The pool's callback is set here and not in the constructor, because a weak pointer to the
// dispatcher exists only once a shared_ptr owns it. Holding it weakly keeps the callback from
// prolonging the dispatcher's life.
std::shared_ptr<RemoteDispatcher> RemoteDispatcher::create(Environment environment, Adapters adapters) {
    std::shared_ptr<RemoteDispatcher> dispatcher(new RemoteDispatcher(std::move(environment)));
    dispatcher->adapters_ = std::move(adapters);
    if (dispatcher->env_.pool) {
        dispatcher->env_.pool->setOnFreeRemote([weak = std::weak_ptr(dispatcher)] {
            if (const auto self = weak.lock()) self->offerToPipelines();
        });
    }
    return dispatcher;
}

RemoteDispatcher::RemoteDispatcher(Environment environment)
    : env_(std::move(environment)), controllerName_([] { return std::nullopt; }), deadlines_(defaultDeadlines()) {
    if (!env_.clock) env_.clock = std::make_shared<SystemClock>();
    if (!env_.sleeper) env_.sleeper = std::make_shared<SystemSleeper>();
    if (!env_.startThread) env_.startThread = startDispatchThread;
}

double RemoteDispatcher::deadline(RemoteJobKind kind) const {
    if (defaults_ && defaults_->contains(deadlineKey(kind))) {
        // A stored value that is no number reads as 0 and so gives way to the table.
        const double stored = defaults_->doubleValue(deadlineKey(kind), 0);
        // A stored value below shortestDeadline is passed over, not raised to it, so the table's
        // value applies.
        if (stored >= shortestDeadline) return stored;
    }
    const auto found = deadlines_.find(kind);
    return found != deadlines_.end() ? found->second : 3600;
}

void RemoteDispatcher::attach(const std::shared_ptr<EpisodePipeline>& pipeline) {
    pipeline->setDispatcher(shared_from_this());
    pipelines_.push_back(pipeline);
}

void RemoteDispatcher::offerToPipelines() {
    // Copied: a pipeline may attach or go away while being offered.
    const auto pipelines = pipelines_;
    for (const auto& weak : pipelines) {
        if (const auto pipeline = weak.lock()) pipeline->offerToRemotes();
    }
}

std::shared_ptr<const RemoteJobAdapter> RemoteDispatcher::adapter(PipelineKind kind) const {
    const auto remoteKind = PipelineKinds::remoteKind(kind);
    if (!remoteKind) return nullptr;
    const auto found = adapters_.find(*remoteKind);
    return found != adapters_.end() ? found->second : nullptr;
}

// Runs `work` on its own thread and hands the result to `then` on mainQueue, or to `orphaned` when
// the dispatcher is gone by then, so the caller's `done` is answered either way. An exception
// leaving `work` on a std::thread would end the process, which the catch blocks in place prevent
// for the adapter's calls.
template <class Result>
void RemoteDispatcher::away(std::function<Result()> work, std::function<void(RemoteDispatcher&, Result)> then,
                            std::function<void(Result)> orphaned) {
    env_.startThread([weak = weak_from_this(), queue = env_.mainQueue, work = std::move(work), then = std::move(then),
                      orphaned = std::move(orphaned)]() mutable {
        Result result = work();
        queue->post(
            [weak, then = std::move(then), orphaned = std::move(orphaned), result = std::move(result)]() mutable {
                if (const auto self = weak.lock()) {
                    then(*self, std::move(result));
                } else {
                    orphaned(std::move(result));
                }
            });
    });
}

// --- Placing

void RemoteDispatcher::place(const PipelineJob& job, PipelineKind kind, std::stop_token stop,
                             std::function<void(std::optional<RemotePlacement>)> done) {
    // Each way out calls `done` once, with none when the job is to stay here. Two trips to a
    // thread follow each other: first whether the adapter wants the job elsewhere, then its
    // manifest.
    const auto remoteKind = PipelineKinds::remoteKind(kind);
    const auto chosenAdapter = adapter(kind);
    if (!remoteKind || !chosenAdapter || stop.stop_requested()) {
        done(std::nullopt);
        return;
    }
    auto none = [done](auto&&) { done(std::nullopt); };
    away<bool>(
        [chosenAdapter, job, stop] {
            try {
                return chosenAdapter->wantsRemote(job, stop);
            } catch (...) {
                return false;
            }
        },
        [job, kind = *remoteKind, chosenAdapter, stop, done, none](RemoteDispatcher& self, bool wanted) {
            // Spares building a manifest nobody could take. This reserves nothing: the pool may
            // fill up meanwhile, so placeWithManifest still has to ask choose.
            if (!wanted || stop.stop_requested() || !self.env_.pool ||
                !self.env_.pool->hasFreeRemote(kind, job.avoidRemotes)) {
                done(std::nullopt);
                return;
            }
            self.away<std::optional<RemoteJobManifest>>(
                [chosenAdapter, job, stop]() -> std::optional<RemoteJobManifest> {
                    try {
                        return chosenAdapter->manifest(job, stop);
                    } catch (...) {
                        // The job stays here; nothing is recorded.
                        return std::nullopt;
                    }
                },
                [job, kind, stop, done](RemoteDispatcher& self, std::optional<RemoteJobManifest> manifest) {
                    self.placeWithManifest(job, kind, std::move(manifest), stop, done);
                },
                none);
        },
        none);
}

void RemoteDispatcher::placeWithManifest(const PipelineJob& job, RemoteJobKind kind,
                                         std::optional<RemoteJobManifest> manifest, std::stop_token stop,
                                         const std::function<void(std::optional<RemotePlacement>)>& done) {
    if (!manifest || stop.stop_requested()) {
        done(std::nullopt);
        return;
    }
    // The deadline runs from the placement, not from the start there.
    const auto seconds = std::chrono::duration<double>(deadline(kind));
    // Rounded down to whole seconds: placed at 10:00:00.7 with 7200 seconds, the deadline is
    // 12:00:00.
    manifest->deadline = std::chrono::floor<std::chrono::seconds>(
        env_.clock->now() + std::chrono::duration_cast<Clock::TimePoint::duration>(seconds));
    manifest->controllerName = controllerName_ ? controllerName_() : std::nullopt;
    const auto chosen = env_.pool->choose(*manifest, job.avoidRemotes);
    if (!chosen) {
        done(std::nullopt);
        return;
    }
    // Reads the manifest's id while it is still here; the next statement moves the manifest into
    // the placement.
    env_.pool->noteSent(manifest->id, chosen->id);
    RemotePlacement placement{Uuid::random(), job, std::make_shared<const RemoteJobManifest>(std::move(*manifest)),
                              RemoteWorker{chosen->id, chosen->name}};
    // Recorded before `done`, which may go straight on to run or release.
    reservations_.insert(placement.reservationID);
    done(std::move(placement));
}

void RemoteDispatcher::release(const RemotePlacement& placement) {
    // The erase decides who releases: a second call for the same placement finds nothing and
    // returns, so a double release does not reach noteFinished twice.
    if (reservations_.erase(placement.reservationID) == 0) return;
    if (env_.pool && placement.manifest) env_.pool->noteFinished(placement.manifest->id, placement.remote.id);
}

// --- Running

void RemoteDispatcher::run(const RemotePlacement& placement, PipelineKind kind, std::stop_token stop, Report report,
                           std::function<void(RemoteRunOutcome)> done) {
    if (!reservations_.contains(placement.reservationID)) {
        done(RemoteRunOutcome::cancelled());
        return;
    }
    // Captures by reference, so it must be called before run returns, and not after `done` has
    // been moved on to drive or awaitAddress. Releasing first means `done` finds the reservation
    // already gone.
    auto finish = [this, &placement, &done](RemoteRunOutcome outcome) {
        release(placement);
        done(std::move(outcome));
    };
    if (stop.stop_requested()) return finish(RemoteRunOutcome::cancelled());
    const auto chosenAdapter = adapter(kind);
    if (!chosenAdapter || !placement.manifest) return finish(RemoteRunOutcome::lost("no adapter"));
    // With an address known the run starts at once. Otherwise waiting makes sense only for a
    // paired computer; for the rest the outcome is lost immediately.
    if (auto client = clientOf(placement))
        return drive(placement, chosenAdapter, std::move(*client), stop, std::move(report), std::move(done));
    if (!mayFindAgain(placement)) return finish(noAddress(placement));
    awaitAddress(placement, chosenAdapter, stop, std::move(report), std::move(done));
}

std::optional<RemoteClient> RemoteDispatcher::clientOf(const RemotePlacement& placement) const {
    const auto instance = env_.pool ? env_.pool->instance(placement.remote.id) : std::nullopt;
    return instance ? env_.pool->client(*instance) : std::nullopt;
}

RemoteRunOutcome RemoteDispatcher::noAddress(const RemotePlacement& placement) const {
    const std::string name = env_.pool ? env_.pool->nameOf(placement.remote.id, placement.remote.name)
                                       : placement.remote.name;
    return RemoteRunOutcome::lost(name + " has no address");
}

bool RemoteDispatcher::mayFindAgain(const RemotePlacement& placement) const {
    if (!env_.pool) return false;
    // Only a paired computer gets a client; without its pairing none will come.
    const auto id = Uuid::parse(placement.remote.id);
    return id && env_.pool->storedPairing(*id);
}

void RemoteDispatcher::awaitAddress(const RemotePlacement& placement,
                                    std::shared_ptr<const RemoteJobAdapter> chosenAdapter, std::stop_token stop,
                                    Report report, std::function<void(RemoteRunOutcome)> done) {
    // Shared by the subscription, the pausing thread and the closures they post. Both closures
    // check and set `over` on mainQueue, so whichever comes first settles the run and the other
    // returns; `done` is called once.
    struct Waiting {
        std::stop_source wake;  // ends the pause once an address came
        Subscription watching;
        bool over = false;
    };
    auto waiting = std::make_shared<Waiting>();
    std::weak_ptr<RemoteDispatcher> weak = weak_from_this();
    // Tried at every change of the pool, until the pause ends.
    auto tryAgain = [weak, waiting, placement, chosenAdapter, stop, report, done] {
        const auto self = weak.lock();
        if (!self || waiting->over) return;
        auto client = self->clientOf(placement);
        const bool ended = !self->reservations_.contains(placement.reservationID) || stop.stop_requested();
        if (!client && !ended) return;
        // Set before anything else, since further calls of tryAgain may already be queued.
        waiting->over = true;
        waiting->wake.request_stop();
        // The subscription's callback holds `waiting`, which holds the subscription; left in
        // place, the two could keep each other alive.
        waiting->watching.reset();
        if (ended) {
            self->release(placement);
            return done(RemoteRunOutcome::cancelled());
        }
        self->drive(placement, chosenAdapter, std::move(*client), stop, report, done);
    };
    // Not inside the pool's own change: it goes on once that has ended.
    waiting->watching = env_.pool->subscribe([queue = env_.mainQueue, tryAgain] { queue->post(tryAgain); });
    env_.startThread([weak, waiting, sleeper = env_.sleeper, queue = env_.mainQueue, placement, stop, done] {
        {
            // Ties the run's stop to the pause. If `stop` is already stopped, the callback runs
            // during construction and the sleep begins with a stopped token.
            std::stop_callback onStop(stop, [waiting] { waiting->wake.request_stop(); });
            try {
                sleeper->sleep(addressWait, waiting->wake.get_token());
            } catch (...) {
                // Woken: by an address, or by the run's stop.
            }
        }
        // Posted however the pause ended, to settle a run that no address has settled. With the
        // dispatcher gone there are no reservations left to release, only `done` to answer.
        queue->post([weak, waiting, placement, stop, done] {
            if (waiting->over) return;
            waiting->over = true;
            waiting->watching.reset();
            const auto self = weak.lock();
            if (!self) return done(RemoteRunOutcome::cancelled());
            self->release(placement);
            // Tells a stopped run from a pause that simply ran out: the first is cancelled, the
            // second lost for want of an address.
            done(stop.stop_requested() ? RemoteRunOutcome::cancelled() : self->noAddress(placement));
        });
    });
    // Looked up now rather than at its next poll.
    env_.pool->refresh(placement.remote.id);
}

// Expects a manifest and a pool: run has checked the first, and the client can only have come from
// the second.
void RemoteDispatcher::drive(const RemotePlacement& placement, std::shared_ptr<const RemoteJobAdapter> chosenAdapter,
                             RemoteClient client, std::stop_token stop, Report report,
                             std::function<void(RemoteRunOutcome)> done) {
    RemoteJobRun::Settings settings;
    settings.pollInterval = pollInterval_;
    settings.unreachableLimit = std::chrono::duration<double>(unreachableLimit_);
    const Uuid job = placement.manifest->id;
    settings.watch = env_.pool->watchJob(job, placement.remote.id);
    // The run executes on another thread, so this and the next two callbacks post to mainQueue
    // before touching the pool. They hold it weakly, so one that arrives after the pool's end does
    // nothing.
    settings.onStarted = [queue = env_.mainQueue, pool = std::weak_ptr(env_.pool), job] {
        queue->post([pool, job] {
            if (const auto live = pool.lock()) live->jobStarted(job);
        });
    };
    settings.onSilent = [queue = env_.mainQueue, pool = std::weak_ptr(env_.pool), job] {
        queue->post([pool, job] {
            if (const auto live = pool.lock()) live->jobSilent(job);
        });
    };
    settings.onGivenUp = [queue = env_.mainQueue, pool = std::weak_ptr(env_.pool), job,
                          id = placement.remote.id](Clock::TimePoint acceptedAt) {
        queue->post([pool, job, id, acceptedAt] {
            if (const auto live = pool.lock()) live->jobGivenUp(job, id, acceptedAt);
        });
    };
    // `done` doubles as `orphaned`: if the dispatcher goes away during the run, the outcome is
    // still delivered, with no reservation left to release.
    away<RemoteRunOutcome>(
        [client = std::move(client), chosenAdapter, placement, stop, report = std::move(report), settings,
         clock = env_.clock, sleeper = env_.sleeper]() mutable {
            // The settings take plain pointers; the closure's own shared pointers keep the clock
            // and sleeper alive until execute returns, even if the dispatcher goes first.
            settings.clock = clock.get();
            settings.sleeper = sleeper.get();
            RemoteJobRun run(client, *chosenAdapter, placement.job, *placement.manifest, placement.remote.name, report,
                             settings);
            return run.execute(stop);
        },
        [placement, done](RemoteDispatcher& self, RemoteRunOutcome outcome) {
            self.release(placement);
            done(std::move(outcome));
        },
        done);
}

}  // namespace velmarin
