#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "platform/LaunchObserver.h"
#include "support/Clock.h"
#include "support/MainQueue.h"

namespace velmarin::app {

class AppModel;

// The model's quit sequence as the delegate drives it: on a thread of its
// own, shut the speech-to-text engine down or give up after `limit`,
// whichever comes first, then reply on the main queue.
//
// Stand-in until the model offers its own quit sequence (AppModel::acceptQuit);
// the delegate only needs the QuitTarget interface, so swapping it touches
// main.cpp alone.
class QuitWithinLimit final : public QuitTarget {
public:
    using ShutDown = std::function<void(std::stop_token)>;

    QuitWithinLimit(std::function<void()> stopTranscription, ShutDown shutDown, std::shared_ptr<MainQueue> queue,
                    std::shared_ptr<Sleeper> sleeper, LaunchObserver::Trace trace,
                    std::chrono::seconds limit = std::chrono::seconds{20});
    // The application model's transcription pipeline and engine.
    static std::shared_ptr<QuitWithinLimit> forModel(AppModel& model, std::shared_ptr<MainQueue> queue,
                                                     LaunchObserver::Trace trace);

    // Traces "quit: stopping transcription", stops it, then prepareToQuit.
    void acceptQuit(std::function<void()> reply) override;
    void prepareToQuit(std::function<void()> reply);

private:
    std::function<void()> stopTranscription_;
    ShutDown shutDown_;
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<Sleeper> sleeper_;
    LaunchObserver::Trace trace_;
    std::chrono::seconds limit_;
};

}  // namespace velmarin::app
