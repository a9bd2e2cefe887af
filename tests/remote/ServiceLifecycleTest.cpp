#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "remote/ServiceLifecycle.h"
#include "support/CancellationError.h"
#include "support/MainQueue.h"

namespace velmarin {
namespace {

using Lifecycle = ServiceLifecycle<std::string, int>;
using Phase = ServicePhase;

// Holds every create and destroy until the test finishes it, so the order of
// events is the test's to choose.
class LifecycleTest : public ::testing::Test {
protected:
    struct PendingCreate {
        std::string configuration;
        Uuid generation;
        std::stop_token stop;
        std::function<void(Lifecycle::Created)> done;
    };

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::deque<PendingCreate> creates;
    std::deque<std::pair<int, std::function<void()>>> destroys;
    std::vector<std::string> events;  // "create A", "destroy 1"
    std::vector<Phase> phases;
    int nextSession = 1;
    std::shared_ptr<Lifecycle> lifecycle = Lifecycle::make(
        queue,
        [this](const std::string& configuration, const Uuid& generation, std::stop_token stop, auto done) {
            events.push_back("create " + configuration);
            creates.push_back({configuration, generation, stop, std::move(done)});
        },
        [this](const int& session, std::function<void()> done) {
            events.push_back("destroy " + std::to_string(session));
            destroys.emplace_back(session, std::move(done));
        });

    void SetUp() override {
        lifecycle->setOnChange([this](Phase phase) { phases.push_back(phase); });
    }

    void run() { queue->runAll(); }
    // Ends the oldest pending create with a new session.
    int created() {
        auto pending = std::move(creates.front());
        creates.pop_front();
        const int session = nextSession++;
        pending.done({session, nullptr});
        run();
        return session;
    }
    void failed(std::exception_ptr error) {
        auto pending = std::move(creates.front());
        creates.pop_front();
        pending.done({std::nullopt, std::move(error)});
        run();
    }
    void destroyed() {
        auto done = std::move(destroys.front().second);
        destroys.pop_front();
        done();
        run();
    }
    void serve(const std::string& configuration) {
        lifecycle->requestStart(configuration);
        run();
        created();
        ASSERT_EQ(lifecycle->phase(), Phase::serving);
        phases.clear();
        events.clear();
    }
};

TEST_F(LifecycleTest, AFreshStopAssignsStoppedTwice) {
    const auto task = lifecycle->requestStop();
    run();
    EXPECT_EQ(phases, (std::vector{Phase::stopped, Phase::stopped}));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(lifecycle->requestStop(), task) << "a second stop is coalesced";
    run();
    EXPECT_EQ(phases.size(), 2u);
}

TEST_F(LifecycleTest, AFreshStartGoesStartingStartingServing) {
    int notified = 0;
    lifecycle->setObserver([&] { ++notified; });
    const auto task = lifecycle->requestStart("A");
    EXPECT_EQ(phases, std::vector{Phase::starting});
    run();
    EXPECT_EQ(phases, (std::vector{Phase::starting, Phase::starting}));
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].configuration, "A");
    EXPECT_FALSE(lifecycle->isCurrent(creates[0].generation)) << "not current while starting";
    const Uuid generation = creates[0].generation;
    EXPECT_FALSE(task->isFinished());

    const int session = created();
    EXPECT_EQ(phases, (std::vector{Phase::starting, Phase::starting, Phase::serving}));
    EXPECT_EQ(lifecycle->service(), session);
    EXPECT_EQ(lifecycle->configuration(), "A");
    EXPECT_TRUE(lifecycle->isCurrent(generation));
    EXPECT_FALSE(lifecycle->isCurrent(Uuid::random()));
    EXPECT_TRUE(task->isFinished());
    EXPECT_GE(notified, 3) << "phase, service and configuration were published";
}

TEST_F(LifecycleTest, RequestsForWhatIsAlreadyWantedAreCoalesced) {
    const auto first = lifecycle->requestStart("A");
    EXPECT_EQ(lifecycle->requestStart("A"), first);
    run();
    created();
    EXPECT_EQ(events, std::vector<std::string>{"create A"});

    phases.clear();
    EXPECT_EQ(lifecycle->requestStart("A"), first) << "the ended task is handed back";
    run();
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(lifecycle->phase(), Phase::serving);
}

TEST_F(LifecycleTest, ARestartDestroysBeforeItCreates) {
    serve("A");
    lifecycle->requestStart("B");
    EXPECT_EQ(phases, std::vector{Phase::stopping});
    run();
    EXPECT_EQ(events, std::vector<std::string>{"destroy 1"});
    EXPECT_EQ(lifecycle->service(), 1) << "held until its destroy ends";
    destroyed();
    EXPECT_EQ(events, (std::vector<std::string>{"destroy 1", "create B"}));
    EXPECT_EQ(lifecycle->configuration(), std::nullopt) << "absent between the two";
    EXPECT_EQ(lifecycle->service(), std::nullopt);
    created();
    EXPECT_EQ(phases, (std::vector{Phase::stopping, Phase::starting, Phase::serving}));
    EXPECT_EQ(lifecycle->configuration(), "B");
    EXPECT_EQ(lifecycle->service(), 2);
}

TEST_F(LifecycleTest, AStopWhileCreatingDestroysTheLateService) {
    lifecycle->requestStart("A");
    run();
    const Uuid generation = creates[0].generation;
    const auto stop = creates[0].stop;
    lifecycle->requestStop();
    EXPECT_EQ(lifecycle->phase(), Phase::stopping);
    EXPECT_TRUE(stop.stop_requested()) << "the superseded create may give up";

    created();  // the late service
    EXPECT_EQ(events, (std::vector<std::string>{"create A", "destroy 1"}));
    EXPECT_EQ(lifecycle->service(), std::nullopt) << "never adopted";
    EXPECT_EQ(lifecycle->phase(), Phase::stopping);
    destroyed();
    EXPECT_EQ(lifecycle->phase(), Phase::stopped);
    EXPECT_EQ(lifecycle->lastError(), std::nullopt);
    EXPECT_FALSE(lifecycle->isCurrent(generation));
}

