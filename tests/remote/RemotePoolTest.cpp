#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "PoolHarness.h"
#include "PoolPeers.h"
#include "RemoteFixtures.h"
#include "remote/LocalNetworkPermission.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using namespace velmarin::testing;
using namespace std::chrono_literals;

// Keeps the pool's own order, so comparing the result with a vector checks the order of entries as
// well as which ones exist.
std::vector<std::string> ids(const RemotePool& pool) {
    std::vector<std::string> out;
    for (const auto& entry : pool.instances()) out.push_back(entry.id);
    return out;
}

// Stands for a computer's answer to a poll: it accepts all three kinds and, unless busy is passed,
// is idle. Setting this status on an entry is how the tests say that the computer is reachable.
RemoteStatus statusOf(const Uuid& id, std::string name, bool busy = false) {
    RemoteStatus status;
    status.instanceID = id;
    status.name = std::move(name);
    status.appVersion = "1.13.2";
    status.protocolVersion = 2;
    status.capabilities.accepts = {RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze};
    status.capabilities.whisperModels = {"ggml-base.bin"};
    // The shift is done in 64 bits because 8 << 30 is 8,589,934,592 (8 GiB), which does not fit in
    // a 32-bit int.
    status.hardware = {"Mac", "", 8, 0, std::int64_t{8} << 30};
    status.isBusy = busy;
    return status;
}

// A paired computer that answered and takes every kind.
RemoteInstance pairedEntry(const Uuid& id, std::string name) {
    RemoteInstance entry;
    // The id is the text of the computer's UUID, so a second update for the same computer lands on
    // the same entry, and tests can look it up by studioID.text().
    entry.id = id.text();
    entry.name = name;
    entry.instanceID = id;
    entry.host = "127.0.0.1";
    entry.port = 47871;
    entry.status = statusOf(id, name);
    entry.sends = {RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze};
    // This marks the entry itself as paired but stores nothing in defaults. A test that needs the
    // stored pairing, as client() does, must also set remotePairedCertificatesV2.
    entry.pairingFingerprint = fingerprint;
    return entry;
}

TEST(RemotePool, StartsFromTheStoredSettings) {
    PoolHarness empty;
    const auto fresh = empty.make();
    EXPECT_FALSE(fresh->dispatchEnabled());
    EXPECT_TRUE(fresh->manualAddresses().empty());
    EXPECT_TRUE(fresh->instances().empty());
    EXPECT_FALSE(fresh->isScanning());

    PoolHarness stored;
    stored.defaults->set("remoteDispatchEnabled", true);
    // The middle address lacks its closing bracket, so no host or port can be read from it. The
    // entry is still listed, with the raw text as its name, and stored order is kept: zeta stays
    // ahead of alpha.
    stored.defaults->set("remoteManualAddresses", {"zeta.local:47871", "[::1", "alpha.local:5000"});
    const auto pool = stored.make();
    EXPECT_TRUE(pool->dispatchEnabled());
    EXPECT_FALSE(pool->isScanning());  // making the pool starts nothing
    EXPECT_EQ(ids(*pool),
              (std::vector<std::string>{"manual:zeta.local:47871", "manual:[::1", "manual:alpha.local:5000"}));
    const RemoteInstance unusable = pool->instances()[1];
    EXPECT_EQ(unusable.name, "[::1");
    EXPECT_FALSE(unusable.host);
    EXPECT_FALSE(unusable.port);
    EXPECT_EQ(pool->instances()[2].port, 5000);
}

