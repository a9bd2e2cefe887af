#pragma once

// A pool of other computers with everything around it by hand: the main
// queue, the threads of network waits (run when the test says), the clock,
// the pauses of the poll loop and the service browser.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeWorker.h"
#include "remote/RemotePool.h"
#include "support/CancellationError.h"

namespace velmarin::testing {

// Threads that start only when the test runs them, one at a time, in order.
class ManualThreads {
public:
    RemotePool::ThreadStarter starter() {
        return [this](std::function<void()> closure) { pending_.push_back(std::move(closure)); };
    }
    bool runOne() {
        if (pending_.empty()) return false;
        auto closure = std::move(pending_.front());
        pending_.pop_front();
        closure();
        return true;
    }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    std::deque<std::function<void()>> pending_;
};

// Records each pause and returns at once; a stopped pause is a cancellation.
class PauseRecorder final : public Sleeper {
public:
    void sleep(Duration duration, std::stop_token token) override {
        pauses.push_back(duration);
        if (token.stop_requested()) throw CancellationError();
    }
    std::vector<Duration> pauses;
};

class FakeBrowser final : public ServiceBrowsing {
public:
    void start() override {
        if (!running) ++starts;
        running = true;
    }
    void stop() override {
        running = false;
        ++stops;
    }
    bool isDenied() const override { return denied; }
    bool isDaemonDown() const override { return daemonDown; }
    std::optional<std::string> lastError() const override { return error; }
    void setOnChange(std::function<void(const std::vector<DiscoveredService>&)> callback) override {
        onChange = std::move(callback);
    }
    HostAndPort resolve(const DnsServiceName& endpoint, std::chrono::seconds, std::stop_token) override {
        ++resolves;
        if (resolved) return *resolved;
        throw std::runtime_error("no answer for " + endpoint.name);
    }
    HostAndPort resolveByConnecting(const DnsServiceName& endpoint, std::chrono::seconds, std::stop_token) override {
        if (resolved) return *resolved;
        throw std::runtime_error("nothing reached " + endpoint.name);
    }

    void report(const std::vector<DiscoveredService>& services) { onChange(services); }

    bool running = false;
    int starts = 0;
    int stops = 0;
    int resolves = 0;  // from network threads, one at a time in these tests
    bool denied = false;
    bool daemonDown = false;
    std::optional<std::string> error;
    std::optional<HostAndPort> resolved;
    std::function<void(const std::vector<DiscoveredService>&)> onChange;
};

inline const Uuid localID = *Uuid::parse("0A0A0A0A-0000-4000-8000-000000000001");

struct PoolHarness {
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<PauseRecorder> pauses = std::make_shared<PauseRecorder>();
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    ManualThreads threads;
    std::string secret = workerSecret;
    bool refusing = false;  // the system refuses every connection
    int freeCalls = 0;

    std::shared_ptr<RemotePool> make() {
        RemotePool::Environment environment;
        environment.defaults = defaults;
        environment.localInstanceID = localID;
        environment.secret = [this] { return secret; };
        environment.browser = browser;
        environment.mainQueue = queue;
        environment.clock = clock;
        environment.sleeper = pauses;
        environment.startThread = threads.starter();
        environment.refusedConnection = [this](const std::exception_ptr&) { return refusing; };
        environment.log = log;
        auto pool = RemotePool::create(std::move(environment));
        pool->setOnFreeRemote([this] { ++freeCalls; });
        return pool;
    }

    // Runs posted work and waiting threads until nothing is left. Not for a
    // scanning pool, whose loop never runs out of work.
    void settle() {
        for (int turns = 0; turns < 1000; ++turns) {
            if (queue->runOne() || threads.runOne()) continue;
            return;
        }
        ADD_FAILURE() << "the pool never settled";
    }
};

inline DiscoveredService service(std::string name, std::optional<Uuid> id = std::nullopt) {
    DiscoveredService found;
    found.name = name;
    if (id) found.txt["id"] = id->text();
    found.endpoint = {std::move(name), "_velmarin._tcp", "local", 2};
    return found;
}

}  // namespace velmarin::testing