TEST_F(LifecycleTest, ASupersededFailureIsNotShown) {
    lifecycle->requestStart("A");
    run();
    lifecycle->requestStop();
    failed(std::make_exception_ptr(std::runtime_error("port taken")));
    EXPECT_EQ(lifecycle->phase(), Phase::stopped);
    EXPECT_EQ(lifecycle->lastError(), std::nullopt);
}

TEST_F(LifecycleTest, AFailedStartSetsTheErrorAndARetryClearsIt) {
    lifecycle->requestStart("A");
    run();
    failed(std::make_exception_ptr(std::runtime_error("The port is taken.")));
    EXPECT_EQ(lifecycle->phase(), Phase::stopped);
    EXPECT_EQ(lifecycle->lastError(), "The port is taken.");
    EXPECT_EQ(lifecycle->service(), std::nullopt);

    phases.clear();
    lifecycle->requestStart("A");
    EXPECT_EQ(lifecycle->lastError(), std::nullopt) << "cleared when the retry is accepted";
    EXPECT_EQ(phases, std::vector{Phase::stopping}) << "an earlier task exists";
    run();
    EXPECT_EQ(creates.size(), 1u) << "tried again";
    created();
    EXPECT_EQ(lifecycle->phase(), Phase::serving);
}

TEST_F(LifecycleTest, ACancelledCreateLeavesNoError) {
    lifecycle->requestStart("A");
    run();
    failed(std::make_exception_ptr(CancellationError()));
    EXPECT_EQ(lifecycle->phase(), Phase::stopped);
    EXPECT_EQ(lifecycle->lastError(), std::nullopt);
}

TEST_F(LifecycleTest, RequestsDuringAStopChainAfterIt) {
    serve("A");
    lifecycle->requestStop();
    run();
    lifecycle->requestStart("B");
    run();
    EXPECT_TRUE(creates.empty()) << "no create while the destroy runs";
    destroyed();
    EXPECT_EQ(events, (std::vector<std::string>{"destroy 1", "create B"}));
    created();
    EXPECT_EQ(phases, (std::vector{Phase::stopping, Phase::stopping, Phase::starting, Phase::serving}));

    phases.clear();
    lifecycle->requestStart("C");
    run();
    lifecycle->requestStop();
    run();
    destroyed();
    EXPECT_TRUE(creates.empty()) << "the restart towards C was overtaken by the stop";
    EXPECT_EQ(phases, (std::vector{Phase::stopping, Phase::stopping, Phase::stopped}));
}

TEST_F(LifecycleTest, AStartAfterAStopGoesThroughStopping) {
    lifecycle->requestStop();
    run();
    phases.clear();
    lifecycle->requestStart("A");
    run();
    created();
    EXPECT_EQ(phases, (std::vector{Phase::stopping, Phase::starting, Phase::serving}));
}

TEST_F(LifecycleTest, ARestartWhileStartingCancelsTheOldCreate) {
    lifecycle->requestStart("A");
    run();
    const auto oldStop = creates[0].stop;
    lifecycle->requestStart("B");
    EXPECT_TRUE(oldStop.stop_requested());
    failed(std::make_exception_ptr(CancellationError()));
    EXPECT_EQ(events, (std::vector<std::string>{"create A", "create B"}));
    created();
    EXPECT_EQ(lifecycle->configuration(), "B");
    EXPECT_EQ(lifecycle->lastError(), std::nullopt);
}

// The blocking forms run on a worker thread while this thread is the main one.
class BlockingLifecycleTest : public LifecycleTest {
protected:
    // Runs the main queue until `done` is true; posted work wakes nothing, so
    // this polls the queue without sleeping for any set time.
    void pumpUntil(const std::atomic<bool>& done) {
        while (!done) {
            if (!queue->runOne()) std::this_thread::yield();
        }
        run();
    }
};

TEST_F(BlockingLifecycleTest, StartWaitsForTheOutcome) {
    std::atomic<bool> done = false;
    std::thread caller([&] {
        lifecycle->start("A", {});
        done = true;
    });
    while (creates.empty()) {
        if (!queue->runOne()) std::this_thread::yield();
    }
    EXPECT_FALSE(done);
    created();
    pumpUntil(done);
    caller.join();
    EXPECT_EQ(lifecycle->phase(), Phase::serving);
}

TEST_F(BlockingLifecycleTest, AStartCancelledBeforehandDoesNothing) {
    std::stop_source source;
    source.request_stop();
    lifecycle->start("A", source.get_token());
    EXPECT_EQ(queue->pendingCount(), 0u);
    EXPECT_TRUE(phases.empty());
}

TEST_F(BlockingLifecycleTest, ACallerCancelledWhileWaitingStopsTheService) {
    std::stop_source source;
    std::atomic<bool> done = false;
    std::thread caller([&] {
        lifecycle->start("A", source.get_token());
        done = true;
    });
    while (creates.empty()) {
        if (!queue->runOne()) std::this_thread::yield();
    }
    source.request_stop();
    // The caller may still be registering its stop callback.
    while (queue->pendingCount() == 0) std::this_thread::yield();
    run();  // the stop request
    EXPECT_EQ(lifecycle->phase(), Phase::stopping);
    created();
    destroyed();
    pumpUntil(done);
    caller.join();
    EXPECT_EQ(lifecycle->phase(), Phase::stopped);
}

}  // namespace
}  // namespace velmarin
