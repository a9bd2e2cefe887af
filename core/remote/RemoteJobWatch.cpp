/*
 * Carries news from the pool to the thread of a run, all under one mutex. A pause or request under
 * way registers a pointer to a stop source on its own stack; a sign stops the pause, a move stops
 * both. News told before the wait is found by a check made under the same lock as the
 * registration.
 */
#include "remote/RemoteJobWatch.h"

#include "support/CancellationError.h"

namespace velmarin {

namespace {

// Forgets the wait under way once it is over.
struct Registered {
    // Has to be declared after the stop source it points to: it is then destroyed first, and
    // clears the slot while the source still exists.
    std::mutex& mutex;
    std::stop_source*& slot;
    ~Registered() {
        std::lock_guard lock(mutex);
        slot = nullptr;
    }
};

}  // namespace

void RemoteJobWatch::tell(Sign sign) {
    std::lock_guard lock(mutex_);
    // A later sign does not replace the first, but it still wakes the pause.
    if (sign_ == Sign::none) sign_ = sign;
    if (wake_) wake_->request_stop();
}

RemoteJobWatch::Sign RemoteJobWatch::sign() const {
    std::lock_guard lock(mutex_);
    return sign_;
}

void RemoteJobWatch::clear() {
    std::lock_guard lock(mutex_);
    sign_ = Sign::none;
}

void RemoteJobWatch::rename(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::string RemoteJobWatch::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void RemoteJobWatch::follow(RemoteClient client) {
    std::lock_guard lock(mutex_);
    client_ = std::move(client);
    ++moves_;
    if (wake_) wake_->request_stop();
    if (cut_) cut_->request_stop();
}

std::uint64_t RemoteJobWatch::moves() const {
    std::lock_guard lock(mutex_);
    return moves_;
}

std::optional<RemoteClient> RemoteJobWatch::client() const {
    std::lock_guard lock(mutex_);
    return client_;
}

void RemoteJobWatch::list(bool listed) {
    std::lock_guard lock(mutex_);
    listed_ = listed;
}

bool RemoteJobWatch::listed() const {
    std::lock_guard lock(mutex_);
    return listed_;
}

void RemoteJobWatch::during(std::uint64_t seen, std::stop_token stop,
                            const std::function<void(std::stop_token)>& request) {
    std::stop_source cut;
    {
        std::lock_guard lock(mutex_);
        cut_ = &cut;
        // Catches a move told after the caller read moves(): with 2 seen and 3 counted, the
        // request starts with a token already stopped.
        if (moves_ != seen) cut.request_stop();
    }
    const Registered forget{mutex_, cut_};
    std::stop_callback onStop(stop, [&cut] { cut.request_stop(); });
    request(cut.get_token());
}

void RemoteJobWatch::pause(Sleeper& sleeper, Sleeper::Duration duration, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    std::stop_source wake;
    {
        std::lock_guard lock(mutex_);
        // Returns before anything is registered, so there is nothing to forget.
        if (sign_ != Sign::none) return;
        wake_ = &wake;
    }
    const Registered forget{mutex_, wake_};
    std::stop_callback onStop(stop, [&wake] { wake.request_stop(); });
    try {
        sleeper.sleep(duration, wake.get_token());
    } catch (const CancellationError&) {
        // Woken by a sign, or stopped: only the second is the caller's concern.
    }
    // Tested again because the sleeper may also return normally although the stop was requested.
    if (stop.stop_requested()) throw CancellationError();
}

}  // namespace velmarin
