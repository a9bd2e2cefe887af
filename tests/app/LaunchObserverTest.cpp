/*
 * Follows a request to end the program from LaunchObserver to its `terminate` signal. With a live
 * model set, the delegate hands the quit to a QuitTarget, which stops transcription and starts a
 * QuitSequence over the engine's shut-down, a sleeper for the time limit and a pumped main queue;
 * with no model it terminates at once. A fake engine, a recording sleeper and the pumped queue let
 * a test choose whether the engine or the limit comes first. The outcome is read from the number
 * of `terminate` signals and from the order of lines in one shared TraceLog.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QUrl>

#include "AppTestKit.h"
#include "model/AppModel.h"
#include "model/ModelQuit.h"
#include "model/QuitSequence.h"
#include "platform/LaunchObserver.h"
#include "platform/TerminationSignals.h"
#include "support/Clock.h"

namespace {

using namespace velmarin;
using namespace velmarin::app;
using velmarin::app::testing::application;
using velmarin::app::testing::ModelFolder;
using velmarin::app::testing::PumpedMainQueue;

// Trace lines from any thread, in the order written.
struct TraceLog {
    // Guards `lines`, because the sink may be called from a thread other than the test's.
    std::mutex mutex;
    std::vector<std::string> lines;
    // The returned function keeps a pointer to this log, so the log has to outlive everything that
    // was given the sink.
    LaunchObserver::Trace sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    // Keeps the "quit:" lines and the one delegate line that closes a quit, so other trace lines
    // can't upset the exact comparisons. The result is a copy made under the lock.
    std::vector<std::string> quitLines() {
        std::lock_guard lock(mutex);
        std::vector<std::string> quit;
        for (const auto& line : lines) {
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a prefix test.
            if (line.rfind("quit:", 0) == 0 || line == "delegate: willTerminate") quit.push_back(line);
        }
        return quit;
    }
};

// The speech engine: answers at once, or holds until its shut-down is stopped.
struct FakeEngine {
    // A plain bool that the shut-down function reads, so a test sets it before it requests the
    // quit.
    bool stuck = false;
    std::atomic<int> shutDowns{0};
    // The function refers back to this engine, which must therefore outlive any shut-down still
    // running.
    std::function<void(std::stop_token)> shutDown() {
        return [this](std::stop_token stop) {
            ++shutDowns;
            if (!stuck) return;
            std::mutex mutex;
            std::condition_variable_any woken;
            std::unique_lock lock(mutex);
            // The predicate is never true and nobody notifies, so only a stop request on the token
            // ends this wait. Without one the shut-down would block for good, which is the hang
            // the test needs.
            woken.wait(lock, stop, [] { return false; });
        };
    }
};

// The model's quit sequence over an engine the test drives: the model's own
// engine can't be made to hang.
class DrivenQuit final : public QuitTarget {
public:
    // The engine is held by reference and belongs to the fixture; the queue and the sleeper are
    // shared with it, so the test can steer both while the sequence uses them.
    DrivenQuit(FakeEngine& engine, std::shared_ptr<PumpedMainQueue> queue, std::shared_ptr<Sleeper> sleeper,
               LaunchObserver::Trace trace)
        : engine_(engine), queue_(std::move(queue)), sleeper_(std::move(sleeper)), trace_(std::move(trace)) {}

    // The trace line is written before the sequence is built, so it comes ahead of the sequence's
    // own lines. The QuitSequence is a temporary that is gone when this returns, while the reply
    // comes later, once the queue is pumped.
    void acceptQuit(std::function<void()> reply) override {
        trace_("quit: stopping transcription");
        ++transcriptionStops;
        QuitSequence{engine_.shutDown(), sleeper_, trace_, queue_, std::move(reply)}.start();
    }
    // Counts the quits that reached this target; a repeated request during a running sequence must
    // leave it at 1.
    int transcriptionStops = 0;

private:
    FakeEngine& engine_;
    std::shared_ptr<PumpedMainQueue> queue_;
    std::shared_ptr<Sleeper> sleeper_;
    LaunchObserver::Trace trace_;
};

// Member order matters here: `trace` and `engine` come before the quit target and the delegate
// that refer to them, so they are built first and destroyed last.
struct QuitFixture {
    TraceLog trace;
    FakeEngine engine;
    std::shared_ptr<PumpedMainQueue> queue = std::make_shared<PumpedMainQueue>();
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    QObject model;  // stands for the application model the delegate holds weakly
    std::shared_ptr<DrivenQuit> quitting = std::make_shared<DrivenQuit>(engine, queue, sleeper, trace.sink());
    // Refers into the object `quitting` owns, so `quitting` must not be pointed at another target.
    int& transcriptionStops = quitting->transcriptionStops;
    LaunchObserver delegate{trace.sink()};

    QuitFixture() {
        // The 20-second wait lasts until the engine's answer stops it.
        sleeper->setHolding(true);
    }
};

// With no model the answer alone decides: the reply is never called and nothing is queued. The
// later request emits `terminate` inside the call itself, as the count is 1 without any pumping.
TEST(QuitDecision, WithoutAModelTerminatesAtOnceWithoutQuitTraces) {
    QuitFixture fixture;
    bool replied = false;
    EXPECT_EQ(fixture.delegate.shouldTerminate([&] { replied = true; }), LaunchObserver::Answer::terminateNow);
    EXPECT_EQ(fixture.transcriptionStops, 0);
    EXPECT_EQ(fixture.engine.shutDowns, 0);
    EXPECT_FALSE(replied);
    EXPECT_EQ(fixture.queue->runAll(), 0u);
    EXPECT_TRUE(fixture.trace.quitLines().empty());

    int terminations = 0;
    QObject::connect(&fixture.delegate, &LaunchObserver::terminate, [&] { ++terminations; });
    fixture.delegate.requestTermination();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(fixture.trace.quitLines(), std::vector<std::string>{"delegate: willTerminate"});
}

// Two requests give one transcription stop, one engine shut-down and one `terminate`. The
// delegate's own line comes last because it is written only after the sequence has replied.
TEST(QuitDecision, WithAModelStopsTranscriptionAndRepliesOnceTheEngineIsFree) {
    QuitFixture fixture;
    fixture.delegate.setModel(&fixture.model, fixture.quitting);
    int terminations = 0;
    QObject::connect(&fixture.delegate, &LaunchObserver::terminate, [&] { ++terminations; });

    fixture.delegate.requestTermination();
    EXPECT_EQ(fixture.transcriptionStops, 1);
    EXPECT_EQ(terminations, 0) << "terminate later: the reply comes from the model's sequence";
    // A second Ctrl+Q while the sequence runs starts nothing new.
    fixture.delegate.requestTermination();
    EXPECT_EQ(fixture.transcriptionStops, 1);

    fixture.queue->runUntil([&] { return terminations > 0; });
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(fixture.engine.shutDowns, 1);
    const std::vector<std::string> expected{"quit: stopping transcription", "quit: freeing whisper",
                                            "quit: whisper freed", "quit: replying", "delegate: willTerminate"};
    EXPECT_EQ(fixture.trace.quitLines(), expected);
}

// The engine waits for a stop while the sleeper returns at once, so the limit wins the race. The
// "still busy" line then takes the place of "whisper freed", and the reply follows all the same.
TEST(QuitDecision, AStuckEngineStillGetsAReplyAtTheTwentySecondLimit) {
    QuitFixture fixture;
    fixture.engine.stuck = true;
    fixture.sleeper->setHolding(false);  // the 20 seconds pass at once
    fixture.delegate.setModel(&fixture.model, fixture.quitting);
    int terminations = 0;
    QObject::connect(&fixture.delegate, &LaunchObserver::terminate, [&] { ++terminations; });

    fixture.delegate.requestTermination();
    fixture.queue->runUntil([&] { return terminations > 0; });
    // One entry of 20 seconds shows that the limit is a single wait, not a row of shorter ones.
    EXPECT_EQ(fixture.sleeper->sleeps(), std::vector<Sleeper::Duration>{std::chrono::seconds{20}});
    const std::vector<std::string> expected{"quit: stopping transcription", "quit: freeing whisper",
                                            "quit: whisper still busy after 20.0 seconds", "quit: replying",
                                            "delegate: willTerminate"};
    EXPECT_EQ(fixture.trace.quitLines(), expected);
}

// The model's lifetime decides, not the target's: `quitting` is still alive after the inner block,
// yet it isn't asked, and the delegate answers as if no model had been set.
TEST(QuitDecision, TheModelIsHeldWeakly) {
    QuitFixture fixture;
    {
        QObject shortLived;
        fixture.delegate.setModel(&shortLived, fixture.quitting);
        EXPECT_TRUE(fixture.delegate.hasModel());
    }
    EXPECT_FALSE(fixture.delegate.hasModel());
    EXPECT_EQ(fixture.delegate.shouldTerminate([] {}), LaunchObserver::Answer::terminateNow);
    EXPECT_EQ(fixture.transcriptionStops, 0);
}

TEST(QuitDecision, SigtermAndSigintRunTheSameSequence) {
    application();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QuitFixture fixture;
        fixture.delegate.setModel(&fixture.model, fixture.quitting);
        // Has to exist before the signal is raised, because the default action of both SIGTERM and
        // SIGINT ends the process.
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &fixture.delegate,
                         &LaunchObserver::requestTermination);
        int terminations = 0;
        QObject::connect(&fixture.delegate, &LaunchObserver::terminate, [&] { ++terminations; });

        // The request arrives through Qt's event loop, so events are processed until the quit has
        // started; only then is there work for the main queue, which is pumped separately.
        ASSERT_EQ(std::raise(signal), 0);
        while (fixture.transcriptionStops == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        fixture.queue->runUntil([&] { return terminations > 0; });
        const std::vector<std::string> expected{"quit: stopping transcription", "quit: freeing whisper",
                                                "quit: whisper freed", "quit: replying", "delegate: willTerminate"};
        EXPECT_EQ(fixture.trace.quitLines(), expected);
    }
}

// The program's wiring: the delegate hands the quit to the application model
// itself, whose trace lines reach the same trace.
TEST(QuitDecision, TheApplicationModelRunsItsOwnSequence) {
    ModelFolder folder;
    TraceLog trace;
    auto services = folder.services();
    // The trace and the sleeper go in before the services are moved into the model. The holding
    // sleeper keeps the limit from passing, so the expected line is "whisper freed".
    services.trace = trace.sink();
    auto sleeper = std::make_shared<RecordingSleeper>();
    sleeper->setHolding(true);
    services.sleeper = sleeper;
    auto model = std::make_unique<AppModel>(std::move(services));
    LaunchObserver delegate(trace.sink());
    auto quitting = std::make_shared<ModelQuit>(*model);
    delegate.setModel(model.get(), quitting);
    int terminations = 0;
    QObject::connect(&delegate, &LaunchObserver::terminate, [&] { ++terminations; });

    delegate.requestTermination();
    delegate.requestTermination();
    folder.queue()->runUntil([&] { return terminations > 0; });
    EXPECT_EQ(terminations, 1);
    const std::vector<std::string> expected{"quit: stopping transcription", "quit: freeing whisper",
                                            "quit: whisper freed", "quit: replying", "delegate: willTerminate"};
    EXPECT_EQ(trace.quitLines(), expected);

    // A target whose model is gone answers at once.
    model.reset();
    // The reply has to come inside acceptQuit, with no queue pumped, so a quit can't wait for a
    // model that no longer exists.
    bool replied = false;
    quitting->acceptQuit([&] { replied = true; });
    EXPECT_TRUE(replied);
}

// Compares the complete list of lines, so an extra line fails too. Activation is traced on each
// call with the window count it was given, and the URLs are joined in the order passed.
TEST(LaunchObserverTrace, LaunchActivationAndOpenedUrls) {
    TraceLog trace;
    LaunchObserver delegate(trace.sink());
    delegate.willFinishLaunching();
    delegate.didFinishLaunching(1);
    delegate.openUrls({QStringLiteral("file:///home/a/Show.velmarin.zip"), QStringLiteral("https://example.com/feed")});
    delegate.didBecomeActive(2);
    delegate.didBecomeActive(3);
    const std::vector<std::string> expected{
        "delegate: willFinishLaunching", "delegate: didFinishLaunching, windows 1",
        "delegate: open urls [file:///home/a/Show.velmarin.zip, https://example.com/feed]",
        "delegate: didBecomeActive, windows 2", "delegate: didBecomeActive, windows 3"};
    EXPECT_EQ(trace.lines, expected);
}

}  // namespace