TEST(RemotePool, OneMalformedStoredEntryCostsOnlyItself) {
    PoolHarness harness;
    // Pairs that each begin with a string become a JSON object keyed by computer. Within the
    // studio's list only the unknown "teleport" is dropped, leaving two kinds; the laptop has a
    // number where a list belongs and ends up with none.
    harness.defaults->set("remoteSendKinds", nlohmann::json{{studioID.text(), {"transcribe", "analyze", "teleport"}},
                                                            {laptopID.text(), 7}});
    harness.defaults->set("remotePairedCertificatesV2",
                          nlohmann::json{{studioID.text(), fingerprint}, {laptopID.text(), {"not", "text"}}});
    const auto pool = harness.make();
    EXPECT_EQ(pool->storedSends(studioID), (std::set{RemoteJobKind::transcribe, RemoteJobKind::analyze}));
    EXPECT_EQ(pool->storedPairing(studioID), RemotePairing(studioID, fingerprint));
    EXPECT_FALSE(pool->storedPairing(laptopID));
    EXPECT_TRUE(pool->storedSends(laptopID).empty());

    // A list that is not of strings leaves no address.
    PoolHarness addresses;
    // In contrast to single bad kinds, one number among the addresses voids the whole list:
    // "mac.local:47871" is well formed, yet it gives no entry either.
    addresses.defaults->set("remoteManualAddresses", nlohmann::json{"mac.local:47871", 5});
    EXPECT_TRUE(addresses.make()->instances().empty());
}

TEST(RemotePool, KindsAreStoredOnlyForPairedComputers) {
    PoolHarness harness;
    // The kind is valid, but no certificate is stored for the same computer, so the pool does not
    // take it over. Tests that want stored kinds to count must seed both settings.
    harness.defaults->set("remoteSendKinds", nlohmann::json{{studioID.text(), {"transcribe"}}});
    const auto pool = harness.make();
    EXPECT_TRUE(pool->storedSends(studioID).empty());
}

TEST(RemotePool, ObserversHearOnlyRealChanges) {
    PoolHarness harness;
    const auto pool = harness.make();
    int heard = 0;
    const auto subscription = pool->subscribe([&] { ++heard; });
    // A new pool already has this switch off, so setting it to false changes nothing and must not
    // wake observers.
    pool->setKeepScanning(false);
    EXPECT_EQ(heard, 0);
    pool->update(pairedEntry(studioID, "Studio"));
    // Only the fact of being told is fixed, not how often, so one update may notify more than
    // once.
    EXPECT_GT(heard, 0);
}

// One computer can be known twice, by its UUID from discovery and by a typed address. Once the
// address entry learns the same instanceID, the two become one entry under the UUID, with the
// service fields from one side and the address from the other. Both rounds must merge alike,
// whether or not the computer answered.
TEST(RemotePool, UpdateFoldsEveryEntryOfOneComputerIntoOne) {
    for (const bool reachable : {true, false}) {
        PoolHarness harness;
        harness.defaults->set("remoteManualAddresses", {"studio.local:47871"});
        const auto pool = harness.make();
        RemoteInstance discovered;
        discovered.id = studioID.text();
        discovered.instanceID = studioID;
        discovered.name = "Studio service";
        discovered.serviceName = "Studio service";
        discovered.endpoint = service("Studio service").endpoint;
        discovered.txt = {{"v", "1.13.2"}};
        pool->update(discovered);
        // Nothing links the two entries yet: the one from the address has no instanceID, so both
        // are listed.
        ASSERT_EQ(pool->instances().size(), 2u);

        RemoteInstance fresh = *pool->instance("manual:studio.local:47871");
        fresh.instanceID = studioID;
        fresh.name = "Studio";
        if (reachable) fresh.status = statusOf(studioID, "Studio");
        harness.freeCalls = 0;
        pool->update(fresh);

        ASSERT_EQ(ids(*pool), std::vector<std::string>{studioID.text()});
        const RemoteInstance merged = pool->instances()[0];
        EXPECT_EQ(merged.serviceName, "Studio service");
        EXPECT_EQ(merged.endpoint, discovered.endpoint);
        EXPECT_EQ(merged.txt, discovered.txt);
        EXPECT_EQ(merged.manualAddress, "studio.local:47871");
        EXPECT_EQ(merged.host, "studio.local");
        // The status is the only input that differs between the rounds, so it decides the
        // announcement: one call with an idle answer, none without an answer.
        EXPECT_EQ(harness.freeCalls, reachable ? 1 : 0);
    }
}

