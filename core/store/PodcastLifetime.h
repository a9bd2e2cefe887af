#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "store/PodcastMutationOwner.h"
#include "support/CancellationError.h"
#include "support/Uuid.h"

namespace velmarin {

// The registry under which all work on a podcast runs. Each open podcast has a
// session; work holds a lease of it while it runs; close() refuses new leases
// and cancels running work, drain() waits for the last lease, forget() removes
// the session. Copies share one registry. Safe to use from any thread; no
// handler, operation or wake-up ever runs under the registry's lock.
//
// Failures: an unknown podcast, or a handle of an earlier session, throws
// LibraryError::unknownPodcast(); a closing podcast or a stopped caller throws
// CancellationError.
// Threads: any thread.
class PodcastLifetime {
    struct Registry;

public:
    class Lease;
    class Access;

    PodcastLifetime();

    // Opens a session with a new generation and mutation owner. An existing
    // session, open or closing, is kept exactly as it is.
    void registerPodcast(const Uuid& podcast);
    // A handle on the podcast's current session (none when it has none).
    Access access(const Uuid& podcast) const;
    // True when the podcast has a session that isn't closing.
    bool isOpen(const Uuid& podcast) const;
    // One live operation on the podcast; it ends with finish() or when the
    // last reference goes.
    std::shared_ptr<Lease> acquire(const Uuid& podcast);

    // Runs the operation as leased work on the calling thread and returns its
    // value. The operation may take a std::stop_token, which is stopped when
    // the podcast closes or the caller's token is stopped. A value that comes
    // back after either happened is dropped for CancellationError; errors of
    // the operation pass through unchanged. The lease ends on every way out.
    template <class Operation>
    auto run(const Uuid& podcast, std::stop_token caller, Operation&& operation)
        -> detail::PodcastOperationResult<Operation>;

    // run() plus a turn at the podcast's mutation owner: writes to one podcast
    // never overlap. Refused with CancellationError when the session vanished
    // or began closing before the write started.
    template <class Operation>
    auto mutate(const Uuid& podcast, std::stop_token caller, Operation&& operation)
        -> detail::PodcastOperationResult<Operation>;

    // Marks the session closing and calls every stored cancel handler, on the
    // calling thread. Calling it again calls them again.
    void close(const Uuid& podcast);
    // Blocks until the session has no live lease (at once when it has none or
    // doesn't exist). Doesn't close: work started meanwhile is waited for too.
    void drain(const Uuid& podcast);
    // Removes the session. Throws std::logic_error, leaving it in place, when
    // a lease is still live: callers close and drain first.
    void forget(const Uuid& podcast);

private:
    std::shared_ptr<PodcastMutationOwner> ownerForWrite(const Uuid& podcast) const;

    std::shared_ptr<Registry> registry_;
};

class PodcastLifetime::Lease {
public:
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { finish(); }

    // The session it was taken from still exists, isn't closing, and this
    // lease hasn't finished.
    bool isCurrent() const;
    // Stores the handler (replacing an earlier one) for close(). Calls it at
    // once, before returning, when the lease has finished, its session is gone
    // or replaced, or the session is already closing.
    void onCancel(std::function<void()> handler);
    // Ends the operation and wakes drains when it was the last. Idempotent.
    void finish();

    const Uuid& podcast() const { return podcast_; }
    const Uuid& generation() const { return generation_; }

private:
    friend struct PodcastLifetime::Registry;
    Lease(std::shared_ptr<Registry> registry, Uuid podcast, Uuid generation, std::uint64_t token)
        : registry_(std::move(registry)), podcast_(podcast), generation_(generation), token_(token) {}

    std::shared_ptr<Registry> registry_;
    Uuid podcast_;
    Uuid generation_;
    std::uint64_t token_;
};

// A handle on one podcast as it was when made; copied freely. Stores and
// indexes keep one so their work never starts on a later session.
class PodcastLifetime::Access {
public:
    const Uuid& podcast() const { return podcast_; }
    // None when the podcast had no session when the access was made.
    const std::optional<Uuid>& generation() const { return generation_; }

    // A lease of that same session.
    std::shared_ptr<Lease> acquire() const;
    // The session's current write revision; none once the session is gone or replaced.
    std::optional<Uuid> revision() const;

private:
    friend class PodcastLifetime;
    Access(std::shared_ptr<Registry> registry, Uuid podcast, std::optional<Uuid> generation)
        : registry_(std::move(registry)), podcast_(podcast), generation_(generation) {}

    std::shared_ptr<Registry> registry_;
    Uuid podcast_;
    std::optional<Uuid> generation_;
};

template <class Operation>
auto PodcastLifetime::run(const Uuid& podcast, std::stop_token caller, Operation&& operation)
    -> detail::PodcastOperationResult<Operation> {
    if (caller.stop_requested()) throw CancellationError();
    const auto lease = acquire(podcast);
    struct Finish {
        Lease& lease;
        ~Finish() { lease.finish(); }
    } finish{*lease};

    std::stop_source work;
    lease->onCancel([work]() mutable { work.request_stop(); });
    std::stop_callback forwardCallerStop(caller, [&work] { work.request_stop(); });
    if (work.stop_requested() || !lease->isCurrent()) throw CancellationError();

    using Result = detail::PodcastOperationResult<Operation>;
    if constexpr (std::is_void_v<Result>) {
        detail::invokePodcastOperation(operation, work.get_token());
        if (caller.stop_requested() || !lease->isCurrent()) throw CancellationError();
    } else {
        Result value = detail::invokePodcastOperation(operation, work.get_token());
        if (caller.stop_requested() || !lease->isCurrent()) throw CancellationError();
        return value;
    }
}

template <class Operation>
auto PodcastLifetime::mutate(const Uuid& podcast, std::stop_token caller, Operation&& operation)
    -> detail::PodcastOperationResult<Operation> {
    return run(podcast, std::move(caller), [this, &podcast, &operation](std::stop_token token) {
        const auto owner = ownerForWrite(podcast);
        return owner->run(std::move(token), operation);
    });
}

}  // namespace velmarin
