/*
 * Tests two sleepers that share the same sleep call with a duration and a stop token.
 * SystemSleeper is checked against real time, while RecordingSleeper notes its waits, moves a
 * ManualClock and can hold callers until they are released or stopped. The threaded tests first
 * wait until a sleeper is held, so the stop or release that follows meets a wait already under
 * way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "support/CancellationError.h"
#include "support/Clock.h"

namespace velmarin {
namespace {

using namespace std::chrono_literals;

TEST(SystemSleeper, AStoppedTokenEndsEvenAnHourLongWaitWithCancellation) {
    SystemSleeper sleeper;
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(sleeper.sleep(1h, stopped.get_token()), CancellationError);
    // A zero wait would end at once anyway, so this shows that the stop wins over the duration.
    EXPECT_THROW(sleeper.sleep(0s, stopped.get_token()), CancellationError);

    // Stopped from another thread while (or just before) waiting.
    std::stop_source source;
    // Either order of stop and sleep may occur, and both must end in cancellation; the jthread
    // joins itself at the end of the scope.
    std::jthread stopper([&] { source.request_stop(); });
    EXPECT_THROW(sleeper.sleep(1h, source.get_token()), CancellationError);
}

TEST(SystemSleeper, NonPositiveAndTinyWaitsReturnNormally) {
    SystemSleeper sleeper;
    EXPECT_NO_THROW(sleeper.sleep(0s, {}));
    EXPECT_NO_THROW(sleeper.sleep(-5s, {}));
    EXPECT_NO_THROW(sleeper.sleep(1ns, {}));
}

TEST(RecordingSleeper, RecordsWaitsAndMovesTheManualClock) {
    ManualClock clock;
    const auto start = clock.now();
    RecordingSleeper sleeper(&clock);
    sleeper.sleep(5s, {});
    sleeper.sleep(250ms, {});
    EXPECT_EQ(sleeper.sleeps(), (std::vector<Sleeper::Duration>{5s, 250ms}));
    EXPECT_EQ(clock.now() - start, 5250ms);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(sleeper.sleep(1s, stopped.get_token()), CancellationError);
    EXPECT_EQ(clock.now() - start, 5250ms) << "a cancelled wait doesn't pass time";
}

TEST(RecordingSleeper, HeldWaitEndsOnReleaseOrWithCancellationOnStop) {
    RecordingSleeper sleeper;
    sleeper.setHolding(true);

    std::stop_source source;
    bool cancelled = false;
    std::jthread waiter([&] {
        try {
            sleeper.sleep(60s, source.get_token());
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    sleeper.waitUntilHeld(1);
    source.request_stop();
    // The flag is a plain bool, so the thread must be joined before it is read.
    waiter.join();
    EXPECT_TRUE(cancelled);

    // Atomic because it is read below while the second thread may still be running.
    std::atomic<bool> returned = false;
    std::jthread second([&] {
        // A default token can never be stopped, which leaves release() as the only way out.
        sleeper.sleep(60s, {});
        returned = true;
    });
    sleeper.waitUntilHeld(1);
    EXPECT_FALSE(returned);
    sleeper.release();
    second.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(sleeper.heldCount(), 0u);
}

TEST(RecordingSleeper, AReleaseLeavesAStoppedWaitCancelledEvenBeforeItWakes) {
    ManualClock clock;
    const auto start = clock.now();
    RecordingSleeper sleeper(&clock);
    sleeper.setHolding(true);

    std::stop_source stopped;
    std::stop_source kept;
    bool cancelled = false;
    std::jthread stoppedWait([&] {
        try {
            sleeper.sleep(60s, stopped.get_token());
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    sleeper.waitUntilHeld(1);
    std::jthread keptWait([&] { sleeper.sleep(60s, kept.get_token()); });
    sleeper.waitUntilHeld(2);

    // Stop callbacks run newest first, so this one runs before the held
    // wait's own and keeps it from hearing the stop until after release().
    std::latch stopping(1);
    std::latch released(1);
    // Registered only after the first wait is held, so that it is the newer callback and runs
    // first.
    std::stop_callback holdTheStop(stopped.get_token(), [&] {
        stopping.count_down();
        released.wait();
    });
    std::jthread stopper([&] { stopped.request_stop(); });
    // From here on the token already reads as stopped, though the held wait hasn't been told.
    stopping.wait();
    sleeper.release();
    // This must come before joining the stopper, which is blocked inside the callback until the
    // latch opens.
    released.count_down();
    stopper.join();
    stoppedWait.join();
    keptWait.join();

    EXPECT_TRUE(cancelled);
    EXPECT_EQ(clock.now() - start, 60s) << "only the released wait passes its time";
    EXPECT_EQ(sleeper.heldCount(), 0u);
}

TEST(RecordingSleeper, CallbackCanCancelTheWaitItSees) {
    RecordingSleeper sleeper;
    std::stop_source source;
    // The callback runs before the wait is decided, so a stop requested in it cancels that very
    // wait: 1s passes, 2s throws.
    sleeper.onSleep([&](Sleeper::Duration duration) {
        if (duration == 2s) source.request_stop();
    });
    EXPECT_NO_THROW(sleeper.sleep(1s, source.get_token()));
    EXPECT_THROW(sleeper.sleep(2s, source.get_token()), CancellationError);
}

}  // namespace
}  // namespace velmarin