TEST(RemotePool, AComputerWithJobsOutIsNotAnnouncedAsFree) {
    PoolHarness harness;
    const auto pool = harness.make();
    pool->update(pairedEntry(studioID, "Studio"));
    pool->noteSent(Uuid::random(), studioID.text());
    // The first update may have announced the computer as free, so the count starts again here and
    // covers only the second one.
    harness.freeCalls = 0;
    pool->update(pairedEntry(studioID, "Studio"));  // a poll says idle, but a job is out
    EXPECT_EQ(harness.freeCalls, 0);
}

// A job's run hears the computer's name as the pool learns it, also after
// the pool has let the computer go.
TEST(RemotePool, AWatchedJobFollowsItsComputersName) {
    PoolHarness harness;
    const auto pool = harness.make();
    pool->update(pairedEntry(studioID, "Studio"));
    // The pool already knows this computer, so the watch has its name at once and needs no further
    // update.
    const auto watch = pool->watchJob(Uuid::random(), studioID.text());
    EXPECT_EQ(watch->name(), "Studio");
    pool->update(pairedEntry(studioID, "Attic"));
    EXPECT_EQ(watch->name(), "Attic");
    // News about another computer must leave the watched name alone; the watch is tied to the id
    // it was given.
    pool->update(pairedEntry(laptopID, "Laptop"));
    EXPECT_EQ(watch->name(), "Attic");
}

TEST(RemotePool, ClientsExistOnlyForPairedEntriesWithAnAddress) {
    PoolHarness harness;
    harness.defaults->set("remotePairedCertificatesV2", nlohmann::json{{studioID.text(), fingerprint}});
    const auto pool = harness.make();
    // The entry is never passed to update(). client() works from the host and port of the entry it
    // is given, together with the pairing stored for that instance.
    RemoteInstance entry = pairedEntry(studioID, "Studio");
    const auto client = pool->client(entry);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->pairing(), RemotePairing(studioID, fingerprint));
    entry.port.reset();
    EXPECT_FALSE(pool->client(entry));
    EXPECT_FALSE(pool->client(pairedEntry(laptopID, "Laptop")));  // host and port, but no stored pairing
}

TEST(RemotePool, DiscoveryMergesByNameAndInstance) {
    PoolHarness harness;
    harness.defaults->set("remoteManualAddresses", {"studio.local:47871"});
    harness.defaults->set("remoteSendKinds", nlohmann::json{{laptopID.text(), {"diarize"}}});
    harness.defaults->set("remotePairedCertificatesV2", nlohmann::json{{laptopID.text(), fingerprint}});
    const auto pool = harness.make();

    // The service that carries localID yields no entry, so a computer does not list itself. "Odd"
    // has no instance id and is keyed by its service name instead, while the laptop is keyed by
    // its UUID. The laptop is reported last but listed first, so the list does not follow the
    // order of the report.
    harness.browser->report({service("This computer", localID), service("Odd"), service("Laptop", laptopID)});
    EXPECT_EQ(ids(*pool), (std::vector<std::string>{laptopID.text(), "bonjour:Odd", "manual:studio.local:47871"}));
    // The kinds come from defaults, and they apply because the laptop's certificate was stored as
    // well.
    EXPECT_EQ(pool->instance(laptopID.text())->sends, std::set{RemoteJobKind::diarize});

    // A rename keeps the entry; its name follows only while it has not answered.
    harness.browser->report({service("Laptop 2", laptopID), service("Odd")});
    EXPECT_EQ(pool->instance(laptopID.text())->serviceName, "Laptop 2");
    EXPECT_EQ(pool->instance(laptopID.text())->name, "Laptop 2");
    RemoteInstance answered = *pool->instance(laptopID.text());
    answered.status = statusOf(laptopID, "Laptop itself");
    answered.name = "Laptop itself";
    pool->update(answered);
    // Now that the entry has a status, a new service name changes serviceName only; the name the
    // computer gave for itself stays.
    harness.browser->report({service("Laptop 3", laptopID), service("Odd")});
    EXPECT_EQ(pool->instance(laptopID.text())->serviceName, "Laptop 3");
    EXPECT_EQ(pool->instance(laptopID.text())->name, "Laptop itself");

    // A manual entry found by discovery too keeps its address when the service goes.
    RemoteInstance manual = *pool->instance("manual:studio.local:47871");
    manual.serviceName = "Studio";
    manual.endpoint = service("Studio").endpoint;
    pool->update(manual);
    // Each report is the full set of visible services, so an empty one removes the laptop, even
    // though it had answered and is paired. The manual entry loses only its service name and
    // endpoint.
    harness.browser->report({});
    ASSERT_EQ(ids(*pool), std::vector<std::string>{"manual:studio.local:47871"});
    const RemoteInstance kept = pool->instances()[0];
    EXPECT_FALSE(kept.serviceName);
    EXPECT_FALSE(kept.endpoint);
    EXPECT_EQ(kept.host, "studio.local");
    EXPECT_EQ(kept.port, 47871);
}

