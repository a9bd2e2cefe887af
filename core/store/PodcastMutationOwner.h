#pragma once

#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "support/CancellationError.h"
#include "support/SerialGate.h"
#include "support/Uuid.h"

namespace velmarin {

namespace detail {

// Podcast operations may take the stop token of the work they run in, or nothing.
template <class Operation>
decltype(auto) invokePodcastOperation(Operation& operation, std::stop_token token) {
    if constexpr (std::is_invocable_v<Operation&, std::stop_token>) {
        return operation(std::move(token));
    } else {
        return operation();
    }
}

template <class Operation>
using PodcastOperationResult =
    std::decay_t<decltype(invokePodcastOperation(std::declval<Operation&>(), std::stop_token{}))>;

}  // namespace detail

// Admits one write to a podcast's files at a time, first come first served, and
// keeps a revision that changes just before and just after every write, so a
// reader that sees the same revision before and after reading knows no write
// started or ended in between. Safe to use from any thread.
class PodcastMutationOwner {
public:
    PodcastMutationOwner();
    PodcastMutationOwner(const PodcastMutationOwner&) = delete;
    PodcastMutationOwner& operator=(const PodcastMutationOwner&) = delete;

    // Compared only for equality; carries no order.
    Uuid revision() const;
    // Writes queued for their turn; for diagnostics and tests.
    std::size_t waitingWrites() const { return gate_.waitingCount(); }

    // Waits for this podcast's write turn, then runs the operation on the
    // calling thread and returns its value or rethrows its error. Throws
    // CancellationError, without running the operation, when the token is
    // stopped before the turn came or by the time it came.
    template <class Operation>
    auto run(std::stop_token token, Operation&& operation) -> detail::PodcastOperationResult<Operation> {
        gate_.acquire(token);
        // Every way out renews the revision and only then passes the turn on.
        struct Turn {
            PodcastMutationOwner& owner;
            ~Turn() {
                owner.renewRevision();
                owner.gate_.release();
            }
        } turn{*this};
        if (token.stop_requested()) throw CancellationError();
        renewRevision();
        return detail::invokePodcastOperation(operation, std::move(token));
    }

private:
    void renewRevision() noexcept;

    SerialGate gate_;
    mutable std::mutex revisionMutex_;
    Uuid revision_;
};

}  // namespace velmarin
