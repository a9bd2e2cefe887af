#pragma once

// Runs the network host's main-thread work on the test thread and its
// background work on real threads, and holds every wait until the test lets
// it go, so that a test can say "everything that can happen now has happened"
// without measuring time.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/MainQueue.h"

namespace velmarin::testing {

class HostHarness {
public:
    HostHarness() : core_(std::make_shared<Core>()) {}
    // Every held wait ends, and so does every wait begun from now on. Then
    // closures are run and threads joined until neither is left: a thread
    // being joined may still post a closure (a released wait's work), and a
    // closure nobody runs would keep what it holds, and through that this
    // queue, alive. What is posted after the last thread ended is dropped.
    ~HostHarness() {
        {
            std::lock_guard lock(core_->mutex);
            core_->closing = true;
            for (auto& wait : core_->waits) {
                if (!wait->released) --core_->parked;
                wait->released = true;
            }
            core_->changed.notify_all();
        }
        for (;;) {
            drain();
            std::vector<std::thread> threads;
            {
                std::lock_guard lock(core_->mutex);
                threads.swap(core_->threads);
                if (threads.empty() && core_->queue.pending.empty()) break;
            }
            for (auto& thread : threads) thread.join();
        }
        core_->queue.close();
    }

    std::shared_ptr<MainQueue> mainQueue() { return std::shared_ptr<MainQueue>(core_, &core_->queue); }
    std::shared_ptr<Sleeper> sleeper() { return std::shared_ptr<Sleeper>(core_, &core_->sleeper); }
    std::function<void(std::function<void()>)> runInBackground() {
        return [core = core_](std::function<void()> work) {
            std::lock_guard lock(core->mutex);
            ++core->running;
            core->threads.emplace_back([core, work = std::move(work)] {
                work();
                std::lock_guard lock(core->mutex);
                --core->running;
                core->changed.notify_all();
            });
        };
    }

    // Runs main-thread closures until none is queued and every background
    // thread has ended or waits in the sleeper.
    void settle() { run(nullptr); }

    // Runs main-thread closures until `done` holds (checked on this thread
    // between closures), waiting for posts from other threads (a job's).
    // False when a generous guard ran out first.
    bool settleUntil(const std::function<bool()>& done) { return run(done); }

    // The waits being held, oldest first.
    // Settle first to see every wait that can be begun by now.
    std::vector<Sleeper::Duration> waits() const {
        std::lock_guard lock(core_->mutex);
        std::vector<Sleeper::Duration> durations;
        for (const auto& wait : core_->waits) {
            if (wait->live()) durations.push_back(wait->duration);
        }
        return durations;
    }
    // Lets the oldest held wait of that length end, then settles. False when
    // none was held.
    bool elapse(Sleeper::Duration duration) {
        settle();
        {
            std::lock_guard lock(core_->mutex);
            bool found = false;
            for (auto& wait : core_->waits) {
                if (!wait->live() || wait->duration != duration) continue;
                wait->released = true;
                --core_->parked;
                found = true;
                break;
            }
            if (!found) return false;
            core_->changed.notify_all();
        }
        settle();
        return true;
    }

private:
    struct Wait {
        Sleeper::Duration duration;
        std::stop_token token;  // a stopped wait is on its way out
        bool released = false;
        bool live() const { return !released && !token.stop_requested(); }
    };

    struct Core;

    class Queue final : public MainQueue {
    public:
        explicit Queue(Core& core) : core_(core) {}
        void post(std::function<void()> closure) override {
            std::lock_guard lock(core_.mutex);
            if (closed_) return;
            pending.push_back(std::move(closure));
            core_.changed.notify_all();
        }
        // Drops what waits and what is posted from now on.
        void close() {
            std::deque<std::function<void()>> dropped;
            std::lock_guard lock(core_.mutex);
            closed_ = true;
            dropped.swap(pending);
        }
        std::deque<std::function<void()>> pending;

    private:
        Core& core_;
        bool closed_ = false;  // under the core's mutex
    };

    class HeldSleeper final : public Sleeper {
    public:
        explicit HeldSleeper(Core& core) : core_(core) {}
        void sleep(Duration duration, std::stop_token token) override {
            auto wait = std::make_shared<Wait>(Wait{duration, token});
            std::unique_lock lock(core_.mutex);
            if (core_.closing) return;
            core_.waits.push_back(wait);
            ++core_.parked;
            core_.changed.notify_all();
            core_.changed.wait(lock, token, [&] { return wait->released; });
            if (!wait->released) --core_.parked;
            std::erase(core_.waits, wait);
            core_.changed.notify_all();
            if (!wait->released) throw CancellationError();
        }

    private:
        Core& core_;
    };

    struct Core {
        std::mutex mutex;
        std::condition_variable_any changed;
        Queue queue{*this};
        HeldSleeper sleeper{*this};
        std::vector<std::shared_ptr<Wait>> waits;
        std::vector<std::thread> threads;
        int running = 0;
        int parked = 0;
        bool closing = false;  // the harness is being torn down
    };

    bool run(const std::function<bool()>& done) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::unique_lock lock(core_->mutex);
        for (;;) {
            if (!core_->queue.pending.empty()) {
                auto closure = std::move(core_->queue.pending.front());
                core_->queue.pending.pop_front();
                lock.unlock();
                closure();
                lock.lock();
                continue;
            }
            lock.unlock();
            if (done && done()) return true;
            lock.lock();
            if (!core_->queue.pending.empty()) continue;
            const bool quiet = core_->running == core_->parked;
            if (quiet && !done) return true;
            const bool woke = core_->changed.wait_until(lock, guard, [&] {
                return !core_->queue.pending.empty() || quiet != (core_->running == core_->parked);
            });
            if (!woke) {
                ADD_FAILURE() << "the host did not settle";
                return false;
            }
        }
    }

    void drain() {
        std::unique_lock lock(core_->mutex);
        while (!core_->queue.pending.empty()) {
            auto closure = std::move(core_->queue.pending.front());
            core_->queue.pending.pop_front();
            lock.unlock();
            closure();
            lock.lock();
        }
    }

    std::shared_ptr<Core> core_;
};

}  // namespace velmarin::testing
