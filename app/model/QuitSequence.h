#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "support/Clock.h"
#include "support/MainQueue.h"

namespace velmarin::app {

// The orderly end of the application: the speech-to-text engine is shut down
// on a thread of its own, racing a time limit, and the reply (which lets the
// application end) runs on the main queue once either has won. The sequence
// holds only the engine's shut-down, the reply and what it reports to; never
// the model.
struct QuitSequence {
    static constexpr std::chrono::seconds limit{20};

    // Shuts the engine down; returns early, leaving it loaded, when the token stops.
    std::function<void(std::stop_token)> shutDownEngine;
    std::shared_ptr<Sleeper> sleeper;
    std::function<void(const std::string&)> trace;  // may be empty
    std::shared_ptr<MainQueue> mainQueue;
    std::function<void()> reply;

    // Returns at once; the reply runs exactly once, on the main queue.
    void start() &&;
};

}  // namespace velmarin::app
