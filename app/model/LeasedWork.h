#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "platform/BackgroundWork.h"
#include "store/PodcastLifetime.h"
#include "support/CancellationError.h"

namespace velmarin::app {

// Runs `operation` off the GUI thread inside a lease of the podcast and
// hands the outcome to `done` on the main thread: none when the lease was
// refused (the podcast is unknown or closing: nothing to tell anybody),
// otherwise the operation's value or its error. Closing the podcast stops the
// operation's token, and a value that comes back after that counts as a
// cancellation.
template <class R>
void runLeased(BackgroundWork& work, PodcastLifetime lifetime, const Uuid& podcast,
               std::function<R(std::stop_token)> operation, std::function<void(std::optional<WorkResult<R>>)> done) {
    struct Outcome {
        bool refused = false;
        std::optional<R> value;
    };
    work.run<Outcome>(
        [lifetime, podcast, operation = std::move(operation)](std::stop_token caller) mutable -> Outcome {
            std::shared_ptr<PodcastLifetime::Lease> lease;
            try {
                if (caller.stop_requested()) return Outcome{true, std::nullopt};
                lease = lifetime.acquire(podcast);
            } catch (...) {
                return Outcome{true, std::nullopt};
            }
            std::stop_source stop;
            lease->onCancel([stop]() mutable { stop.request_stop(); });
            std::stop_callback forward(caller, [&stop] { stop.request_stop(); });
            if (stop.stop_requested() || !lease->isCurrent()) throw CancellationError();
            Outcome outcome{false, operation(stop.get_token())};
            if (!lease->isCurrent()) throw CancellationError();
            lease->finish();
            return outcome;
        },
        [done = std::move(done)](WorkResult<Outcome> result) {
            if (result.error) return done(WorkResult<R>{std::nullopt, result.error});
            if (result.value->refused) return done(std::nullopt);
            done(WorkResult<R>{std::move(result.value->value), nullptr});
        });
}

}  // namespace velmarin::app
