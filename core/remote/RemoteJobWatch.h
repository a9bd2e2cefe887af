#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "remote/RemoteClient.h"
#include "support/Clock.h"

namespace velmarin {

// What the pool of other computers learns about a job away while its run
// polls for it: that the computer no longer runs the job (it answered idle,
// or for another job) or has gone from discovery. A run that then hears
// nothing from the computer takes its job back at once instead of waiting
// out the silence limit. A sign cuts the run's pause between polls short.
// It also tells where the pool finds the computer now, so the run asks there
// (a move cuts the pause and the request under way short), and whether the
// pool still lists it at all.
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

    // The pool found the computer at another address: the client that asks there.
    void follow(RemoteClient client);
    // Counts the moves told so far; the newest move's client.
    std::uint64_t moves() const;
    std::optional<RemoteClient> client() const;
    // Whether the pool lists the computer; true until told otherwise.
    void list(bool listed);
    bool listed() const;
    // Runs `request` with a token that is stopped by `stop` or by a move
    // after the first `seen` (at once when one was told already); throws what
    // the request throws.
    void during(std::uint64_t seen, std::stop_token stop, const std::function<void(std::stop_token)>& request);

private:
    mutable std::mutex mutex_;
    Sign sign_ = Sign::none;
    std::string name_;
    std::optional<RemoteClient> client_;
    std::uint64_t moves_ = 0;
    bool listed_ = true;
    std::stop_source* wake_ = nullptr;  // the pause under way
    std::stop_source* cut_ = nullptr;   // the request under way
};

}  // namespace velmarin
