/*
 * Drives a RemoteDispatcher through placing, running and releasing jobs, with the clock, the main
 * queue and the dispatcher's threads in the test's hands. A test puts a computer into the pool,
 * calls place, then hands the placement to run or release; answers come through callbacks, so
 * queue and threads must be worked before a result is read. The dispatcher counts reservations and
 * the pool keeps its own outstanding jobs, and the tests check that the two agree however a job
 * ends. Later tests add a fake worker so that a run gets as far as sending requests. The last one
 * also needs a real thread, because its run has to stand still midway while the test changes what
 * the pool knows.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "DispatchFakes.h"
#include "FakeWorker.h"
#include "PoolHarness.h"
#include "PoolPeers.h"
#include "RemoteFixtures.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RemoteJSON.h"
#include "remote/RemoteServer.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

using namespace velmarin::testing;
using namespace std::chrono_literals;

// Fixed rather than random, because the stable job id checked below is a literal worked out from
// this very text.
const Uuid podcastID = *Uuid::parse("0B1E2C3D-4E5F-4061-8273-94A5B6C7D8E9");

// Builds a pool entry that can be given jobs: the status names no job, and the three kinds are
// both accepted by the computer and allowed to be sent to it. The entry's id is the text form of
// the same Uuid that instanceID and the status carry, which is why tests look it up by id.text().
RemoteInstance freeComputer(const Uuid& id, std::string name) {
    RemoteInstance entry;
    entry.id = id.text();
    // Copied here, since the same string is moved into the status further down.
    entry.name = name;
    entry.instanceID = id;
    entry.host = "127.0.0.1";
    entry.port = 47871;
    RemoteStatus status;
    status.instanceID = id;
    status.name = std::move(name);
    status.appVersion = "1.13.2";
    status.protocolVersion = 2;
    status.capabilities.accepts = {RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze};
    // The one model on offer. PlacementTable asks for another file name to get a job this computer
    // cannot take.
    status.capabilities.whisperModels = {"ggml-base.bin"};
    entry.status = status;
    entry.sends = {RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze};
    // Has to agree with the certificate stored for this id in the pool's defaults;
    // OneWorkerDispatch replaces both with its worker's own.
    entry.pairingFingerprint = fingerprint;
    return entry;
}

// A dispatcher over a pool with the computers the test adds, its adapter
// calls made inline and their answers delivered when the queue is run.
struct DispatchHarness {
    // The defaults are filled before the pool is made, so sending is on and both computers count
    // as paired from its first moment. Neither computer is in the pool yet; a test adds them with
    // update.
    DispatchHarness() {
        pools.defaults->set("remoteDispatchEnabled", true);
        pools.defaults->set("remotePairedCertificatesV2",
                            nlohmann::json{{studioID.text(), fingerprint}, {laptopID.text(), fingerprint}});
        pool = pools.make();
        adapter->makeManifest = [](const PipelineJob& job) {
            RemoteJobManifest manifest = transcribeManifest({"audio.mp3"});
            // Derived from the job instead of taken from the fixture, so placing the same job
            // twice gives the same manifest id and different keys give different ones.
            manifest.id = RemoteJobManifest::stableID(job.podcastID, job.key, RemoteJobKind::transcribe);
            return manifest;
        };
        RemoteDispatcher::Environment environment;
        environment.pool = pool;
        environment.mainQueue = pools.queue;
        environment.clock = pools.clock;
        environment.startThread = threads.starter();
        // Transcribe is the one kind with an adapter. Tests use diarize when they need a kind the
        // dispatcher cannot handle.
        dispatcher = RemoteDispatcher::create(environment, {{RemoteJobKind::transcribe, adapter}});
        // Reads the member at the time of the call, so a test can change controllerName after
        // construction. It captures this, so the harness has to stay where it was built.
        dispatcher->setControllerName([this] { return controllerName; });
    }

    // Turns the callback into a return value: asks, works queue and threads until idle, then reads
    // what arrived. An empty result means that the job was not placed.
    std::optional<RemotePlacement> place(const PipelineJob& job, PipelineKind kind = PipelineKind::transcribe,
                                         std::stop_token stop = {}) {
        // Two levels, because two things can be missing: the outer one is empty until the callback
        // comes, the inner one is empty when the answer is that no computer takes the job.
        std::optional<std::optional<RemotePlacement>> answer;
        dispatcher->place(job, kind, stop, [&](std::optional<RemotePlacement> placement) { answer = placement; });
        settle();
        EXPECT_TRUE(answer) << "place never answered";
        return answer ? *answer : std::nullopt;
    }

    // Runs posted work and the dispatcher's waiting threads until none is left.
    void settle() {
        // Posted work goes first; a waiting thread is run only when the queue is empty, and what
        // it posts is then picked up by the next round. The pool's own threads, pools.threads, are
        // not run here.
        while (pools.queue->runOne() || threads.runOne()) {}
    }

    // Members go in reverse order, so the harness lets go of the dispatcher before the adapter,
    // the pool, the hand-run threads and the queue and clock they use.
    PoolHarness pools;
    ManualThreads threads;
    std::shared_ptr<RemotePool> pool;
    std::shared_ptr<ScriptedAdapter> adapter = std::make_shared<ScriptedAdapter>();
    std::shared_ptr<RemoteDispatcher> dispatcher;
    std::optional<std::string> controllerName = "Desk";
};

// Jobs made here differ in their key alone, so the key decides whether two of them are the same
// job.
PipelineJob jobOf(std::string key) { return PipelineJob(podcastID, std::move(key), "Episode", "The Show"); }

// Changes one input at a time against the same base id, to show that podcast, key and kind each
// count. A worker can recognise a repeated job only if the id stays the same for the same three.
TEST(RemoteDispatcher, StableJobIdsFollowPodcastKeyAndKind) {
    const auto id = RemoteJobManifest::stableID(podcastID, "ep1", RemoteJobKind::transcribe);
    EXPECT_EQ(id, RemoteJobManifest::stableID(podcastID, "ep1", RemoteJobKind::transcribe));
    EXPECT_NE(id, RemoteJobManifest::stableID(podcastID, "ep1", RemoteJobKind::diarize));
    EXPECT_NE(RemoteJobManifest::stableID(podcastID, "ep1", RemoteJobKind::diarize),
              RemoteJobManifest::stableID(podcastID, "ep1", RemoteJobKind::analyze));
    // Keys are compared as written: a difference in case makes another job.
    EXPECT_NE(id, RemoteJobManifest::stableID(podcastID, "EP1", RemoteJobKind::transcribe));
    EXPECT_NE(id, RemoteJobManifest::stableID(studioID, "ep1", RemoteJobKind::transcribe));

    // Worked out apart from the code: the first 16 bytes of the SHA-256 of
    // "0B1E2C3D-4E5F-4061-8273-94A5B6C7D8E9/ep1/transcribe" with the version
    // and variant bits set.
    EXPECT_EQ(id.text(), "C34C8EAB-C27F-4454-BE05-A85D120FFA4B");
    // An empty key, a link and non-ASCII text must still give a well-formed id.
    for (const std::string key : {"ep1", "https://example.com/a.mp3", "", "Ünïcode"}) {
        for (const auto kind : allRemoteJobKinds) {
            const std::string text = RemoteJobManifest::stableID(podcastID, key, kind).text();
            // In the text form, position 14 opens the third group and holds the version, and
            // position 19 opens the fourth and holds the variant. In C34C8EAB-C27F-4454-BE05-...
            // these are 4 and B.
            EXPECT_EQ(text[14], '4') << text;
            EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        }
    }
}

// A stored deadline counts from 60 seconds up. Anything else falls back to the kind's own default
// and is not raised to the minimum: 59.9 gives 14400, not 60.
TEST(RemoteDispatcher, DeadlinesComeFromTheUserOnlyFromOneMinuteOn) {
    const struct {
        const char* name;
        // Kept as JSON so that a row can store a value of the wrong type, such as a string.
        std::optional<nlohmann::json> stored;
        double expected;
    } rows[] = {
        {"nothing stored", std::nullopt, 14400},
        {"just under a minute", 59.9, 14400},
        {"a minute", 60, 60},
        {"a day", 86400, 86400},
        {"not a number", "soon", 14400},
        {"negative", -3600, 14400},
    };
    for (const auto& row : rows) {
        DispatchHarness h;
        // The store is handed over before the row's value is written, so the value is found only
        // if deadline reads the store when asked.
        h.dispatcher->setDefaults(h.pools.defaults);
        if (row.stored) h.pools.defaults->set(RemoteDispatcher::deadlineKey(RemoteJobKind::transcribe), *row.stored);
        EXPECT_EQ(h.dispatcher->deadline(RemoteJobKind::transcribe), row.expected) << row.name;
    }

    DispatchHarness h;
    EXPECT_EQ(RemoteDispatcher::deadlineKey(RemoteJobKind::diarize), "remoteDeadline.diarize");
    h.pools.defaults->set("remoteDeadline.analyze", 7200);
    // Without a defaults store the stored value is not read.
    EXPECT_EQ(h.dispatcher->deadline(RemoteJobKind::analyze), 3600);
    // Nothing is stored for diarize and no store is set on this harness, so this is its built-in
    // default.
    EXPECT_EQ(h.dispatcher->deadline(RemoteJobKind::diarize), 7200);
    // The new table replaces the old one as a whole. Diarize is not in it and so drops from 7200
    // to 3600, the value for a kind without an entry.
    h.dispatcher->setDeadlines({{RemoteJobKind::transcribe, 14400}});
    EXPECT_EQ(h.dispatcher->deadline(RemoteJobKind::diarize), 3600);
}

TEST(RemoteDispatcher, APlacementCarriesItsDeadlineFromThePlacingMomentAndReservesTheComputer) {
    DispatchHarness h;
    h.pool->update(freeComputer(studioID, "Studio"));
    h.dispatcher->setDefaults(h.pools.defaults);
    h.pools.defaults->set("remoteDeadline.transcribe", 1800);
    // Cut to whole seconds to match the manifest's deadline; a fraction left in would make the
    // comparison below fail.
    const auto placedAt = std::chrono::floor<std::chrono::seconds>(h.pools.clock->now());

    const auto placement = h.place(jobOf("ep1"));
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->remote.id, studioID.text());
    EXPECT_EQ(placement->remote.name, "Studio");
    EXPECT_EQ(placement->job, jobOf("ep1"));
    // Comes from the dispatcher, not the adapter: the placing moment plus the 1800 seconds stored
    // above. The controller name is likewise filled in from the function given to
    // setControllerName.
    EXPECT_EQ(placement->manifest->deadline, placedAt + 1800s);
    EXPECT_EQ(placement->manifest->controllerName, "Desk");
    EXPECT_EQ(h.dispatcher->reservationCount(), 1u);
    EXPECT_EQ(h.pool->outstanding().at(studioID.text()), std::set<Uuid>{placement->manifest->id});

    // The same job placed again is the same job there.
    h.dispatcher->release(*placement);
    // The computer's entry is gone altogether once its last job is released; it does not stay
    // behind with an empty set.
    EXPECT_TRUE(h.pool->outstanding().empty());
    const auto again = h.place(jobOf("ep1"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->manifest->id, placement->manifest->id);
    // Both placements share a manifest id, so the reservation id is what tells them apart. A
    // release that went by the manifest id would let the old placement free the new one.
    EXPECT_NE(again->reservationID, placement->reservationID);
    // Releasing the first placement once more tells the pool nothing, so the
    // second one stays outstanding there.
    h.dispatcher->release(*placement);
    EXPECT_EQ(h.pool->outstanding().at(studioID.text()), std::set<Uuid>{again->manifest->id});
    EXPECT_EQ(h.dispatcher->reservationCount(), 1u);
}

// Each row spoils one condition of a placement that would otherwise succeed. The call counts show
// how far it got: 0 and 0 ended before the adapter was asked, 1 and 0 ended at the adapter's wish
// or for want of a computer, 1 and 1 ended at or after the making of the manifest.
TEST(RemoteDispatcher, PlacementTable) {
    struct Row {
        const char* name;
        std::function<void(DispatchHarness&)> arrange;
        PipelineJob job = jobOf("ep1");
        PipelineKind kind = PipelineKind::transcribe;
        bool stopped = false;
        int wantsCalls;
        int manifestCalls;
        bool placed;
    };
    const auto nothing = [](DispatchHarness&) {};
    PipelineJob avoiding = jobOf("ep1");
    // Named by id text. Studio is the one computer in the pool, so avoiding it leaves none to
    // choose.
    avoiding.avoidRemotes = {studioID.text()};
    const std::vector<Row> rows = {
        {"free computer", nothing, jobOf("ep1"), PipelineKind::transcribe, false, 1, 1, true},
        {"download", nothing, jobOf("ep1"), PipelineKind::download, false, 0, 0, false},
        {"summary", nothing, jobOf("ep1"), PipelineKind::summarize, false, 0, 0, false},
        {"kind without adapter", nothing, jobOf("ep1"), PipelineKind::diarize, false, 0, 0, false},
        {"already stopped", nothing, jobOf("ep1"), PipelineKind::transcribe, true, 0, 0, false},
        {"adapter keeps it", [](DispatchHarness& h) { h.adapter->wants = false; }, jobOf("ep1"),
         PipelineKind::transcribe, false, 1, 0, false},
        {"no free computer", [](DispatchHarness& h) { h.pool->forgetPairing(studioID.text()); }, jobOf("ep1"),
         PipelineKind::transcribe, false, 1, 0, false},
        {"sending turned off", [](DispatchHarness& h) { h.pool->setDispatchEnabled(false); }, jobOf("ep1"),
         PipelineKind::transcribe, false, 1, 0, false},
        {"only computer avoided", nothing, avoiding, PipelineKind::transcribe, false, 1, 0, false},
        {"no manifest", [](DispatchHarness& h) { h.adapter->makeManifest = nullptr; }, jobOf("ep1"),
         PipelineKind::transcribe, false, 1, 1, false},
        {"manifest throws",
         [](DispatchHarness& h) {
             // The exception must not get out of place: the row expects the same empty answer as
             // for an adapter that gives no manifest.
             h.adapter->makeManifest = [](const PipelineJob&) -> std::optional<RemoteJobManifest> {
                 throw std::runtime_error("no model");
             };
         },
         jobOf("ep1"), PipelineKind::transcribe, false, 1, 1, false},
        {"computer cannot take this job",
         [](DispatchHarness& h) {
             h.adapter->makeManifest = [](const PipelineJob&) -> std::optional<RemoteJobManifest> {
                 auto manifest = transcribeManifest({"audio.mp3"});
                 // The computer lists only ggml-base.bin. The model is known from the manifest
                 // alone, so this refusal comes after both adapter calls.
                 manifest.transcribe->modelFileName = "ggml-huge.bin";
                 return manifest;
             };
         },
         jobOf("ep1"), PipelineKind::transcribe, false, 1, 1, false},
    };
    for (const Row& row : rows) {
        // A new harness for each row, so the adapter's counts start at zero and one row's changes
        // cannot reach the next.
        DispatchHarness h;
        h.pool->update(freeComputer(studioID, "Studio"));
        // Runs after the computer has been added, so a row can take its pairing away again.
        row.arrange(h);
        std::stop_source stop;
        if (row.stopped) stop.request_stop();
        const auto placement = h.place(row.job, row.kind, stop.get_token());
        EXPECT_EQ(placement.has_value(), row.placed) << row.name;
        EXPECT_EQ(h.adapter->wantsCalls(), row.wantsCalls) << row.name;
        EXPECT_EQ(h.adapter->manifestCalls(), row.manifestCalls) << row.name;
        // A failed placement must leave nothing behind in either book, even where it got as far as
        // a manifest; a leftover would keep the computer taken with no job to free it.
        EXPECT_EQ(h.dispatcher->reservationCount(), row.placed ? 1u : 0u) << row.name;
        EXPECT_EQ(h.pool->outstanding().empty(), !row.placed) << row.name;
        EXPECT_TRUE(h.adapter->recorded().empty()) << row.name;
    }
}

TEST(RemoteDispatcher, RunsOfReleasedOrUnrunnablePlacementsEndAtOnce) {
    DispatchHarness h;
    h.pool->update(freeComputer(studioID, "Studio"));
    // The outcome stays empty if the callback never comes. An empty optional equals none of the
    // expected outcomes, so a run that hangs fails its check too.
    auto runOnce = [&](const RemotePlacement& placement, PipelineKind kind, std::stop_token stop = {}) {
        std::optional<RemoteRunOutcome> outcome;
        h.dispatcher->run(
            placement, kind, stop, [](auto, auto) {}, [&](RemoteRunOutcome o) { outcome = o; });
        h.settle();
        return outcome;
    };

    // Released before its run: cancelled, and the pool is not told again.
    const auto released = h.place(jobOf("ep1"));
    ASSERT_TRUE(released);
    h.dispatcher->release(*released);
    // Places the same job again, with the same manifest id, before the released one is run. If
    // that run gave its job back to the pool a second time, it would remove this placement's
    // entry, which the check after it would show.
    const auto other = h.place(jobOf("ep1"));
    EXPECT_EQ(runOnce(*released, PipelineKind::transcribe), RemoteRunOutcome::cancelled());
    EXPECT_FALSE(h.pool->outstanding().empty());
    h.dispatcher->release(*other);

    std::stop_source stopped;
    stopped.request_stop();
    // Placed without the stopped token, since place would refuse with it; the stop reaches the run
    // alone.
    const auto cancelled = h.place(jobOf("ep2"));
    EXPECT_EQ(runOnce(*cancelled, PipelineKind::transcribe, stopped.get_token()), RemoteRunOutcome::cancelled());

    const auto noAdapter = h.place(jobOf("ep3"));
    // The kind passed to run picks the adapter, whatever kind the job was placed as, and this
    // harness has none for diarize.
    EXPECT_EQ(runOnce(*noAdapter, PipelineKind::diarize), RemoteRunOutcome::lost("no adapter"));

    // Its pairing was forgotten after the placement: no client can be made.
    const auto unpaired = h.place(jobOf("ep4"));
    // Done after placing, as no computer would be free otherwise, and kept for last because no
    // further job could be placed. The message can still name Studio although its pairing is gone.
    h.pool->forgetPairing(studioID.text());
    EXPECT_EQ(runOnce(*unpaired, PipelineKind::transcribe), RemoteRunOutcome::lost("Studio has no address"));

    // Each of them gave its reservation back.
    EXPECT_EQ(h.dispatcher->reservationCount(), 0u);
    EXPECT_TRUE(h.pool->outstanding().empty());
}

TEST(RemoteDispatcher, AFreedComputerOffersWaitingJobsOnlyWhileTheDispatcherLives) {
    DispatchHarness h;
    // The pipeline's own work function does nothing, as no job is meant to run here.
    auto pipeline = EpisodePipeline::create(PipelineKind::transcribe, h.pools.queue, std::nullopt,
                                            [](const PipelineJob&, const EpisodePipeline::Report&, std::stop_token) {});
    // With no local slots a job can leave the queue only by going to another computer, so pending
    // shows whether one was offered.
    pipeline->setLocalSlots([](const PipelineJob&) { return 0; });
    h.dispatcher->attach(pipeline);
    pipeline->enqueue(jobOf("ep1"));
    h.settle();
    ASSERT_EQ(pipeline->pending().size(), 1u) << "no computer yet, and no room here";
    EXPECT_EQ(h.adapter->manifestCalls(), 0);

    h.pool->update(freeComputer(studioID, "Studio"));
    // Until the job is away; its run's thread is left waiting.
    while (pipeline->outstanding().empty() && (h.pools.queue->runOne() || h.threads.runOne())) {}
    EXPECT_EQ(h.adapter->manifestCalls(), 1);
    EXPECT_TRUE(pipeline->pending().empty());
    EXPECT_EQ(pipeline->outstanding().size(), 1u);
    // Stopped while the run's thread is still waiting: settle then lets that thread run, see the
    // stop and give the reservation back.
    pipeline->stop();
    h.settle();
    EXPECT_TRUE(pipeline->outstanding().empty());
    EXPECT_EQ(h.dispatcher->reservationCount(), 0u);

    const auto asked = h.adapter->wantsCalls();
    // Guards the last check, which would prove nothing if the adapter had never been asked at all.
    ASSERT_GT(asked, 0);
    // The pool lives on in the harness. Adding a paired, free laptop is the kind of change that
    // made the dispatcher offer jobs above; with the dispatcher gone, the adapter's count must not
    // move.
    h.dispatcher.reset();
    pipeline.reset();
    h.pool->update(freeComputer(laptopID, "Laptop"));
    h.settle();
    EXPECT_EQ(h.adapter->wantsCalls(), asked);
}

// A dispatcher over a pool that has one computer paired, a worker that
// refuses every job as full, with the dispatcher's threads run by hand and
// its pauses on the sleeper made for the pool's clock.
struct OneWorkerDispatch {
    // Takes a function that makes the sleeper, not a finished one, because the clock it needs
    // belongs to pools and does not exist before the harness does.
    explicit OneWorkerDispatch(
        const std::function<std::shared_ptr<Sleeper>(std::shared_ptr<ManualClock>)>& makeSleeper) {
        // The refusal serves as proof of contact: an outcome that ends in "refused: Full." means
        // the run found an address and the worker answered there.
        worker.guarded("POST", "/v1/jobs", jsonAnswer(RemoteRefusal{"Full."}.toJson().dump(), 422));
        pools.defaults->set("remoteDispatchEnabled", true);
        pools.defaults->set("remotePairedCertificatesV2", nlohmann::json{{studioID.text(), worker.fingerprint()}});
        pool = pools.make();
        // Port and fingerprint come from the running worker, in place of the fixed ones that
        // freeComputer fills in. The entry is not yet in the pool; each test adds it in the state
        // it needs.
        studio.port = worker.port();
        studio.pairingFingerprint = worker.fingerprint();
        adapter->makeManifest = [](const PipelineJob&) { return transcribeManifest({"audio.mp3"}); };
        RemoteDispatcher::Environment environment;
        environment.pool = pool;
        environment.mainQueue = pools.queue;
        environment.clock = pools.clock;
        environment.sleeper = makeSleeper(pools.clock);
        environment.startThread = threads.starter();
        dispatcher = RemoteDispatcher::create(environment, {{RemoteJobKind::transcribe, adapter}});
    }

    void settle() {
        // Unlike DispatchHarness, this also runs the pool's own threads, and before the
        // dispatcher's. A pool look-up that is already waiting is therefore finished before a
        // dispatcher thread starts.
        while (pools.queue->runOne() || pools.threads.runOne() || threads.runOne()) {}
    }
    std::optional<RemotePlacement> place() {
        std::optional<std::optional<RemotePlacement>> placed;
        dispatcher->place(jobOf("ep1"), PipelineKind::transcribe, {},
                          [&](std::optional<RemotePlacement> placement) { placed = std::move(placement); });
        settle();
        return placed ? *placed : std::nullopt;
    }
    // Runs the placement; the outcome lands in `outcome`.
    void run(const RemotePlacement& placement, std::stop_token stop = {}) {
        // Does not settle, so the caller can change the pool or request a stop before the waiting
        // thread gets its turn.
        dispatcher->run(
            placement, PipelineKind::transcribe, std::move(stop), [](auto, auto) {},
            [this](RemoteRunOutcome ended) { outcome = std::move(ended); });
    }

    FakeWorker worker;
    PoolHarness pools;
    std::shared_ptr<RemotePool> pool;
    RemoteInstance studio = freeComputer(studioID, "Studio");
    std::shared_ptr<ScriptedAdapter> adapter = std::make_shared<ScriptedAdapter>();
    ManualThreads threads;
    std::shared_ptr<RemoteDispatcher> dispatcher;
    // Empty for as long as the run has not ended, which tests use to check that it is still
    // waiting.
    std::optional<RemoteRunOutcome> outcome;
};

// Between a job's placement and its run the pool may look its computer up
// anew (renamed there, it is announced under its new name; an address that
// failed is resolved again): the run waits for the computer to have an
// address again instead of losing the job at once.
TEST(RemoteDispatcher, ARunWaitsForThePoolToFindItsComputerAgain) {
    // What happens to the computer during the wait. A found one ends in the worker's refusal,
    // which carries the new name because the run uses the entry as it is by then.
    enum class Then { foundAgain, notFound, stopped };
    const struct {
        const char* name;
        Then then;
        RemoteRunOutcome outcome;
    } rows[] = {
        {"found again under its new name", Then::foundAgain, RemoteRunOutcome::lost("Studio 2 refused: Full.")},
        {"not found in time", Then::notFound, RemoteRunOutcome::lost("Studio has no address")},
        {"stopped while waiting", Then::stopped, RemoteRunOutcome::cancelled()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OneWorkerDispatch h([](auto) { return std::make_shared<PauseRecorder>(); });
        h.pool->update(h.studio);
        const auto placed = h.place();
        ASSERT_TRUE(placed);

        // A refresh that failed dropped the address, to be resolved afresh.
        RemoteInstance unresolved = *h.pool->instance(studioID.text());
        // Only the address goes. The rest of the entry, pairing included, stays as the pool had
        // it, so the computer is known but cannot be reached.
        unresolved.host.reset();
        unresolved.port.reset();
        h.pool->update(unresolved);
        std::stop_source stop;
        h.run(*placed, stop.get_token());
        // Runs the queue but not the dispatcher's threads, so the run is held while the row's
        // change is made.
        h.pools.queue->runAll();
        EXPECT_FALSE(h.outcome) << "it waits";
        switch (row.then) {
        case Then::foundAgain: {
            RemoteInstance renamed = h.studio;
            renamed.name = "Studio 2";
            renamed.status->name = "Studio 2";
            h.pool->update(renamed);
            break;
        }
        // Nothing is changed, so the wait runs out during settle and the job is lost under the old
        // name.
        case Then::notFound: break;
        case Then::stopped: stop.request_stop(); break;
        }
        h.settle();
        ASSERT_TRUE(h.outcome);
        EXPECT_EQ(*h.outcome, row.outcome) << h.outcome->message;
        EXPECT_EQ(h.dispatcher->reservationCount(), 0u);
        EXPECT_TRUE(h.pool->outstanding().empty());
    }
}

// Sleeps on the pool's clock while the test's timed events happen: the clock
// moves to the earlier of the sleep's end and the next event, which runs then.
class EventSleeper final : public Sleeper {
public:
    explicit EventSleeper(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
    // Times are points on the pool's clock, not delays, and should not lie before its present
    // time, as sleep sets the clock to them. Events with equal times run in the order they were
    // added.
    void at(Clock::TimePoint when, std::function<void()> event) { events_.emplace(when, std::move(event)); }
    void sleep(Duration duration, std::stop_token token) override {
        // Fixed once at the start, so events that run during the sleep do not lengthen it. In a 15
        // s sleep, an event at 14 s moves the clock to 14, runs, and the clock then goes on to 15;
        // an event at 16 s is left for a later sleep.
        const Clock::TimePoint end = clock_->now() + std::chrono::duration_cast<Clock::TimePoint::duration>(duration);
        for (;;) {
            // Looked at again after each event, so a stop requested by one ends the sleep before
            // the next runs.
            if (token.stop_requested()) throw CancellationError();
            // An event due exactly at the end still belongs to this sleep, as only later ones are
            // left.
            if (events_.empty() || events_.begin()->first > end) {
                clock_->set(end);
                return;
            }
            // Taken out before it runs, so it happens once and may itself add events.
            auto next = events_.extract(events_.begin());
            clock_->set(next.key());
            next.mapped()();
        }
    }

private:
    std::shared_ptr<ManualClock> clock_;
    std::multimap<Clock::TimePoint, std::function<void()>> events_;
};

// A run whose computer has no address asks the pool to look it up at once,
// rather than at its next poll, and waits fifteen seconds for it. The
// computer comes back only through that look-up.
TEST(RemoteDispatcher, ARunLooksItsComputerUpAtOnceAndWaitsFifteenSecondsForIt) {
    using namespace std::chrono_literals;
    // The rows lie one second to either side of the fifteen-second limit.
    const struct {
        const char* name;
        std::chrono::seconds answeredAfter;  // the look-up's answer, from the run's start
        RemoteRunOutcome outcome;
    } rows[] = {
        {"an address after 14 s is taken", 14s, RemoteRunOutcome::lost("Studio refused: Full.")},
        {"none within 15 s loses the job", 16s, RemoteRunOutcome::lost("Studio has no address")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Kept outside the harness, which holds it only as a Sleeper, so the test can still add
        // events to it.
        std::shared_ptr<EventSleeper> sleeper;
        OneWorkerDispatch h([&](std::shared_ptr<ManualClock> clock) {
            sleeper = std::make_shared<EventSleeper>(std::move(clock));
            return sleeper;
        });
        // The worker reports the identity the pool already has for this computer, so the found
        // address belongs to the same entry.
        h.worker.status = *h.studio.status;
        h.worker.serveGreeting();
        h.pools.browser->resolved = ServiceBrowsing::HostAndPort{"127.0.0.1", h.worker.port()};
        // Found by discovery, its address dropped after a refresh failed.
        h.studio.endpoint = DnsServiceName{"Studio", "_velmarin._tcp", "local", 2};
        h.studio.host.reset();
        h.studio.port.reset();
        h.pool->update(h.studio);
        const auto placed = h.place();
        ASSERT_TRUE(placed);
        // Placing resolved nothing, so the single resolve counted at the end was asked for by the
        // run.
        ASSERT_EQ(h.pools.browser->resolves, 0);

        // The pool's own work, which the look-up is, is done at its time only.
        sleeper->at(h.pools.clock->now() + row.answeredAfter, [&] {
            while (h.pools.queue->runOne() || h.pools.threads.runOne()) {}
        });
        h.run(*placed);
        // The wait first: the look-up is answered during it.
        ASSERT_TRUE(h.threads.runOne());
        // In the 16 s row the wait is over before the event is due, so the pool's work is done
        // here, too late for the job. That is why both rows count one resolve.
        h.settle();
        ASSERT_TRUE(h.outcome);
        EXPECT_EQ(*h.outcome, row.outcome) << h.outcome->message;
        EXPECT_EQ(h.pools.browser->resolves, 1);
        EXPECT_EQ(h.dispatcher->reservationCount(), 0u);
    }
}

// A job running on a worker that goes quiet while the pool learns something
// of that worker: taken back at the first unanswered poll once the pool knows
// the worker no longer runs it there, else only after the silence limit.
TEST(RemoteDispatcherWatch, AQuietWorkerTheJobIsNoLongerRunOnGivesItBackAtOnce) {
    using Learn = std::function<void(RemotePool&, PoolHarness&)>;
    // Reports an empty list and does not run the pool's threads, so the pool learns of the absence
    // and gets no status from the worker.
    const Learn goneFromDiscovery = [](RemotePool&, PoolHarness& pools) { pools.browser->report({}); };
    const Learn polled = [](RemotePool& pool, PoolHarness& pools) {
        pool.refresh(studioID.text());
        pools.settle();
    };
    // Whatever the pool was asked to do meanwhile, done.
    const Learn asked = [](RemotePool&, PoolHarness& pools) { pools.settle(); };
    // The same id under another service name: the computer is still there, so this must not count
    // as gone.
    const Learn renamed = [](RemotePool&, PoolHarness& pools) {
        pools.browser->report({service("Studio 2", studioID)});
    };
    // An idle status and one that names another job both tell the pool that this job is no longer
    // run there; one that names this job leaves the silence limit to decide.
    enum class Runs { nothing, thisJob, anotherJob };  // what the worker's status names
    struct Row {
        const char* name;
        Learn learn;
        Runs runs;
        // An idle answer to such a poll may describe the time before the start, so it must not be
        // taken as news that the job is gone.
        bool pollBeforeStart;  // the pool's poll began before the job started there
        RemoteRunOutcome outcome;
        int pauses;
    };
    const auto stoppedAnswering = RemoteRunOutcome::lost("Studio stopped answering");
    // Expected where a status from the worker shows it without the job; silence and absence from
    // discovery give the other message.
    const auto forgot = RemoteRunOutcome::lost("Studio forgot the job");
    // Silent from the first poll on, with a one-minute limit counted from the
    // start's answer: lost at the 13th pause by silence alone; the pool
    // learns at the second.
    const std::vector<Row> rows{
        {"gone from discovery", goneFromDiscovery, Runs::nothing, false, stoppedAnswering, 2},
        {"answers idle", polled, Runs::nothing, false, forgot, 2},
        {"answers for another job", polled, Runs::anotherJob, false, forgot, 2},
        {"still runs it", polled, Runs::thisJob, false, stoppedAnswering, 13},
        {"idle in a poll begun before the start", asked, Runs::nothing, true, stoppedAnswering, 13},
        // The first unanswered poll has the pool ask the worker at once.
        {"silence alone", asked, Runs::nothing, false, forgot, 2},
        {"renamed, still announced", renamed, Runs::nothing, false, stoppedAnswering, 13},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RemoteJobManifest manifest = transcribeManifest({"audio.mp3"});
        RemoteJobStatus running(manifest, at("2025-03-01T10:00:00Z"));
        running.state = RemoteJobState::running;
        const std::string jobPath = "/v1/jobs/" + manifest.id.text();

        FakeWorker worker;
        if (row.runs != Runs::nothing) worker.status.job = running;
        // Only the id is changed, so the worker looks just as busy, but with a job that is not
        // ours.
        if (row.runs == Runs::anotherJob) worker.status.job->id = *Uuid::parse("0C0C0C0C-0000-4000-8000-00000000000C");
        worker.status.isBusy = worker.status.job.has_value();
        worker.serveGreeting();
        worker.guarded("POST", "/v1/jobs", jsonAnswer(RemoteAccepted{manifest.id}.toJson().dump(), 202));
        // The receipt's 5 bytes match the input file written below, which holds the word "audio".
        worker.guarded("PUT", jobPath + "/inputs/audio.mp3",
                       jsonAnswer(RemoteServer::UploadReceipt{"audio.mp3", 5}.toJson().dump()));
        worker.guarded("POST", jobPath + "/start", jsonAnswer(running.toJson().dump()));
        worker.backend.route("GET", jobPath, [](const testkit::LoopbackServer::Request&) {
            testkit::LoopbackServer::Response dropped;  // closed mid-reply: silence
            dropped.chunks = {"{"};
            dropped.declaredLength = 100;
            return dropped;
        });

        PoolHarness pools;
        pools.defaults->set("remoteDispatchEnabled", true);
        pools.defaults->set("remotePairedCertificatesV2", nlohmann::json{{studioID.text(), worker.fingerprint()}});
        const auto pool = pools.make();
        // Announced before the entry is updated, so the pool ties the service name to it. The
        // assertion below makes sure of that, as the discovery rows would otherwise have nothing
        // to lose or rename.
        pools.browser->report({service("Studio", studioID)});
        RemoteInstance studio = freeComputer(studioID, "Studio");
        studio.port = worker.port();
        studio.pairingFingerprint = worker.fingerprint();
        studio.status = worker.status;
        // The pool is told the computer is idle even where the worker's own status names a job,
        // since a busy computer would not be free for the placement.
        studio.status->isBusy = false;
        studio.status->job.reset();
        pool->update(studio);
        ASSERT_EQ(pool->instance(studioID.text())->serviceName, "Studio");

        TemporaryFolder inputs("velmarin-inputs-");
        std::ofstream(inputs.path() / "a.mp3") << "audio";
        auto adapter = std::make_shared<ScriptedAdapter>();
        adapter->makeManifest = [manifest](const PipelineJob&) { return manifest; };
        // The file is uploaded as audio.mp3, the name in the worker's upload path, though it is
        // called a.mp3 on disk.
        adapter->makeInputs = [&](const RemoteJobManifest&, const RemoteJobAdapter::Report&) {
            return RemoteInputs{{{"audio.mp3", inputs.path() / "a.mp3"}}, {}};
        };
        auto pauses = std::make_shared<RecordingSleeper>(pools.clock.get());
        ManualThreads threads;
        RemoteDispatcher::Environment environment;
        environment.pool = pool;
        environment.mainQueue = pools.queue;
        environment.clock = pools.clock;
        environment.sleeper = pauses;
        environment.startThread = threads.starter();
        const auto dispatcher = RemoteDispatcher::create(environment, {{RemoteJobKind::transcribe, adapter}});
        dispatcher->setUnreachableLimit(60);

        std::optional<std::optional<RemotePlacement>> placed;
        dispatcher->place(jobOf("ep1"), PipelineKind::transcribe, {},
                          [&](std::optional<RemotePlacement> placement) { placed = std::move(placement); });
        // Stops as soon as place has answered and leaves the pool's own threads alone, so no poll
        // is carried out before the row wants one.
        while (!placed && (pools.queue->runOne() || threads.runOne())) {}
        ASSERT_TRUE(placed && *placed);
        if (row.pollBeforeStart) pool->refresh(studioID.text());  // its request waits until the job runs there

        // The run's second pause waits for the test to tell the pool what it learns.
        std::mutex mutex;
        std::condition_variable changed;
        bool atSecondPause = false;
        bool learned = false;
        int count = 0;
        pauses->onSleep([&](Sleeper::Duration) {
            std::unique_lock lock(mutex);
            // The other pauses go straight on; the count, kept for every pause, is checked at the
            // end.
            if (++count != 2) return;
            atSecondPause = true;
            changed.notify_all();
            // Gives the lock up while waiting, so the test thread can take it to set learned. The
            // condition also covers a notification that comes before the wait begins.
            changed.wait(lock, [&] { return learned; });
        });
        std::optional<RemoteRunOutcome> outcome;
        dispatcher->run(
            **placed, PipelineKind::transcribe, {}, [](auto, auto) {}, [&](RemoteRunOutcome o) { outcome = o; });
        // A real thread, because the run blocks inside its second pause while this thread works
        // the queue and the pool.
        std::thread runner([&] { threads.runOne(); });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return atSecondPause; });
        }
        pools.queue->runAll();  // the run's word that the job started there
        row.learn(*pool, pools);
        {
            std::lock_guard lock(mutex);
            // Set under the lock, so the change cannot fall between the pause's check of the flag
            // and its wait.
            learned = true;
        }
        changed.notify_all();
        // Joined before count is read without the lock. The outcome is still on the queue at this
        // point and is delivered by the next line.
        runner.join();
        pools.queue->runAll();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, row.outcome) << outcome->message;
        EXPECT_EQ(count, row.pauses);
        EXPECT_TRUE(pool->outstanding().empty());
    }
}

}  // namespace
}  // namespace velmarin
