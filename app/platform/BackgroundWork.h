#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/MainQueue.h"

namespace velmarin::app {

// What came back from work run off the GUI thread: a value or the error it threw.
template <class R>
struct WorkResult {
    std::optional<R> value;
    std::exception_ptr error;

    bool succeeded() const { return value.has_value(); }
    // The value, or the error rethrown.
    R take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

// The one way the GUI thread gets store, file, network and model work done:
// the work runs on a thread of the helper's pool, its result comes back
// through the main queue. Keyed work hands its result back only while it is
// still current: a newer request under the same key (or forget()) stops the
// older work and drops whatever it still answers, so a late result is never
// applied to something else. After shutDown() nothing is handed back.
//
// Threads: the constructor, request(), run(), forget(), generation() and
// shutDown() are called on the main thread; `done` runs there too. The work
// runs on a pool thread with a stop token that is stopped on shutDown() and,
// for keyed work, when its request goes stale.
class BackgroundWork {
public:
    using Starter = std::function<void(std::function<void()>)>;

    // `start` runs a closure on some other thread; empty uses a pool of the
    // helper's own, waited for when the helper goes.
    explicit BackgroundWork(std::shared_ptr<MainQueue> queue, Starter start = {});
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    MainQueue& queue() const { return *queue_; }
    std::shared_ptr<MainQueue> sharedQueue() const { return queue_; }

    // Always handed back, unless the helper shut down first.
    template <class R>
    void run(std::function<R(std::stop_token)> work, std::function<void(WorkResult<R>)> done) {
        launch<R>(std::nullopt, std::move(work), std::move(done));
    }

    // Handed back only when no newer request for `key` came and forget(key)
    // wasn't called meanwhile.
    template <class R>
    void request(const std::string& key, std::function<R(std::stop_token)> work,
                 std::function<void(WorkResult<R>)> done) {
        launch<R>(key, std::move(work), std::move(done));
    }

    // Makes the key's running work stale.
    void forget(const std::string& key);
    // How many requests the key has had; 0 for a key never asked.
    std::uint64_t generation(const std::string& key) const;

    // From a worker thread: runs `body` on the main queue and waits for it.
    // Throws CancellationError without running it when `stop` is stopped (or
    // the helper shuts down) before it started; a body that started is waited
    // for. The body's exceptions are rethrown here.
    void callOnMain(const std::function<void()>& body, std::stop_token stop);
    // The same through any main queue, for threads the helper didn't start.
    static void callOnMain(MainQueue& queue, const std::function<void()>& body, std::stop_token stop);

    // Stops every running work and drops every result still to come. Idempotent.
    void shutDown();
    bool isShutDown() const;

private:
    struct Flight;
    struct Shared;

    template <class R>
    void launch(std::optional<std::string> key, std::function<R(std::stop_token)> work,
                std::function<void(WorkResult<R>)> done);

    std::shared_ptr<Flight> begin(const std::optional<std::string>& key);
    // Main thread: whether the flight's result may be applied; ends the flight.
    bool land(const std::shared_ptr<Flight>& flight);
    void start(std::function<void()> closure);

    std::shared_ptr<MainQueue> queue_;
    Starter start_;
    std::shared_ptr<Shared> shared_;
    std::unordered_map<std::string, std::uint64_t> generations_;        // main thread
    std::unordered_map<std::string, std::shared_ptr<Flight>> current_;  // main thread
    class Pool;
    std::unique_ptr<Pool> pool_;
};

struct BackgroundWork::Flight {
    std::optional<std::string> key;
    std::uint64_t generation = 0;
    std::stop_source stop;
};

struct BackgroundWork::Shared {
    mutable std::mutex mutex;
    bool shutDown = false;
    std::set<std::shared_ptr<Flight>> flights;
};

template <class R>
void BackgroundWork::launch(std::optional<std::string> key, std::function<R(std::stop_token)> work,
                            std::function<void(WorkResult<R>)> done) {
    auto flight = begin(key);
    if (!flight) return;
    start([flight, shared = shared_, queue = queue_, work = std::move(work), done = std::move(done),
           owner = this]() mutable {
        WorkResult<R> result;
        try {
            result.value.emplace(work(flight->stop.get_token()));
        } catch (...) {
            result.error = std::current_exception();
        }
        {
            std::scoped_lock lock(shared->mutex);
            if (shared->shutDown) return;
        }
        // `owner` is alive while it isn't shut down: its destructor shuts
        // down on the main thread before anything it owns goes.
        queue->post([flight, shared, owner, done = std::move(done), result = std::move(result)]() mutable {
            {
                std::scoped_lock lock(shared->mutex);
                if (shared->shutDown) return;
            }
            if (!owner->land(flight)) return;
            done(std::move(result));
        });
    });
}

}  // namespace velmarin::app
