/*
 * Tracks each piece of work as a flight, from begin() on the main thread through a worker to
 * land() back on the main thread. The shared set of flights and the shutdown flag are guarded by a
 * mutex because workers read them too, while the per-key maps have no lock and rely on main-thread
 * use. callOnMain() goes the other way, letting a worker block until the main queue has run
 * something for it.
 */
#include "platform/BackgroundWork.h"

#include <QThreadPool>

#include "support/CancellationError.h"

namespace velmarin::app {

// Leases and turns of podcasts may wait a while: more threads than cores keep
// a few waiting writes from holding up reads.
class BackgroundWork::Pool {
public:
    Pool() {
        pool.setMaxThreadCount(16);
        pool.setObjectName(QStringLiteral("vm-work"));
    }
    ~Pool() { pool.waitForDone(); }
    QThreadPool pool;
};

BackgroundWork::BackgroundWork(std::shared_ptr<MainQueue> queue, Starter start)
    : queue_(std::move(queue)), start_(std::move(start)), shared_(std::make_shared<Shared>()) {
    // start() uses pool_ whenever start_ is empty, so exactly one of the two must be usable.
    if (!start_) pool_ = std::make_unique<Pool>();
}

BackgroundWork::~BackgroundWork() {
    // Stopping comes before waiting: a worker blocked in callOnMain() needs its token stopped,
    // since this thread can't serve the main queue while it waits for the pool.
    shutDown();
    pool_.reset();  // waits for the pool's threads
}

void BackgroundWork::start(std::function<void()> closure) {
    if (start_) {
        start_(std::move(closure));
    } else {
        pool_->pool.start(std::move(closure));
    }
}

std::shared_ptr<BackgroundWork::Flight> BackgroundWork::begin(const std::optional<std::string>& key) {
    auto flight = std::make_shared<Flight>();
    flight->key = key;
    {
        // The flag check and the insert share one lock, so shutDown() either sees this flight and
        // stops it or makes begin() return null.
        std::scoped_lock lock(shared_->mutex);
        if (shared_->shutDown) return nullptr;
        shared_->flights.insert(flight);
    }
    if (key) {
        // Two requests for one key get generations 1 and 2, and the second stops the first. When
        // the first lands, current_ holds the second, so its result is dropped and the newer entry
        // stays.
        flight->generation = ++generations_[*key];
        if (const auto older = current_.find(*key); older != current_.end()) older->second->stop.request_stop();
        current_[*key] = flight;
    }
    return flight;
}

bool BackgroundWork::land(const std::shared_ptr<Flight>& flight) {
    {
        std::scoped_lock lock(shared_->mutex);
        shared_->flights.erase(flight);
    }
    if (!flight->key) return true;
    const auto found = current_.find(*flight->key);
    if (found == current_.end() || found->second != flight) return false;
    current_.erase(found);
    return generations_[*flight->key] == flight->generation;
}

void BackgroundWork::forget(const std::string& key) {
    // Forgetting raises the count as well: one request followed by one forget() leaves
    // generation() at 2.
    ++generations_[key];
    if (const auto found = current_.find(key); found != current_.end()) {
        found->second->stop.request_stop();
        current_.erase(found);
    }
}

std::uint64_t BackgroundWork::generation(const std::string& key) const {
    const auto found = generations_.find(key);
    return found == generations_.end() ? 0 : found->second;
}

void BackgroundWork::callOnMain(const std::function<void()>& body, std::stop_token stop) {
    // Every flight's token is stopped on shutDown(), so a waiting hop ends then.
    callOnMain(*queue_, body, std::move(stop));
}

void BackgroundWork::callOnMain(MainQueue& queue, const std::function<void()>& body, std::stop_token stop) {
    enum class Stage { waiting, running, done, abandoned };
    struct Hop {
        std::mutex mutex;
        std::condition_variable_any changed;
        Stage stage = Stage::waiting;
        std::exception_ptr error;
    };
    auto hop = std::make_shared<Hop>();
    queue.post([hop, &body] {
        {
            std::scoped_lock lock(hop->mutex);
            if (hop->stage == Stage::abandoned) return;  // `body` may be gone with its caller
            hop->stage = Stage::running;
        }
        std::exception_ptr error;
        try {
            // The body runs without the lock held, so a stopped caller can wake meanwhile and see
            // that the stage is running.
            body();
        } catch (...) {
            error = std::current_exception();
        }
        std::scoped_lock lock(hop->mutex);
        hop->error = error;
        hop->stage = Stage::done;
        hop->changed.notify_all();
    });
    std::unique_lock lock(hop->mutex);
    // This wait ends on completion or on a stop. Only a hop still waiting can be abandoned; once
    // running, the body uses references into the caller's frame, so the second wait ignores the
    // stop token.
    hop->changed.wait(lock, stop, [&] { return hop->stage == Stage::done; });
    if (hop->stage == Stage::waiting) {
        hop->stage = Stage::abandoned;
        throw CancellationError();
    }
    hop->changed.wait(lock, [&] { return hop->stage == Stage::done; });
    if (hop->error) std::rethrow_exception(hop->error);
}

void BackgroundWork::shutDown() {
    std::set<std::shared_ptr<Flight>> flights;
    {
        std::scoped_lock lock(shared_->mutex);
        shared_->shutDown = true;
        // Stop callbacks run inside request_stop(), so the flights are copied and stopped after
        // the mutex is released.
        flights = shared_->flights;
    }
    for (const auto& flight : flights) flight->stop.request_stop();
}

bool BackgroundWork::isShutDown() const {
    std::scoped_lock lock(shared_->mutex);
    return shared_->shutDown;
}

}  // namespace velmarin::app
