/*
 * Keeps a table of sessions, one per registered podcast, behind one mutex shared by leases,
 * handles and copies of PodcastLifetime. Work takes a lease, which adds a token to its session;
 * finish() removes the token, and the last removal wakes the drains. A random generation tells a
 * session from a later one for the same podcast, so old handles and leases don't act on the new
 * one. Removing a podcast takes close(), drain() and forget(), in that order. Cancel handlers are
 * copied under the mutex and called after it is released.
 */
#include "store/PodcastLifetime.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "store/LibraryError.h"

namespace velmarin {

struct PodcastLifetime::Registry : std::enable_shared_from_this<Registry> {
    // Each drain() has its own flag, held by shared pointer because finish() takes it off the
    // session's list before the drain wakes.
    struct DrainWaiter {
        bool resumed = false;
    };

    struct Session {
        Uuid generation;
        std::shared_ptr<PodcastMutationOwner> mutations;
        bool closing = false;
        // Live leases by token, in the order they were handed out; the value
        // is the cancel handler, empty until one is set.
        std::map<std::uint64_t, std::function<void()>> operations;
        std::vector<std::shared_ptr<DrainWaiter>> waiters;
    };

    mutable std::mutex mutex;
    std::condition_variable drained;
    std::unordered_map<Uuid, Session> sessions;
    std::uint64_t nextToken = 1;

    Session* find(const Uuid& podcast) {
        const auto found = sessions.find(podcast);
        return found == sessions.end() ? nullptr : &found->second;
    }

    std::shared_ptr<Lease> acquire(const Uuid& podcast, const std::optional<Uuid>& generation) {
        std::lock_guard lock(mutex);
        Session* session = find(podcast);
        // No generation means whichever session is current; a given one must match, so a handle
        // from before a forget() and a new registration is refused.
        if (!session || (generation && *generation != session->generation)) throw LibraryError::unknownPodcast();
        if (session->closing) throw CancellationError();
        const auto token = nextToken++;
        session->operations.emplace(token, nullptr);
        return std::shared_ptr<Lease>(new Lease(shared_from_this(), podcast, session->generation, token));
    }

    bool isCurrent(const Lease& lease) {
        std::lock_guard lock(mutex);
        const Session* session = find(lease.podcast_);
        return session && session->generation == lease.generation_ && !session->closing &&
               session->operations.contains(lease.token_);
    }

    void onCancel(const Lease& lease, std::function<void()> handler) {
        // Stays true when the session or the token is gone, so a late handler still runs. Because
        // closing is read under the same lock that stores the handler, a concurrent close() either
        // copies the handler or is seen here, and the cancel isn't missed.
        bool callNow = true;
        {
            std::lock_guard lock(mutex);
            Session* session = find(lease.podcast_);
            if (session && session->generation == lease.generation_) {
                const auto operation = session->operations.find(lease.token_);
                if (operation != session->operations.end()) {
                    operation->second = handler;
                    callNow = session->closing;
                }
            }
        }
        if (callNow && handler) handler();
    }