TEST(RemotePool, PollsWhatIsDueAndNothingElse) {
    PoolHarness harness;
    const auto pool = harness.make();
    // Nothing in this pass advances the clock, so an entry polled by it carries exactly t, and
    // comparing lastPolled with t tells polled entries from skipped ones.
    const auto t = harness.clock->now();
    // The rows sit on both sides of two limits: 60 seconds for a computer without jobs and 15
    // seconds for one with a job out. The limits are inclusive, so exactly 60 s is due while 59.9
    // s is not.
    const struct {
        const char* name;
        std::optional<Clock::TimePoint> lastPolled;
        bool jobOut;
        bool due;
    } rows[] = {
        {"never polled", std::nullopt, false, true},
        {"59.9 s ago", t - 59900ms, false, false},
        {"60 s ago", t - 60s, false, true},
        {"15 s ago with a job out", t - 15s, true, true},
        {"14.9 s ago with a job out", t - 14900ms, true, false},
    };
    for (const auto& row : rows) {
        RemoteInstance entry;
        entry.id = entry.name = row.name;  // no address: a refresh ends at once
        entry.lastPolled = row.lastPolled;
        pool->update(entry);
        if (row.jobOut) pool->noteSent(Uuid::random(), row.name);
    }
    bool passEnded = false;
    pool->pollDue([&] { passEnded = true; });
    harness.settle();
    EXPECT_TRUE(passEnded);
    for (const auto& row : rows) {
        const auto entry = pool->instance(row.name);
        EXPECT_EQ(entry->lastPolled == t, row.due) << row.name;
        // Without an address a refresh ends in an error, so a set lastError is a second sign that
        // the entry was really tried.
        EXPECT_EQ(entry->lastError.has_value(), row.due) << row.name;
    }
    EXPECT_EQ(pool->lastScan(), t);

    PoolHarness nothing;
    const auto idle = nothing.make();
    // With no entries the pass ends within the call: lastScan is set without running the queue,
    // and no thread work is left behind.
    idle->pollDue();
    EXPECT_EQ(idle->lastScan(), nothing.clock->now());
    EXPECT_EQ(nothing.threads.pendingCount(), 0u);
}

// Two switches ask for scanning, dispatch and keep-scanning, and it runs while at least one is on.
// They are turned off in both orders, so neither may stop scanning while the other still needs it.
TEST(RemotePool, SwitchesStartAndStopScanning) {
    PoolHarness harness;
    const auto pool = harness.make();
    pool->setDispatchEnabled(true);
    EXPECT_TRUE(pool->isScanning());
    EXPECT_TRUE(harness.browser->running);
    EXPECT_TRUE(harness.defaults->boolValue("remoteDispatchEnabled"));
    // Scanning already runs, so another start must not start the browser again.
    pool->startScanning();
    EXPECT_EQ(harness.browser->starts, 1);

    // The key is removed without the pool knowing, so its return proves that the setter wrote it
    // even though the pool's own value was already true.
    harness.defaults->remove("remoteDispatchEnabled");
    pool->setDispatchEnabled(true);  // written again although equal
    EXPECT_TRUE(harness.defaults->contains("remoteDispatchEnabled"));

    pool->setKeepScanning(true);
    pool->setDispatchEnabled(false);
    EXPECT_TRUE(pool->isScanning());
    pool->setKeepScanning(false);
    EXPECT_FALSE(pool->isScanning());
    EXPECT_FALSE(harness.browser->running);

    pool->setKeepScanning(true);
    pool->setDispatchEnabled(true);
    pool->setKeepScanning(false);
    EXPECT_TRUE(pool->isScanning());
}

