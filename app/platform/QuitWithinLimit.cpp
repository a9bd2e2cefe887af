/*
 * Runs the quit sequence off the calling thread: one thread shuts the engine down, another sleeps
 * for the limit, and a third waits for whichever answers first, then posts the reply to the main
 * queue. The two racing threads meet in a shared First, which keeps only the first answer.
 * acceptQuit() stops transcription on the caller's thread before this begins.
 */
#include "platform/QuitWithinLimit.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "model/AppModel.h"

namespace velmarin::app {

QuitWithinLimit::QuitWithinLimit(std::function<void()> stopTranscription, ShutDown shutDown,
                                 std::shared_ptr<MainQueue> queue, std::shared_ptr<Sleeper> sleeper,
                                 LaunchObserver::Trace trace, std::chrono::seconds limit)
    : stopTranscription_(std::move(stopTranscription)), shutDown_(std::move(shutDown)), queue_(std::move(queue)),
      sleeper_(std::move(sleeper)), trace_(std::move(trace)), limit_(limit) {
    // An empty trace becomes one that does nothing, so later calls need no check.
    if (!trace_) trace_ = [](const std::string&) {};
}

std::shared_ptr<QuitWithinLimit> QuitWithinLimit::forModel(AppModel& model, std::shared_ptr<MainQueue> queue,
                                                           LaunchObserver::Trace trace) {
    // Reads as null once the model is destroyed, and the stop is then skipped.
    QPointer<AppModel> weak(&model);
    WhisperTranscriber* engine = &model.transcriber();
    return std::make_shared<QuitWithinLimit>(
        [weak] {
            if (weak) weak->pipelines().transcriptions().stop();
        },
        [engine](std::stop_token stop) { engine->shutDown(stop); }, std::move(queue), std::make_shared<SystemSleeper>(),
        std::move(trace));
}

void QuitWithinLimit::acceptQuit(std::function<void()> reply) {
    trace_("quit: stopping transcription");
    stopTranscription_();
    prepareToQuit(std::move(reply));
}

void QuitWithinLimit::prepareToQuit(std::function<void()> reply) {
    // The thread is detached and may outlive this object, so it takes copies of the members and
    // never uses this.
    std::thread([shutDown = shutDown_, queue = queue_, sleeper = sleeper_, trace = trace_, limit = limit_,
                 reply = std::move(reply)]() mutable {
        trace("quit: freeing whisper");
        struct First {
            std::mutex mutex;
            std::condition_variable answered;
            std::optional<bool> freed;
            void answer(bool value) {
                std::lock_guard lock(mutex);
                if (!freed) freed = value;
                answered.notify_all();
            }
        };
        // Shared, because an engine thread that is still busy may answer long after the waiting
        // thread has ended.
        auto first = std::make_shared<First>();
        std::stop_source stop;
        // Not joined: an engine that ignores the stop must not hold the reply back.
        std::thread([shutDown, first, token = stop.get_token()] {
            try {
                shutDown(token);
                first->answer(!token.stop_requested());
            } catch (...) {
                first->answer(false);
            }
        }).detach();
        // Borrowing sleeper by reference works because this thread is joined before the variable
        // goes away.
        std::jthread deadline([&sleeper, first, limit, token = stop.get_token()] {
            try {
                sleeper->sleep(limit, token);
                first->answer(false);
            } catch (...) {
                // Cancelled: the engine answered first.
            }
        });
        bool freed = false;
        {
            std::unique_lock lock(first->mutex);
            first->answered.wait(lock, [&] { return first->freed.has_value(); });
            freed = *first->freed;
        }
        // Ends whichever side is still running. If the engine is done after 3 of 20 seconds, this
        // cuts the sleep short, so the join does not wait out the other 17; if the limit came
        // first, it asks the engine to stop.
        stop.request_stop();
        deadline.join();
        trace(freed ? std::string("quit: whisper freed")
                    : "quit: whisper still busy after " + std::to_string(limit.count()) + ".0 seconds");
        queue->post([trace, reply = std::move(reply)] {
            trace("quit: replying");
            reply();
        });
    }).detach();
}

}  // namespace velmarin::app
