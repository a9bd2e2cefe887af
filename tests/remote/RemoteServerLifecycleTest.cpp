#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ListeningSockets.h"
#include "ServerFixture.h"
#include "remote/RemoteTLSListener.h"
#include "support/CancellationError.h"

namespace velmarin::testing {
namespace {

using Point = RemoteServer::StartupPoint;

// Holds a start at one of its checkpoints until released or stopped, and
// counts every checkpoint reached.
class StartupGate {
public:
    explicit StartupGate(Point::Case holdAt) : holdAt_(holdAt) {}

    RemoteServer::StartupCheckpoint checkpoint() {
        return [this](const Point& point, std::stop_token stop) {
            std::unique_lock lock(mutex_);
            reached_.push_back(point);
            changed_.notify_all();
            if (point.point != holdAt_) return;
            changed_.wait(lock, stop, [&] { return released_; });
            if (!released_) throw CancellationError();
        };
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            for (const auto& point : reached_) {
                if (point.point == holdAt_) return true;
            }
            return false;
        });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<Point> reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }

private:
    Point::Case holdAt_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<Point> reached_;
    bool released_ = false;
};

TEST_F(RemoteServerTest, ServesOnceAndAnswersLaterStartsWithTheSamePort) {
    serve();
    EXPECT_NE(port, 0);
    EXPECT_EQ(server->port(), port);
    const auto backend = server->backendPort();
    ASSERT_TRUE(backend);
    EXPECT_NE(*backend, port);
    EXPECT_EQ(server->start(0), port);
    EXPECT_EQ(server->start(static_cast<std::uint16_t>(port + 1)), port);
    EXPECT_EQ(server->backendPort(), backend);
    EXPECT_EQ(send("GET", "/v1/hello", {}, {}).status, 200);

    server->stop();
    EXPECT_FALSE(server->port());
    EXPECT_FALSE(listensHere(port));
    EXPECT_FALSE(listensHere(*backend));
    server->stop();  // stopped already: returns at once

    // A stopped service starts again with new listeners.
    port = server->start(0);
    EXPECT_EQ(send("GET", "/v1/status").status, 200);
}

TEST_F(RemoteServerTest, TwoConcurrentStartsMakeOneServiceOnOnePort) {
    StartupGate gate(Point::Case::routesReady);
    makeServer({.startupCheckpoint = gate.checkpoint()});
    auto first = std::async(std::launch::async, [&] { return server->start(0); });
    gate.waitUntilHeld();
    auto second = std::async(std::launch::async, [&] { return server->start(0); });
    gate.release();
    const auto port1 = first.get();
    const auto port2 = second.get();
    EXPECT_EQ(port1, port2);
    const auto reached = gate.reached();
    ASSERT_EQ(reached.size(), 2u);
    EXPECT_EQ(reached[1], (Point{Point::Case::listenerReady, port1}));
}

TEST_F(RemoteServerTest, AStopDuringAStartCancelsItAndLeavesNoListener) {
    for (const auto holdAt : {Point::Case::routesReady, Point::Case::listenerReady}) {
        StartupGate gate(holdAt);
        makeServer({.startupCheckpoint = gate.checkpoint()});
        auto starting = std::async(std::launch::async, [&] { return server->start(0); });
        gate.waitUntilHeld();
        server->stop();
        EXPECT_THROW(starting.get(), CancellationError);
        EXPECT_FALSE(server->port());
        EXPECT_FALSE(server->backendPort());
        const auto reached = gate.reached();
        if (holdAt == Point::Case::listenerReady) {
            EXPECT_FALSE(listensHere(reached.back().port));
        }
        EXPECT_EQ(node->submit(transcribeManifest()).outcome, RemoteSubmitOutcome::Case::refused);
    }
}

TEST_F(RemoteServerTest, ACancelledCallerLeavesNothingRunningButAJoinedOneDoesNot) {
    StartupGate gate(Point::Case::listenerReady);
    makeServer({.startupCheckpoint = gate.checkpoint()});
    std::stop_source caller;
    auto starting = std::async(std::launch::async, [&] { return server->start(0, caller.get_token()); });
    gate.waitUntilHeld();
    const auto tlsPort = gate.reached().back().port;
    caller.request_stop();
    EXPECT_THROW(starting.get(), CancellationError);
    EXPECT_FALSE(server->port());
    EXPECT_FALSE(listensHere(tlsPort));

    std::stop_source already;
    already.request_stop();
    EXPECT_THROW(server->start(0, already.get_token()), CancellationError);
    EXPECT_FALSE(server->port());
}

TEST_F(RemoteServerTest, AStartDuringAStopFailsAndOneAfterItWorks) {
    driven->ignoreStop = true;
    serve();
    startRunning(*node, transcribeManifest());
    auto stopping = std::async(std::launch::async, [&] { server->stop(); });
    driven->waitForStop();  // the stop now waits for the job to end
    EXPECT_THROW(server->start(0), CancellationError);
    auto secondStop = std::async(std::launch::async, [&] { server->stop(); });
    driven->release();
    stopping.get();
    secondStop.get();
    EXPECT_EQ(log.waitForEnd().state, RemoteJobState::failed);

    port = server->start(0);
    EXPECT_EQ(send("GET", "/v1/status").status, 200);
}

TEST_F(RemoteServerTest, ATakenPreferredPortGivesOneTheSystemChooses) {
    RemoteTLSListener other;
    const auto taken = other.start(serverIdentity(), 0, tlspeers::unusedPort());
    makeServer();
    port = server->start(taken);
    EXPECT_NE(port, taken);
    EXPECT_NE(port, 0);
    EXPECT_EQ(send("GET", "/v1/hello", {}, {}).status, 200);
}

TEST_F(RemoteServerTest, WithoutASecretNothingEverListens) {
    for (const auto& read : {SecretRead::missing(), SecretRead::value(""), SecretRead::unavailable(-25308)}) {
        credentials->replace(read);
        StartupGate gate(Point::Case::listenerReady);
        makeServer({.startupCheckpoint = gate.checkpoint()});
        try {
            server->start(0);
            ADD_FAILURE() << "started without a secret";
        } catch (const KeychainSecretError& error) {
            EXPECT_EQ(error.errorCase(), read.isUnavailable() ? KeychainSecretError::Case::unavailable
                                                              : KeychainSecretError::Case::missing);
        }
        EXPECT_TRUE(gate.reached().empty());
        EXPECT_FALSE(server->port());
    }
}

TEST_F(RemoteServerTest, ASecretRemovedWhileStartingFailsTheStart) {
    StartupGate gate(Point::Case::listenerReady);
    makeServer({.startupCheckpoint = gate.checkpoint()});
    auto starting = std::async(std::launch::async, [&] { return server->start(0); });
    gate.waitUntilHeld();
    const auto tlsPort = gate.reached().back().port;
    credentials->replace(SecretRead::missing());
    gate.release();
    EXPECT_THROW(starting.get(), KeychainSecretError);
    EXPECT_FALSE(server->port());
    EXPECT_FALSE(listensHere(tlsPort));
}

}  // namespace
}  // namespace velmarin::testing
