/*
 * Runs a RemotePool against FakeWorker servers on the loopback address and checks what a poll or a
 * pairing leaves in the pool's entries, in the stored settings and at the worker. A refresh greets
 * a computer with /v1/hello and, when a pairing is stored for the id it answers with, asks for its
 * status using the shared secret. refresh() and pair() merely begin the work; harness.settle()
 * carries it through, so results are read after it. Workers and settings are prepared before the
 * worker serves and the pool is made. Entries are copies: a test changes one and hands it back
 * through update().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "PoolHarness.h"
#include "RemoteFixtures.h"
#include "TlsPeers.h"
#include "remote/LocalNetworkPermission.h"
#include "remote/RemoteClientError.h"
#include "remote/RemoteTrustError.h"
#include "support/KeychainSecrets.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using namespace velmarin::testing;

const std::string changedText = RemoteTrustError::text(RemoteTrustError::Case::certificateChanged);
const std::string mismatchText = RemoteTrustError::text(RemoteTrustError::Case::protocolMismatch);

std::string addressOf(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// A pool that knows the worker by its address.
std::shared_ptr<RemotePool> poolFor(PoolHarness& harness, std::uint16_t port) {
    // Has to be set before make(), as the pool takes the typed addresses from the settings when it
    // is made. Such an entry is called "manual:" plus its address until the computer tells its own
    // id.
    harness.defaults->set("remoteManualAddresses", {addressOf(port)});
    return harness.make();
}

// Writes the two settings that a pairing consists of, both keyed by the instance id: the pinned
// fingerprint and the kinds of job to send. Like the typed address, they must be there before the
// pool is made.
void storePairing(PoolHarness& harness, const Uuid& id, const std::string& fingerprint) {
    harness.defaults->set("remotePairedCertificatesV2", nlohmann::json{{id.text(), fingerprint}});
    harness.defaults->set("remoteSendKinds", nlohmann::json{{id.text(), {"transcribe"}}});
}

// A pool that found the worker by discovery and holds a dead address for it.
std::shared_ptr<RemotePool> poolAtDeadAddress(PoolHarness& harness, const FakeWorker& worker) {
    const auto pool = harness.make();
    // The announced service carries the instance id, so the entry is found under that id and not
    // under a "bonjour:" name.
    harness.browser->report({service("Studio", worker.hello.instanceID)});
    RemoteInstance stale = *pool->instance(worker.hello.instanceID.text());
    stale.host = "127.0.0.1";
    // Nothing listens on this port, so the connection fails quickly instead of running into a
    // timeout.
    stale.port = tlspeers::unusedPort();
    pool->update(stale);
    return pool;
}

// A null pointer is how success is passed on, and it becomes no text. An exception_ptr can't be
// looked into directly, so the error is thrown again to reach its message.
std::optional<std::string> thrownText(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
}

TEST(RemotePoolRefresh, AComputerNotPairedIsOnlyGreeted) {
    FakeWorker worker;
    worker.serveGreeting();
    PoolHarness harness;
    const auto pool = poolFor(harness, worker.port());
    bool done = false;
    pool->refresh("manual:" + addressOf(worker.port()), [&] { done = true; });
    harness.settle();
    EXPECT_TRUE(done);

    ASSERT_EQ(pool->instances().size(), 1u);
    const RemoteInstance entry = pool->instances()[0];
    // The entry was asked for under its "manual:" id and has now moved to the instance id from the
    // greeting. Code that holds on to the old id won't find it any more.
    EXPECT_EQ(entry.id, worker.hello.instanceID.text());
    EXPECT_EQ(entry.name, "Studio");
    EXPECT_EQ(entry.manualAddress, addressOf(worker.port()));
    EXPECT_FALSE(entry.status);
    EXPECT_FALSE(entry.lastError);
    EXPECT_FALSE(entry.isPaired());
    EXPECT_EQ(entry.txt, (std::map<std::string, std::string>{{"p", "2"}, {"v", "1.13.2"}}));
    EXPECT_EQ(entry.lastSeen, harness.clock->now());
    EXPECT_EQ(entry.lastPolled, harness.clock->now());
    // One request and no authorization header: the shared secret isn't shown to a computer that
    // hasn't been paired.
    ASSERT_EQ(worker.backend.requests().size(), 1u);
    EXPECT_EQ(worker.backend.requests()[0].path, "/v1/hello");
    EXPECT_FALSE(worker.backend.requests()[0].header("authorization"));
}

TEST(RemotePoolRefresh, RecordsEachOutcomeInTheEntry) {
    const std::uint16_t nobody = tlspeers::unusedPort();
    const struct {
        const char* name;
        // Runs before the worker serves and the pool is made, so it can change the worker's
        // answers, the stored pairing or the secret.
        std::function<void(FakeWorker&, PoolHarness&)> setUp;
        bool reachWorker;  // false: the entry points at a port nobody listens on
        bool statusKept;
        std::optional<std::string> lastError;  // "{address}" stands for the entry's address
        bool blocked;
        // How far the exchange got: 0 means that no request arrived, 1 the greeting alone, 2 the
        // greeting and the request for the status.
        std::size_t requests;
    } rows[] = {
        {"status answered", [](FakeWorker& w, PoolHarness& h) { storePairing(h, w.hello.instanceID, w.fingerprint()); },
         true, true, std::nullopt, false, 2},
        {"status of another instance",
         [](FakeWorker& w, PoolHarness& h) {
             // Fingerprint and greeting are right and just the status names another instance. It
             // is treated like a changed certificate, and the status isn't kept.
             storePairing(h, w.hello.instanceID, w.fingerprint());
             w.status.instanceID = Uuid::random();
         },
         true, false, changedText, false, 2},
        {"status speaking protocol 3",
         [](FakeWorker& w, PoolHarness& h) {
             storePairing(h, w.hello.instanceID, w.fingerprint());
             w.status.protocolVersion = 3;
         },
         true, false, changedText, false, 2},
        {"secret refused",
         [](FakeWorker& w, PoolHarness& h) {
             storePairing(h, w.hello.instanceID, w.fingerprint());
             h.secret = "wrong";
         },
         true, false, "The shared secret does not match that Velmarin's.", false, 2},
        {"no secret set",
         [](FakeWorker& w, PoolHarness& h) {
             storePairing(h, w.hello.instanceID, w.fingerprint());
             // With an empty secret the pool stops after the greeting, while a wrong one is sent
             // and refused by the worker. That is why the two rows differ in their number of
             // requests.
             h.secret.clear();
         },
         true, false, KeychainSecretError::missing().what(), false, 1},
        {"another certificate",
         [](FakeWorker& w, PoolHarness& h) { storePairing(h, w.hello.instanceID, otherIdentity().fingerprint()); },
         true, false, changedText, false, 1},
        {"hello speaking protocol 3", [](FakeWorker& w, PoolHarness&) { w.hello.protocolVersion = 3; }, true, false,
         mismatchText, false, 1},
        {"no answer", [](FakeWorker&, PoolHarness&) {}, false, false,
         "Could not connect to the server “127.0.0.1”. ({address})", false, 0},
        {"refused by the system", [](FakeWorker&, PoolHarness& h) { h.refusing = true; }, false, false,
         LocalNetworkPermission::refusal("{address}"), true, 0},
    };
    for (const auto& row : rows) {
        FakeWorker worker;
        PoolHarness harness;
        row.setUp(worker, harness);
        worker.serveGreeting();
        const std::uint16_t port = row.reachWorker ? worker.port() : nobody;
        const auto pool = poolFor(harness, port);
        pool->refresh("manual:" + addressOf(port));
        harness.settle();

        ASSERT_EQ(pool->instances().size(), 1u) << row.name;
        const RemoteInstance entry = pool->instances()[0];
        EXPECT_EQ(entry.status.has_value(), row.statusKept) << row.name;
        std::optional<std::string> expectedError = row.lastError;
        if (expectedError) {
            const auto at = expectedError->find("{address}");
            // 9 is the length of "{address}". The real address holds a port chosen at run time, so
            // the table can't contain it.
            if (at != std::string::npos) expectedError->replace(at, 9, addressOf(port));
        }
        EXPECT_EQ(entry.lastError, expectedError) << row.name;
        EXPECT_EQ(entry.blockedByMacOS, row.blocked) << row.name;
        EXPECT_EQ(entry.host, "127.0.0.1") << row.name;  // a manual entry keeps its address
        EXPECT_EQ(entry.port, port) << row.name;
        // A failed attempt counts as a poll too, so this time is set in every row, whereas the
        // status is kept only when all went well.
        EXPECT_EQ(entry.lastPolled, harness.clock->now()) << row.name;
        EXPECT_EQ(worker.backend.requests().size(), row.requests) << row.name;
        // The pool as a whole reports a problem only when the system refused the connection. A
        // computer that is off or distrusted concerns its own entry.
        EXPECT_EQ(pool->connectProblem().has_value(), row.blocked) << row.name;
        if (row.statusKept) {
            EXPECT_EQ(entry.id, worker.hello.instanceID.text());
            EXPECT_EQ(entry.sends, std::set{RemoteJobKind::transcribe});
            EXPECT_EQ(entry.pairingFingerprint, worker.fingerprint());
            EXPECT_TRUE(entry.isReachable());
            EXPECT_EQ(harness.log->messages("remote-pool").back(),
                      "Studio at " + addressOf(port) + ": idle, accepts transcribe,diarize,analyze");
        }
    }
}

TEST(RemotePoolRefresh, AnAnnouncedOtherProtocolIsNotContacted) {
    FakeWorker worker;
    worker.serveGreeting();
    PoolHarness harness;
    const auto pool = harness.make();
    RemoteInstance entry;
    entry.id = "bonjour:Studio";
    entry.name = "Studio";
    entry.host = "127.0.0.1";
    entry.port = worker.port();
    // The entry already says that it speaks protocol 3. The worker does listen at this address, so
    // an empty request list shows that the pool decided from the announcement alone.
    entry.txt = {{"p", "3"}};
    pool->update(entry);
    pool->refresh("bonjour:Studio");
    harness.settle();
    EXPECT_EQ(pool->instances()[0].lastError, mismatchText);
    EXPECT_TRUE(worker.backend.requests().empty());
}

TEST(RemotePoolRefresh, ThisComputerLeavesTheList) {
    for (const bool paired : {false, true}) {
        FakeWorker worker;
        PoolHarness harness;
        // The worker answers with this computer's own id, as happens when the pool reaches the
        // node running beside it.
        worker.hello.instanceID = localID;
        worker.status.instanceID = localID;
        if (paired) storePairing(harness, localID, worker.fingerprint());
        worker.serveGreeting();
        const auto pool = poolFor(harness, worker.port());
        if (paired) {
            // Known by its id already, so the pairing is asked at once.
            RemoteInstance known = pool->instances()[0];
            known.instanceID = localID;
            pool->update(known);
        }
        pool->refresh(pool->instances()[0].id);
        harness.settle();
        // Polling oneself removes the entry instead of marking it with an error. Both ways of
        // finding out are covered: by the greeting when unpaired, and by the pinned request when a
        // pairing is stored.
        EXPECT_TRUE(pool->instances().empty()) << paired;
        const auto lines = harness.log->messages("remote-pool");
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("is this computer; dropped") != std::string::npos;
        });
        EXPECT_EQ(logged, paired);
    }
}

TEST(RemotePoolRefresh, ADiscoveredComputerThatStopsAnsweringIsResolvedAgain) {
    FakeWorker worker;
    worker.serveGreeting();
    PoolHarness harness;
    const auto pool = harness.make();
    // No instance id is announced this time, so the entry is known as "bonjour:Studio" until the
    // computer has answered.
    harness.browser->report({service("Studio")});
    const std::string id = "bonjour:Studio";
    RemoteInstance stale = *pool->instance(id);
    stale.host = "127.0.0.1";
    stale.port = tlspeers::unusedPort();
    pool->update(stale);

    pool->refresh(id);
    harness.settle();
    // A discovered address that fails is thrown away, and looking it up again gives nothing yet.
    // Without an address, the next refresh has to resolve the service anew.
    EXPECT_FALSE(pool->instance(id)->host);
    EXPECT_FALSE(pool->instance(id)->port);

    harness.browser->resolved = ServiceBrowsing::HostAndPort{"127.0.0.1", worker.port()};
    pool->refresh(id);
    harness.settle();
    // The answer moved the entry from its "bonjour:" id to the instance id, while the service name
    // stays with it for later lookups.
    const auto found = pool->instance(worker.hello.instanceID.text());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->port, worker.port());
    EXPECT_FALSE(found->lastError);
    EXPECT_EQ(found->serviceName, "Studio");

    // Resolving fails: the last status stays, but it is no longer reachable.
    RemoteInstance answered = *found;
    answered.host.reset();
    answered.port.reset();
    answered.status = worker.status;
    pool->update(answered);
    harness.browser->resolved.reset();
    pool->refresh(answered.id);
    harness.settle();
    const auto unresolved = *pool->instance(answered.id);
    // The old status is still worth showing, but reachable asks for more than having one. Code
    // that picks a computer for a job must go by isReachable().
    EXPECT_TRUE(unresolved.status);
    EXPECT_FALSE(unresolved.isReachable());
    EXPECT_EQ(unresolved.lastError, "Service discovery gave no address for it (nothing reached Studio)");
}

// A computer typed in by address and found by discovery too, whose resolved
// address was dropped after a failure: whatever discovery says next, the
// typed address reaches it.
TEST(RemotePoolRefresh, ATypedAddressStaysUsableWhateverDiscoverySays) {
    const struct {
        const char* name;
        std::optional<ServiceBrowsing::HostAndPort> resolved;  // none: resolving fails
        bool stillAnnounced;
        bool reachedAtResolvedPort;
    } rows[] = {
        {"no longer announced", std::nullopt, false, false},
        {"announced, resolving fails", std::nullopt, true, false},
        {"announced and resolved elsewhere", ServiceBrowsing::HostAndPort{"127.0.0.1", 0}, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWorker worker;
        worker.serveGreeting();
        // Same id, other name and port. The name in the entry then tells which of the two servers
        // was asked.
        FakeWorker moved;  // the same computer, found at another port
        moved.hello = worker.hello;
        moved.hello.name = "Studio moved";
        moved.serveGreeting();
        PoolHarness harness;
        const auto pool = poolFor(harness, worker.port());
        pool->refresh("manual:" + addressOf(worker.port()));
        harness.settle();
        const std::string id = worker.hello.instanceID.text();
        // The report carries the id the typed entry already has, so the two are merged: one entry
        // with both a service name and a typed address.
        harness.browser->report({service("Studio", worker.hello.instanceID)});
        RemoteInstance forgotten = *pool->instance(id);
        ASSERT_EQ(forgotten.serviceName, "Studio");
        ASSERT_TRUE(forgotten.manualAddress);
        forgotten.host.reset();
        forgotten.port.reset();
        pool->update(forgotten);
        // An empty report withdraws the announcement. The entry survives because it was typed in
        // as well.
        if (!row.stillAnnounced) harness.browser->report({});
        // The row gives the host, and the port comes from the worker made for this round.
        if (row.resolved) harness.browser->resolved = ServiceBrowsing::HostAndPort{row.resolved->first, moved.port()};

        pool->refresh(id);
        harness.settle();
        ASSERT_EQ(pool->instances().size(), 1u);
        const RemoteInstance entry = pool->instances()[0];
        // The streamed text is evaluated only when the check fails, that is, when there is an
        // error to dereference.
        EXPECT_FALSE(entry.lastError) << *entry.lastError;
        EXPECT_EQ(entry.lastSeen, harness.clock->now());
        EXPECT_EQ(entry.host, "127.0.0.1");
        // A fresh address from discovery wins over the typed one. When discovery has none, the
        // typed address is used, and in neither case is it lost from the entry.
        EXPECT_EQ(entry.port, row.reachedAtResolvedPort ? moved.port() : worker.port());
        EXPECT_EQ(entry.name, row.reachedAtResolvedPort ? "Studio moved" : "Studio");
        EXPECT_EQ(entry.manualAddress, addressOf(worker.port()));
    }
}

// A discovered computer that stops answering where it was is resolved again
// at once, not a poll later, with a job out or idle: it may have moved to
// another port or address. Only once: an address just resolved that fails
// waits for the next poll.
TEST(RemotePoolRefresh, AComputerWhoseAddressFailsIsResolvedAgainAtOnce) {
    const struct {
        const char* name;
        bool jobOut;
        bool movedThere;  // resolving gives the worker's new port, else another dead one
        // 1 in each row. The dead address leads to one new lookup within the same refresh, and if
        // the new address is dead too, the pool doesn't look again until the next poll.
        int resolves;
        bool answered;
    } rows[] = {
        {"job out, moved", true, true, 1, true},
        {"job out, gone", true, false, 1, false},
        {"nothing out, moved", false, true, 1, true},
        {"nothing out, gone", false, false, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWorker worker;
        worker.serveGreeting();
        PoolHarness harness;
        const auto pool = poolAtDeadAddress(harness, worker);
        const std::string id = worker.hello.instanceID.text();
        // Marks a job as being out at this computer. The table expects the same behaviour with and
        // without one.
        if (row.jobOut) pool->noteSent(Uuid::random(), id);
        harness.browser->resolved = ServiceBrowsing::HostAndPort{
            "127.0.0.1", row.movedThere ? worker.port() : tlspeers::unusedPort()};

        pool->refresh(id);
        harness.settle();
        EXPECT_EQ(harness.browser->resolves, row.resolves);
        const RemoteInstance entry = *pool->instance(id);
        // The entry came from discovery and hasn't answered before, so lastSeen is set only if the
        // second attempt got through.
        EXPECT_EQ(entry.lastSeen.has_value(), row.answered);
        EXPECT_EQ(entry.lastError.has_value(), !row.answered);
        if (row.answered) {
            EXPECT_EQ(entry.port, worker.port());
        }
    }
}

// A job its run gave up on because the computer stopped answering: when that
// computer answers again and still has that very attempt, running or ended,
// it is told to drop it; any other answer just forgets it.
TEST(RemotePoolRefresh, AJobGivenUpForSilenceIsDroppedWhereItStillRunsOrEnded) {
    enum class There { running, ended, unknown };
    const struct {
        const char* name;
        There there;
        // A job sent again keeps its id but is accepted at another time, so acceptedAt tells one
        // attempt from the next.
        bool sameAttempt;  // with the acceptedAt of the attempt given up
        bool sentAgain;    // sent there again meanwhile
        bool dropped;
    } rows[] = {
        {"still runs that attempt", There::running, true, false, true},
        {"ended that attempt", There::ended, true, false, true},
        {"runs a later attempt", There::running, false, false, false},
        {"ended a later attempt", There::ended, false, false, false},
        {"does not know it", There::unknown, true, false, false},
        {"sent there again since", There::running, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWorker worker;
        PoolHarness harness;
        storePairing(harness, worker.hello.instanceID, worker.fingerprint());
        RemoteJobManifest manifest = transcribeManifest({"audio.mp3"});
        RemoteJobStatus attempt(manifest, at("2025-03-01T10:00:00Z"));
        attempt.state = row.there == There::ended ? RemoteJobState::succeeded : RemoteJobState::running;
        // A running job shows up in the worker's status. In the other rows the status names no
        // job, so the pool can learn about an ended one only by asking for the job itself.
        if (row.there == There::running) {
            worker.status.job = attempt;
            worker.status.isBusy = true;
        }
        worker.serveGreeting();
        const std::string jobPath = "/v1/jobs/" + manifest.id.text();
        if (row.there != There::unknown) worker.guarded("GET", jobPath, jsonAnswer(attempt.toJson().dump()));
        // Served in every row, so a DELETE would always arrive and be counted. Where none is
        // expected, it was the pool that held back.
        worker.guarded("DELETE", jobPath, jsonAnswer("{}"));
        const auto pool = poolFor(harness, worker.port());
        RemoteInstance known = pool->instances()[0];
        // With the id filled in, the entry is tied to the stored pairing from the start and can be
        // found under that id below.
        known.instanceID = worker.hello.instanceID;
        pool->update(known);
        const std::string id = worker.hello.instanceID.text();
        // A job noted as sent to this computer is wanted there. Dropping it on account of the old
        // attempt would end the new one.
        if (row.sentAgain) pool->noteSent(manifest.id, id);
        // For a later attempt, the time given up lies one minute earlier: the worker's job was
        // accepted at 10:00, the one given up at 09:59. The ids match, the attempts don't, and
        // nothing is deleted.
        pool->jobGivenUp(manifest.id, id,
                         row.sameAttempt ? attempt.acceptedAt : attempt.acceptedAt - std::chrono::minutes(1));
        // Counts over all requests so far, so after the second refresh an expected 1 still means
        // one DELETE in total and not one per poll.
        const auto deletes = [&] {
            const auto requests = worker.backend.requests();
            return std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
                return request.method == "DELETE" && request.path == jobPath;
            });
        };

        pool->refresh(id);
        harness.settle();
        ASSERT_TRUE(pool->instance(id)->isReachable()) << pool->instance(id)->lastError.value_or("");
        EXPECT_EQ(deletes(), row.dropped ? 1 : 0);
        // Answered once, the job given up is forgotten.
        pool->refresh(id);
        harness.settle();
        EXPECT_EQ(deletes(), row.dropped ? 1 : 0);
    }
}

// A job runs at a computer whose address fails and is found again at another
// (IPv4 gone, reached by link-local): its watch is told the new address
// before the pool says the computer no longer runs the job (it ended there),
// so the run asks there; an address forgotten is no move; a computer the pool
// drops is no longer listed.
TEST(RemotePoolRefresh, AWatchedJobIsToldWhereThePoolFindsItsComputer) {
    FakeWorker worker;
    worker.serveGreeting();
    PoolHarness harness;
    // The pairing is needed because only the status, which an unpaired computer isn't asked for,
    // tells whether the job still runs there.
    storePairing(harness, worker.hello.instanceID, worker.fingerprint());
    const auto pool = poolAtDeadAddress(harness, worker);
    const std::string id = worker.hello.instanceID.text();
    const Uuid job = Uuid::random();
    // The order follows a real run: the job is noted as sent, then watched, then reported as
    // started. The watch is in place before the refresh, so it can count the move.
    pool->noteSent(job, id);
    const auto watch = pool->watchJob(job, id);
    pool->jobStarted(job);
    harness.browser->resolved = ServiceBrowsing::HostAndPort{"127.0.0.1", worker.port()};

    pool->refresh(id);
    harness.settle();
    ASSERT_EQ(pool->instance(id)->port, worker.port());
    // One refresh did it all: the dead address failed, the service was resolved, and the worker
    // answered at the new port. The watch has a client for that port and counts a single move.
    EXPECT_EQ(watch->moves(), 1u);
    ASSERT_TRUE(watch->client());
    EXPECT_EQ(watch->client()->baseURL(), "https://127.0.0.1:" + std::to_string(worker.port()) + "/v1/");
    EXPECT_EQ(watch->sign(), RemoteJobWatch::Sign::notRunningIt) << "idle there: the job ended";
    EXPECT_TRUE(watch->listed());

    // Losing the address must not count as a move, or the run would be sent to ask at an address
    // that doesn't exist.
    RemoteInstance forgotten = *pool->instance(id);
    forgotten.host.reset();
    forgotten.port.reset();
    pool->update(forgotten);
    pool->update(*pool->instance(id));
    EXPECT_EQ(watch->moves(), 1u) << "no address is no move";

    // This computer is known from discovery alone, so once it is no longer announced its entry
    // goes, and the watch says so. A typed address would have kept it.
    harness.browser->report({});
    EXPECT_FALSE(pool->instance(id));
    EXPECT_FALSE(watch->listed());
}

TEST(RemotePoolRefresh, OneRefreshPerEntryAndNoneForUnknownEntries) {
    FakeWorker worker;
    worker.serveGreeting();
    PoolHarness harness;
    const auto pool = poolFor(harness, worker.port());
    int done = 0;
    // Nothing is there to ask, yet the callback is called, and before refresh() returns. Callers
    // can count on it and need no special case for an entry that has vanished.
    pool->refresh("nobody", [&] { ++done; });
    EXPECT_EQ(done, 1);
    const std::string id = "manual:" + addressOf(worker.port());
    pool->refresh(id, [&] { ++done; });
    // The first refresh of this entry is still out, so the second starts no work and calls back at
    // once. That makes 2: the unknown entry and this one. The first follows during settle() and
    // makes 3.
    pool->refresh(id, [&] { ++done; });
    EXPECT_EQ(done, 2);  // the second ended at once
    EXPECT_EQ(harness.threads.pendingCount(), 1u);
    harness.settle();
    EXPECT_EQ(done, 3);
    EXPECT_EQ(worker.backend.requests().size(), 1u);
}

TEST(RemotePoolRefresh, AnAnswerGivenUnderOldTrustIsDropped) {
    FakeWorker worker;
    worker.serveGreeting();
    PoolHarness harness;
    const Uuid other = Uuid::random();
    // A pairing with a computer that has nothing to do with the worker. Forgetting it later shows
    // that a change of trust anywhere affects answers under way.
    storePairing(harness, other, std::string(64, 'd'));
    const auto pool = poolFor(harness, worker.port());
    RemoteInstance paired;
    paired.id = paired.name = "other";
    paired.instanceID = other;
    pool->update(paired);

    const std::string id = "manual:" + addressOf(worker.port());
    pool->refresh(id);
    pool->forgetPairing(other.text());  // trust changes while the greeting is out
    harness.settle();
    const auto entry = pool->instance(id);
    ASSERT_TRUE(entry);
    // The worker was asked, as the request count shows, but the answer was thrown away whole. The
    // entry is still under its "manual:" id and doesn't even count as polled.
    EXPECT_FALSE(entry->lastPolled);
    EXPECT_FALSE(entry->lastSeen);
    EXPECT_EQ(worker.backend.requests().size(), 1u);

    pool->refresh(id);  // asked again at the next chance
    harness.settle();
    EXPECT_TRUE(pool->instance(worker.hello.instanceID.text()));
}

// --- Pairing

struct Pairing {
    std::optional<std::string> failure;  // none: paired
    // Set beside `failure`, which is then filled as well, so that a cancelled attempt can be told
    // from a real error.
    bool cancelled = false;
};

Pairing pairNow(RemotePool& pool, PoolHarness& harness, const std::string& id, const std::string& code,
                const std::function<void()>& meanwhile = {}) {
    // Two levels with different meanings: an empty optional says that the callback wasn't called,
    // and a null pointer inside it says that pairing succeeded.
    std::optional<std::exception_ptr> outcome;
    pool.pair(id, code, [&](std::exception_ptr error) { outcome = error; });
    // Runs after pair() has begun and before settle() lets it finish, which is the gap in which
    // something else can interfere.
    if (meanwhile) meanwhile();
    harness.settle();
    EXPECT_TRUE(outcome.has_value());
    Pairing result;
    if (outcome && *outcome) {
        result.failure = thrownText(*outcome);
        result.cancelled = isCancellation(*outcome);
    }
    return result;
}

TEST(RemotePoolPairing, EachFailureChangesNothing) {
    const Uuid stranger = *Uuid::parse("C0C0C0C0-0000-4000-8000-0000000000C0");
    const struct {
        const char* name;
        std::function<void(FakeWorker&, PoolHarness&)> setUp;
        // A function and not a string, because the code depends on the id and fingerprint of the
        // worker made for each row.
        std::function<std::string(const FakeWorker&)> code;
        std::string expected;
    } rows[] = {
        {"malformed code", [](FakeWorker&, PoolHarness&) {},
         [](const FakeWorker& w) { return w.pairing().code() + ":x"; },
         RemoteTrustError::text(RemoteTrustError::Case::invalidPairingCode)},
        {"another certificate", [](FakeWorker&, PoolHarness&) {},
         [](const FakeWorker& w) { return RemotePairing(w.hello.instanceID, otherIdentity().fingerprint()).code(); },
         changedText},
        {"another instance", [](FakeWorker&, PoolHarness&) {},
         [&](const FakeWorker& w) { return RemotePairing(stranger, w.fingerprint()).code(); }, changedText},
        {"another protocol", [](FakeWorker& w, PoolHarness&) { w.hello.protocolVersion = 3; },
         [](const FakeWorker& w) { return w.pairing().code(); }, mismatchText},
        {"secret refused", [](FakeWorker&, PoolHarness& h) { h.secret = "wrong"; },
         [](const FakeWorker& w) { return w.pairing().code(); }, "The shared secret does not match that Velmarin's."},
        {"no secret", [](FakeWorker&, PoolHarness& h) { h.secret.clear(); },
         [](const FakeWorker& w) { return w.pairing().code(); }, KeychainSecretError::missing().what()},
        {"status of another instance", [&](FakeWorker& w, PoolHarness&) { w.status.instanceID = stranger; },
         [](const FakeWorker& w) { return w.pairing().code(); }, "That Velmarin's answer could not be read."},
    };
    for (const auto& row : rows) {
        FakeWorker worker;
        PoolHarness harness;
        row.setUp(worker, harness);
        worker.serveGreeting();
        const auto pool = poolFor(harness, worker.port());
        // Kept whole for the comparison below. A failed pairing reports through its callback
        // alone: not even an error text or a poll time may change in the entry.
        const RemoteInstance before = pool->instances()[0];
        const Pairing result = pairNow(*pool, harness, before.id, row.code(worker));
        EXPECT_EQ(result.failure, row.expected) << row.name;
        EXPECT_EQ(pool->instances(), std::vector<RemoteInstance>{before}) << row.name;
        // The settings must not be created at all, not even as empty objects, so a failure at any
        // stage comes before the first write.
        EXPECT_FALSE(harness.defaults->contains("remotePairedCertificatesV2")) << row.name;
        EXPECT_FALSE(harness.defaults->contains("remoteSendKinds")) << row.name;
    }

    PoolHarness harness;
    const auto pool = harness.make();
    EXPECT_EQ(pairNow(*pool, harness, "nobody", FakeWorker().pairing().code()).failure,
              "That Velmarin's answer could not be read.");
}

// A found computer whose address went with a failure is looked up again when
// paired, and pairing one that can't be reached says so and what to do.
TEST(RemotePoolPairing, AComputerWithoutAnAddressIsLookedUpAgainFirst) {
    FakeWorker worker;
    worker.serveGreeting();
    PoolHarness harness;
    const auto pool = harness.make();
    harness.browser->report({service("Studio", worker.hello.instanceID)});
    const std::string id = worker.hello.instanceID.text();
    // A report from discovery brings a name and an id but no address. That has to be resolved
    // separately, which is what pairing must do first here.
    ASSERT_FALSE(pool->instance(id)->host);

    const Pairing unreachable = pairNow(*pool, harness, id, worker.pairing().code());
    EXPECT_EQ(unreachable.failure,
              "That Velmarin can't be reached (Service discovery gave no address for it (nothing reached Studio)). "
              "Check that it is on, serving and on this network, then try again.");
    // The lookup was tried once before giving up, and no request could be sent to the worker.
    EXPECT_EQ(harness.browser->resolves, 1);
    EXPECT_FALSE(harness.defaults->contains("remotePairedCertificatesV2"));
    const auto logged = harness.log->messages("remote-pool");
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
        return line.find("Studio could not be paired: no address") != std::string::npos;
    }));

    harness.browser->resolved = ServiceBrowsing::HostAndPort{"127.0.0.1", worker.port()};
    EXPECT_FALSE(pairNow(*pool, harness, id, worker.pairing().code()).failure) << "reachable again: paired at once";
    EXPECT_EQ(pool->instance(id)->pairingFingerprint, worker.fingerprint());

    // An address that takes no connection says so too.
    RemoteInstance dead = *pool->instance(id);
    dead.port = tlspeers::unusedPort();
    pool->update(dead);
    const auto refused = pairNow(*pool, harness, id, worker.pairing().code()).failure;
    ASSERT_TRUE(refused);
    // The prefix is checked alone, since the reason in brackets comes from the failed connection
    // and contains a port chosen at run time.
    EXPECT_TRUE(refused->starts_with("That Velmarin can't be reached (")) << *refused;
}

TEST(RemotePoolPairing, PairingPinsTheCertificateAndForgettingRemovesIt) {
    FakeWorker worker;
    worker.serveGreeting();
    PoolHarness harness;
    const auto pool = poolFor(harness, worker.port());
    const std::string uuid = worker.hello.instanceID.text();

    EXPECT_FALSE(pairNow(*pool, harness, pool->instances()[0].id, worker.pairing().code()).failure);
    ASSERT_EQ(pool->instances().size(), 1u);
    RemoteInstance entry = pool->instances()[0];
    // A successful pairing leaves the entry under the instance id as well, so its old "manual:" id
    // is of no further use.
    EXPECT_EQ(entry.id, uuid);
    EXPECT_EQ(entry.name, "Studio");
    EXPECT_EQ(entry.pairingFingerprint, worker.fingerprint());
    EXPECT_TRUE(entry.status);
    EXPECT_FALSE(entry.lastError);
    // Being paired doesn't yet send any work. The kinds start out empty, are stored as an empty
    // array, and have to be switched on one by one through setSends().
    EXPECT_TRUE(entry.sends.empty());
    EXPECT_EQ(harness.defaults->value("remotePairedCertificatesV2"), (nlohmann::json{{uuid, worker.fingerprint()}}));
    EXPECT_EQ(harness.defaults->value("remoteSendKinds"), (nlohmann::json{{uuid, nlohmann::json::array()}}));
    // The last request carried the secret. It is sent only after the certificate and the id have
    // been matched with the code.
    EXPECT_EQ(worker.backend.requests().back().header("authorization"), std::string("Bearer ") + workerSecret);

    // Pairing again resets the kinds.
    pool->setSends(uuid, RemoteJobKind::diarize, true);
    EXPECT_FALSE(pairNow(*pool, harness, uuid, worker.pairing().code()).failure);
    EXPECT_TRUE(pool->instance(uuid)->sends.empty());
    EXPECT_EQ(harness.defaults->value("remoteSendKinds"), (nlohmann::json{{uuid, nlohmann::json::array()}}));

    // A later poll is pinned to the stored certificate and sends the secret.
    pool->refresh(uuid);
    harness.settle();
    EXPECT_TRUE(pool->instance(uuid)->isReachable());

    pool->forgetPairing(uuid);
    // Read again because `entry` is a copy from before and doesn't follow what the pool does.
    entry = *pool->instance(uuid);
    EXPECT_FALSE(entry.isPaired());
    EXPECT_FALSE(entry.status);
    EXPECT_TRUE(entry.sends.empty());
    EXPECT_EQ(harness.defaults->value("remotePairedCertificatesV2"), nlohmann::json::object());
    // Forgetting takes the fingerprint out of the settings but leaves the computer's list of
    // kinds, now empty.
    EXPECT_EQ(harness.defaults->value("remoteSendKinds"), (nlohmann::json{{uuid, nlohmann::json::array()}}));
}

TEST(RemotePoolPairing, ForgettingDuringAPairingCancelsIt) {
    FakeWorker worker;
    worker.serveGreeting();
    PoolHarness harness;
    const auto pool = poolFor(harness, worker.port());
    const std::string uuid = worker.hello.instanceID.text();
    ASSERT_FALSE(pairNow(*pool, harness, pool->instances()[0].id, worker.pairing().code()).failure);

    // The computer is already paired, and the pairing is forgotten while a second one is out. The
    // later decision wins: when the answer arrives, it must not write back what was just removed.
    const Pairing again = pairNow(*pool, harness, uuid, worker.pairing().code(), [&] { pool->forgetPairing(uuid); });
    EXPECT_TRUE(again.cancelled);
    EXPECT_FALSE(pool->instance(uuid)->isPaired());
    EXPECT_EQ(harness.defaults->value("remotePairedCertificatesV2"), nlohmann::json::object());
}

}  // namespace
}  // namespace velmarin
