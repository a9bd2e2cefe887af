#pragma once

// Helpers for the application-layer tests: one Qt application per process, a
// main queue the test drains while it waits for a condition, and a thread
// starter that holds work until the test runs it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include <QGuiApplication>

#include "support/MainQueue.h"

namespace velmarin::app::testing {

// Created on first use and kept for the whole test run.
QGuiApplication& application();

class PumpedMainQueue final : public MainQueue {
public:
    void post(std::function<void()> closure) override;
    // Runs closures (those posted meanwhile included) until none is waiting.
    std::size_t runAll();
    // Runs closures as they come until `done` holds; blocks while none waits.
    void runUntil(const std::function<bool()>& done);

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> pending_;
};

// Work started through it waits until the test runs it, on the test's thread.
class HeldWork {
public:
    std::function<void(std::function<void()>)> starter();
    std::size_t waiting() const;
    // Runs the oldest held closure; false when none is held.
    bool runOne();

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> held_;
};

}  // namespace velmarin::app::testing
