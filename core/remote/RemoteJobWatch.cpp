#include "remote/RemoteJobWatch.h"

#include "support/CancellationError.h"

namespace velmarin {

void RemoteJobWatch::tell(Sign sign) {
    std::lock_guard lock(mutex_);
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

void RemoteJobWatch::pause(Sleeper& sleeper, Sleeper::Duration duration, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    std::stop_source wake;
    {
        std::lock_guard lock(mutex_);
        if (sign_ != Sign::none) return;
        wake_ = &wake;
    }
    struct Forget {
        RemoteJobWatch& watch;
        ~Forget() {
            std::lock_guard lock(watch.mutex_);
            watch.wake_ = nullptr;
        }
    } forget{*this};
    std::stop_callback onStop(stop, [&wake] { wake.request_stop(); });
    try {
        sleeper.sleep(duration, wake.get_token());
    } catch (const CancellationError&) {
        // Woken by a sign, or stopped: only the second is the caller's concern.
    }
    if (stop.stop_requested()) throw CancellationError();
}

}  // namespace velmarin
