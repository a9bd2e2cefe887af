#pragma once

#include <mutex>
#include <stop_token>
#include <string>

#include "support/Clock.h"

namespace velmarin {

// What the pool of other computers learns about a job away while its run
// polls for it: that the computer no longer runs the job (it answered idle,
// or for another job) or has gone from discovery. A run that then hears
// nothing from the computer takes its job back at once instead of waiting
// out the silence limit. A sign cuts the run's pause between polls short.
//
// Threads: any. The pool tells on the main thread; the run reads and pauses
// on its own.
class RemoteJobWatch {
public:
    enum class Sign { none, notRunningIt, gone };

    // Keeps the first sign until clear(); wakes a pause under way.
    void tell(Sign sign);
    Sign sign() const;
    // The job answered there: what was told before no longer counts.
    void clear();
    // Sleeps `duration` on `sleeper`, returning early once a sign is told (at
    // once when one already is). Throws CancellationError when `stop` is
    // stopped.
    void pause(Sleeper& sleeper, Sleeper::Duration duration, std::stop_token stop);
    // The computer's name as the pool knows it now, so what the run says of
    // it follows a rename there; empty until the pool tells one.
    void rename(std::string name);
    std::string name() const;

private:
    mutable std::mutex mutex_;
    Sign sign_ = Sign::none;
    std::string name_;
    std::stop_source* wake_ = nullptr;  // the pause under way
};

}  // namespace velmarin