TEST(RemotePool, ThePollLoopPausesBetweenPassesAndEndsWhenStopped) {
    PoolHarness harness;
    const auto pool = harness.make();
    RemoteInstance entry;
    entry.id = entry.name = "nowhere";
    pool->update(entry);
    pool->startScanning();
    // The second start must not create a second loop; the single pending pause checked below would
    // otherwise be two.
    pool->startScanning();

    harness.queue->runAll();  // the first pass runs at once
    EXPECT_EQ(pool->lastScan(), harness.clock->now());
    EXPECT_EQ(pool->instance("nowhere")->lastPolled, harness.clock->now());
    ASSERT_EQ(harness.threads.pendingCount(), 1u);  // one loop: its pause
    harness.threads.runOne();
    EXPECT_EQ(harness.pauses->pauses, std::vector<Sleeper::Duration>{RemotePool::pollPause});

    // A full idle interval makes the entry due again and gives the second pass a time of its own,
    // so lastScan can be told apart from that of the first.
    harness.clock->advance(RemotePool::idleInterval);
    harness.queue->runAll();  // the second pass
    EXPECT_EQ(pool->lastScan(), harness.clock->now());

    // A computer found while scanning is asked at once, not at the next pass.
    harness.browser->report({service("New", Uuid::random())});
    EXPECT_EQ(harness.queue->pendingCount(), 1u);
    harness.queue->runAll();
    EXPECT_EQ(harness.threads.pendingCount(), 2u);  // the pause, and the new computer's refresh

    pool->stopScanning();
    EXPECT_FALSE(pool->isScanning());
    // Stopping does not remove the pause already waiting on a thread. settle() lets it finish, and
    // a loop that carried on would leave another pause or pass pending.
    harness.settle();  // the stopped loop ends after its pause
    EXPECT_EQ(harness.threads.pendingCount(), 0u);
    EXPECT_EQ(harness.queue->pendingCount(), 0u);
}

TEST(RemotePool, ScanNowPollsEveryEntryAndRestartsOnlyAFailingBrowser) {
    PoolHarness harness;
    harness.defaults->set("remoteManualAddresses", {"[::1"});
    const auto pool = harness.make();
    harness.browser->denied = true;
    // Scanning is off, so this is a single round of polling: the entry gets its error, but the
    // browser is not started and isScanning() stays false.
    pool->scanNow();
    harness.settle();
    EXPECT_EQ(pool->instances()[0].lastError, "Not a usable address.");
    EXPECT_FALSE(pool->isScanning());
    EXPECT_EQ(harness.browser->starts, 0);
    EXPECT_EQ(pool->browseProblem(), std::nullopt);  // not scanning

    pool->startScanning();
    EXPECT_EQ(pool->browseProblem(), std::string(LocalNetworkPermission::controllerHint));
    // A daemon that is not running is waited for: no Scan Now is asked for.
    harness.browser->daemonDown = true;
    // The denied flag is still set here, so the daemon hint takes precedence over the permission
    // hint.
    EXPECT_EQ(pool->browseProblem(), std::string(LocalNetworkPermission::daemonDownControllerHint));
    harness.browser->daemonDown = false;
    harness.browser->denied = false;
    harness.browser->error = "Browsing failed.";
    EXPECT_EQ(pool->browseProblem(), "Browsing failed.");
    pool->scanNow();
    // The first start came from startScanning(), the second from scanNow(), which found the
    // browser with an error.
    EXPECT_EQ(harness.browser->starts, 2);
    harness.queue->runAll();
    EXPECT_EQ(pool->instances()[0].lastPolled, harness.clock->now());
}

