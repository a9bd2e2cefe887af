/*
 * Ends the application without letting a busy engine hold up the decision past the limit. A
 * detached thread owns the whole sequence and starts two racers, engine and timer, which share a
 * one-time answer under a mutex. Once it is decided both are stopped and joined, and then the
 * reply is posted.
 */
#include "model/QuitSequence.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "rules/ModelOperationRules.h"

namespace velmarin::app {

void QuitSequence::start() && {
    std::thread([sequence = std::move(*this)]() mutable {
        const auto trace = [&](const std::string& line) {
            if (sequence.trace) sequence.trace(line);
        };
        trace("quit: freeing whisper");

        // Two racers; the first answer decides, then both are stopped and
        // waited for. A missing answer counts as "still busy".
        struct Race {
            std::mutex mutex;
            std::condition_variable decided;
            std::optional<bool> freed;
            void answer(bool value) {
                {
                    std::scoped_lock lock(mutex);
                    // The first answer sticks. An engine done after 3 seconds sets true, and the
                    // false sent by the stopped timer changes nothing.
                    if (!freed) freed = value;
                }
                decided.notify_all();
            }
        } race;
        std::jthread engine([&](std::stop_token stop) {
            try {
                sequence.shutDownEngine(stop);
                // Returning because of the stop doesn't count as freed; that case and an exception
                // both fall through to false.
                if (!stop.stop_requested()) race.answer(true);
            } catch (...) {}
            race.answer(false);
        });
        std::jthread timer([&](std::stop_token stop) {
            try {
                sequence.sleeper->sleep(limit, stop);
            } catch (...) {}
            race.answer(false);
        });
        bool freed = false;
        {
            std::unique_lock lock(race.mutex);
            race.decided.wait(lock, [&] { return race.freed.has_value(); });
            freed = *race.freed;
        }
        engine.request_stop();
        timer.request_stop();
        // Both threads use race by reference, so they must end before it goes out of scope.
        engine.join();
        timer.join();

        trace(freed ? std::string("quit: whisper freed") : OperationRules::stillBusyLine(limit));
        auto trace_ = sequence.trace;
        sequence.mainQueue->post([trace_, reply = std::move(sequence.reply)] {
            if (trace_) trace_("quit: replying");
            reply();
        });
    }).detach();
}

}  // namespace velmarin::app