    void finish(const Lease& lease) {
        std::vector<std::shared_ptr<DrainWaiter>> woken;
        {
            std::lock_guard lock(mutex);
            Session* session = find(lease.podcast_);
            if (!session || session->generation != lease.generation_) return;
            // A second finish() erases nothing and stops here, as does one that leaves other
            // leases live. With two leases out, the first finish returns here and the second goes
            // on to wake the drains.
            if (session->operations.erase(lease.token_) == 0 || !session->operations.empty()) return;
            woken.swap(session->waiters);
            for (const auto& waiter : woken) waiter->resumed = true;
        }
        if (!woken.empty()) drained.notify_all();
    }
};

PodcastLifetime::PodcastLifetime() : registry_(std::make_shared<Registry>()) {}

void PodcastLifetime::registerPodcast(const Uuid& podcast) {
    auto generation = Uuid::random();
    auto owner = std::make_shared<PodcastMutationOwner>();
    std::lock_guard lock(registry_->mutex);
    // try_emplace leaves an existing session alone, so registering twice doesn't invalidate leases
    // already handed out.
    registry_->sessions.try_emplace(podcast, Registry::Session{generation, std::move(owner)});
}

PodcastLifetime::Access PodcastLifetime::access(const Uuid& podcast) const {
    std::lock_guard lock(registry_->mutex);
    const Registry::Session* session = registry_->find(podcast);
    return Access(registry_, podcast, session ? std::optional<Uuid>(session->generation) : std::nullopt);
}

bool PodcastLifetime::isOpen(const Uuid& podcast) const {
    std::lock_guard lock(registry_->mutex);
    const Registry::Session* session = registry_->find(podcast);
    return session && !session->closing;
}

std::shared_ptr<PodcastLifetime::Lease> PodcastLifetime::acquire(const Uuid& podcast) {
    return registry_->acquire(podcast, std::nullopt);
}

void PodcastLifetime::close(const Uuid& podcast) {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(registry_->mutex);
        Registry::Session* session = registry_->find(podcast);
        if (!session) return;
        session->closing = true;
        for (const auto& [token, handler] : session->operations) {
            if (handler) handlers.push_back(handler);
        }
    }
    // A handler may call back into its lease, for example finish(), which locks the same mutex;
    // calling it under the lock would deadlock.
    for (const auto& handler : handlers) handler();
}

void PodcastLifetime::drain(const Uuid& podcast) {
    std::unique_lock lock(registry_->mutex);
    Registry::Session* session = registry_->find(podcast);
    if (!session || session->operations.empty()) return;
    auto waiter = std::make_shared<Registry::DrainWaiter>();
    session->waiters.push_back(waiter);
    // Waits on the flag, not for an empty session: before this thread wakes, a new lease may
    // arrive or forget() may erase the session. For the same reason the session pointer mustn't be
    // used after the wait.
    registry_->drained.wait(lock, [&] { return waiter->resumed; });
}

void PodcastLifetime::forget(const Uuid& podcast) {
    std::lock_guard lock(registry_->mutex);
    const Registry::Session* session = registry_->find(podcast);
    if (!session) return;
    if (!session->operations.empty()) {
        throw std::logic_error("A podcast's session was forgotten while work on it was still running");
    }
    registry_->sessions.erase(podcast);
}

// mutate() calls this from inside its leased run, so a lost or closing session is reported as
// cancellation rather than as an unknown podcast.
std::shared_ptr<PodcastMutationOwner> PodcastLifetime::ownerForWrite(const Uuid& podcast) const {
    std::lock_guard lock(registry_->mutex);
    const Registry::Session* session = registry_->find(podcast);
    if (!session || session->closing) throw CancellationError();
    return session->mutations;
}

bool PodcastLifetime::Lease::isCurrent() const { return registry_->isCurrent(*this); }

void PodcastLifetime::Lease::onCancel(std::function<void()> handler) { registry_->onCancel(*this, std::move(handler)); }

void PodcastLifetime::Lease::finish() { registry_->finish(*this); }

std::shared_ptr<PodcastLifetime::Lease> PodcastLifetime::Access::acquire() const {
    // Registry::acquire() takes an empty generation to mean any session, so a handle made without
    // one must be refused here.
    if (!generation_) throw LibraryError::unknownPodcast();
    return registry_->acquire(podcast_, generation_);
}

std::optional<Uuid> PodcastLifetime::Access::revision() const {
    if (!generation_) return std::nullopt;
    std::lock_guard lock(registry_->mutex);
    const Registry::Session* session = registry_->find(podcast_);
    if (!session || session->generation != *generation_) return std::nullopt;
    // Registry lock before the owner's revision lock, never the reverse.
    return session->mutations->revision();
}

}  // namespace velmarin