TEST(RemotePool, JobsSentMarkAComputerBusyUntilTheLastEnds) {
    PoolHarness harness;
    const auto pool = harness.make();
    pool->setDispatchEnabled(true);
    // The first pass runs while the pool is still empty, so it asks no computer and does not
    // disturb the steps below.
    harness.queue->runAll();
    pool->update(pairedEntry(studioID, "Studio"));
    const std::string id = studioID.text();
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();

    EXPECT_TRUE(pool->hasFreeRemote(RemoteJobKind::transcribe, {}));
    EXPECT_EQ(pool->choose(transcribeManifest(), {})->id, id);
    pool->noteSent(first, id);
    pool->noteSent(second, id);
    EXPECT_FALSE(pool->hasFreeRemote(RemoteJobKind::transcribe, {}));
    EXPECT_FALSE(pool->choose(transcribeManifest(), {}));

    harness.freeCalls = 0;
    // Other work may be waiting already, so the refresh is checked as one task more than this
    // count.
    const std::size_t queued = harness.queue->pendingCount();
    // One of two jobs ends: the other is still out, so the computer stays busy and is not
    // announced.
    pool->noteFinished(first, id);
    EXPECT_TRUE(pool->instance(id)->status->isBusy);
    EXPECT_EQ(harness.freeCalls, 0);
    pool->noteFinished(second, id);
    EXPECT_FALSE(pool->instance(id)->status->isBusy);
    // An entry without a poll time counts as due, so the next pass would ask this computer too.
    EXPECT_FALSE(pool->instance(id)->lastPolled);
    EXPECT_TRUE(pool->outstanding().empty());
    EXPECT_EQ(harness.freeCalls, 1);
    EXPECT_EQ(harness.queue->pendingCount(), queued + 1);  // a refresh of that computer

    // A poll begun before the job got there answers idle and clears the mark;
    // the computer still runs our job, so it is not offered another.
    pool->noteSent(first, id);
    pool->update(pairedEntry(studioID, "Studio"));
    EXPECT_FALSE(pool->instance(id)->status->isBusy);
    EXPECT_FALSE(pool->hasFreeRemote(RemoteJobKind::transcribe, {}));
    EXPECT_FALSE(pool->choose(transcribeManifest(), {}));
    harness.freeCalls = 0;
    pool->noteFinished(first, id);
    EXPECT_TRUE(pool->outstanding().empty());
    // The poll had already cleared the busy mark, so the end of the job turns nothing from busy to
    // free and announces nothing. The computer can be chosen again simply because no job is
    // outstanding.
    EXPECT_EQ(harness.freeCalls, 0);
    EXPECT_TRUE(pool->hasFreeRemote(RemoteJobKind::transcribe, {}));
    pool->noteFinished(Uuid::random(), "gone");  // never noted: nothing happens
}

TEST(RemotePool, ChoosingNeedsSendingOnAndSkipsExcludedComputers) {
    PoolHarness harness;
    const auto pool = harness.make();
    pool->update(pairedEntry(studioID, "Studio"));
    // The computer is paired, idle and takes the kind, yet it is not offered while dispatch is
    // off.
    EXPECT_FALSE(pool->hasFreeRemote(RemoteJobKind::transcribe, {}));
    EXPECT_FALSE(pool->choose(transcribeManifest(), {}));
    pool->setDispatchEnabled(true);
    EXPECT_TRUE(pool->choose(transcribeManifest(), {}));
    EXPECT_FALSE(pool->choose(transcribeManifest(), {studioID.text()}));
    EXPECT_FALSE(pool->hasFreeRemote(RemoteJobKind::transcribe, {studioID.text()}));
}

TEST(RemotePool, ManualAddressesAreStoredOnceWithTheirPort) {
    PoolHarness harness;
    const auto pool = harness.make();
    EXPECT_FALSE(pool->addManual("fe80::1"));
    EXPECT_TRUE(pool->addManual("mac.local"));
    // Spaces, scheme and trailing slash are stripped, and "mac.local" above was given port 47871,
    // so both inputs become "mac.local:47871". Adding the same address again still returns true
    // but stores no second copy.
    EXPECT_TRUE(pool->addManual(" https://mac.local:47871/ "));
    EXPECT_EQ(pool->manualAddresses(), std::vector<std::string>{"mac.local:47871"});
    EXPECT_EQ(harness.defaults->stringList("remoteManualAddresses"), std::vector<std::string>{"mac.local:47871"});
    EXPECT_EQ(ids(*pool), std::vector<std::string>{"manual:mac.local:47871"});
    EXPECT_EQ(harness.queue->pendingCount(), 0u);  // not scanning: not polled

    pool->startScanning();
    harness.queue->runAll();
    EXPECT_EQ(harness.threads.pendingCount(), 1u);  // the first pass greets mac.local
    EXPECT_TRUE(pool->addManual("other.local:1"));
    harness.queue->runOne();  // the new entry's refresh, at once
    EXPECT_EQ(harness.threads.pendingCount(), 2u);

    // Removing: an entry only the address knew goes; one discovery found stays.
    RemoteInstance found = *pool->instance("manual:mac.local:47871");
    // A service name is enough to make the entry count as discovered. Removing the address then
    // clears manualAddress only, and the entry keeps its "manual:" id.
    found.serviceName = "Mac";
    pool->update(found);
    pool->removeManual("mac.local:47871");
    EXPECT_FALSE(pool->instance("manual:mac.local:47871")->manualAddress);
    pool->removeManual("other.local:1");
    EXPECT_FALSE(pool->instance("manual:other.local:1"));
    EXPECT_TRUE(harness.defaults->stringList("remoteManualAddresses").empty());
    pool->stopScanning();
}

TEST(RemotePool, KindsSentAreStoredInTheirFixedOrder) {
    PoolHarness harness;
    const auto pool = harness.make();
    RemoteInstance entry = pairedEntry(studioID, "Studio");
    // pairedEntry() switches on all three kinds, so they are cleared to make each setSends() below
    // a real change.
    entry.sends.clear();
    pool->update(entry);
    harness.freeCalls = 0;
    // Analyze is switched on first but stored second, so the stored list does not depend on the
    // order of the calls. Each kind switched on for the idle computer also makes one announcement,
    // two in all.
    pool->setSends(studioID.text(), RemoteJobKind::analyze, true);
    pool->setSends(studioID.text(), RemoteJobKind::transcribe, true);
    EXPECT_EQ(harness.defaults->value("remoteSendKinds"),
              (nlohmann::json{{studioID.text(), {"transcribe", "analyze"}}}));
    EXPECT_EQ(harness.freeCalls, 2);

    RemoteInstance unpaired = pairedEntry(laptopID, "Laptop");
    unpaired.pairingFingerprint.reset();
    unpaired.sends.clear();
    pool->update(unpaired);
    // For an unpaired computer the call changes neither the entry nor the stored settings.
    pool->setSends(laptopID.text(), RemoteJobKind::analyze, true);
    EXPECT_TRUE(pool->instance(laptopID.text())->sends.empty());
    EXPECT_FALSE(harness.defaults->value("remoteSendKinds")->contains(laptopID.text()));
}

TEST(RemotePool, ConnectProblemFollowsTheRefusedEntries) {
    PoolHarness harness;
    const auto pool = harness.make();
    RemoteInstance entry = pairedEntry(studioID, "Studio");
    entry.blockedByMacOS = true;
    pool->update(entry);
    EXPECT_EQ(pool->connectProblem(), std::string(LocalNetworkPermission::connectHint));
    // The hint is tied to the state of the entries: once the only blocked one is updated with the
    // flag off, it disappears without a separate reset.
    entry.blockedByMacOS = false;
    pool->update(entry);
    EXPECT_EQ(pool->connectProblem(), std::nullopt);
}

}  // namespace
}  // namespace velmarin
