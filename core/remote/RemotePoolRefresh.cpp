/*
 * Asks one listed computer who and how it is, and pairs or unpairs computers. A refresh works on
 * its own copy of the entry, which passes from address lookup to hello (skipped for a computer
 * already known as paired) to status, and ends in refreshEnd, which merges it back or drops it.
 * Network waits run on other threads that fill the run or a shared result, while the pool itself
 * is touched on the main thread. Pairing and unpairing raise trustRevision_, and answers begun
 * under an older value are not recorded. Status answers also feed the job watches and clear out
 * jobs given up there.
 */
#include "remote/LocalNetworkPermission.h"
#include "remote/RemoteClientError.h"
#include "remote/RemotePool.h"
#include "remote/RemoteProtocol.h"
#include "remote/RemoteSelection.h"
#include "remote/RemoteTrustError.h"
#include "support/CancellationError.h"
#include "support/KeychainSecrets.h"

#include <algorithm>

namespace velmarin {
namespace {

// An exception_ptr can't be inspected directly, so the error is thrown again and caught here.
// Anything not derived from std::exception has no text to offer and gets the fixed sentence.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// Errors whose own text is meant for people as it stands.
bool isOwnError(const std::exception_ptr& error) {
    // The type decides more than the wording: refreshFailed keeps the address after one of these
    // errors, because they concern trust, the secret or the reply rather than where the computer
    // is.
    try {
        std::rethrow_exception(error);
    } catch (const RemoteClientError&) {
        return true;
    } catch (const RemoteTrustError&) {
        return true;
    } catch (const KeychainSecretError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// True just for an HttpError that counts itself as a transient network failure. pairAt uses this
// to choose between the "can't be reached" advice and handing the error on unchanged.
bool isTransportFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& failure) {
        return failure.isTransientNetworkFailure();
    } catch (...) {
        return false;
    }
}

// A pairing that got no answer, with what to do about it.
std::exception_ptr unreachable(const std::string& reason) {
    // The reason lands inside parentheses followed by a full stop, so one trailing stop is cut:
    // "Timed out." becomes "(Timed out).".
    std::string detail = reason;
    if (detail.ends_with('.')) detail.pop_back();
    return std::make_exception_ptr(std::runtime_error("That Velmarin can't be reached (" + detail +
                                                      "). Check that it is on, serving and on this network, "
                                                      "then try again."));
}

// Points an entry without a host at the address typed for it, when it has
// one that reads as an address.
bool useTypedAddress(RemoteInstance& entry) {
    // Both false returns leave the entry untouched, so callers can go on with whatever it held
    // before.
    if (!entry.manualAddress) return false;
    const auto typed = RemoteSelection::parseAddress(*entry.manualAddress);
    if (!typed) return false;
    entry.host = typed->host;
    entry.port = typed->port;
    return true;
}

}  // namespace

// One refresh: its own copy of the entry, written back at the end.
struct RemotePool::RefreshRun {
    // The id the refresh began under. It is the key in inFlight_ and refreshWaiters_, so it must
    // stay as it is even when the answer gives the entry another instance.
    std::string id;
    std::uint64_t number = 0;  // counts the refreshes begun
    RemoteInstance entry;
    // The value of trustRevision_ when the refresh began. A different value later means a pairing
    // was added or forgotten meanwhile, for this computer or another.
    std::int64_t revision = 0;
    // The pairing this run relies on, looked up once the instance is known. It stays empty for an
    // unpaired computer, and refreshAfterStatus may read it because status is asked of paired ones
    // only.
    std::optional<RemotePairing> pairing;
    std::function<void()> done;
    // Filled on the network thread.
    std::optional<ServiceBrowsing::HostAndPort> resolved;
    // Stops refreshFailed from looking the computer up again straight after a lookup has already
    // been made.
    bool freshAddress = false;  // the host and port were found by this refresh
    std::optional<RemoteHello> hello;
    std::optional<RemoteStatus> status;
};

// Starts the chain of steps. Once the id is in inFlight_, each path has to end in one call of
// refreshEnd, or the computer would count as being asked for good and later refreshes would return
// at once.
void RemotePool::refresh(const std::string& id, std::function<void()> done) {
    const RemoteInstance* found = find(id);
    // With a refresh already under way, `done` runs before that one has an answer. Callers that
    // need the answer go through afterRefresh instead.
    if (found == nullptr || inFlight_.contains(id)) {
        if (done) done();
        return;
    }
    inFlight_.insert(id);
    changed();
    auto run = std::make_shared<RefreshRun>();
    run->id = id;
    // Raised before use, so the first run is number 1. A job noted as started after 4 refreshes
    // ignores the answers of runs 1 to 4 and heeds run 5.
    run->number = ++refreshesBegun_;
    run->entry = *found;
    run->revision = trustRevision_;
    run->done = std::move(done);
    // Set on the copy, so the list learns of it when the run is written back.
    run->entry.lastPolled = now();

    // A lookup is needed only when there is no host yet and there are both a discovered endpoint
    // and a browser to resolve it. Otherwise the run goes on with the known or typed address, and
    // refreshAfterAddress reports an entry that has neither.
    if (run->entry.host || !run->entry.endpoint || !env_.browser) {
        // An address the person typed stays usable whatever discovery says.
        if (!run->entry.host) run->freshAddress = useTypedAddress(run->entry);
        refreshAfterAddress(run);
        return;
    }
    // The endpoint and the browser are copied out so that the network thread need not reach into
    // the pool, which may be gone before the lookup ends.
    const DnsServiceName endpoint = *run->entry.endpoint;
    std::shared_ptr<ServiceBrowsing> browser = env_.browser;
    away(
        [run, endpoint, browser](std::stop_token stop) {
            // Resolving by connecting is the second attempt, made when the first one throws. Each
            // has its own limit of 5 seconds, so an unanswered lookup may take about 10.
            try {
                run->resolved = browser->resolve(endpoint, resolveTimeout, stop);
            } catch (...) {
                // When the pool is shutting down, the failure is passed on rather than starting a
                // second wait.
                if (stop.stop_requested()) throw;
                run->resolved = browser->resolveByConnecting(endpoint, resolveTimeout, stop);
            }
        },
        [run](RemotePool& pool, std::exception_ptr failure) {
            RemoteInstance& entry = run->entry;
            if (failure) {
                const std::string reason = describe(failure);
                pool.log_.error(entry.name + " could not be resolved: " + reason);
                // The typed address is the last resort. Marking it fresh means that a failure
                // there as well does not set off another lookup at once.
                if (useTypedAddress(entry)) {
                    run->freshAddress = true;
                    pool.refreshAfterAddress(run);
                    return;
                }
                entry.lastError = "Service discovery gave no address for it (" + reason + ")";
                entry.blockedByMacOS = false;
                // Ends here without refreshFailed, so a failed lookup is not repeated at once. The
                // entry still has no host and is looked up again by its next refresh.
                pool.refreshEnd(run, true);
                return;
            }
            entry.host = run->resolved->first;
            entry.port = run->resolved->second;
            run->freshAddress = true;
            pool.log_.notice(entry.name + " resolved to " + entry.address().value_or("?"));
            pool.refreshAfterAddress(run);
        });
}

void RemotePool::refreshAfterAddress(const std::shared_ptr<RefreshRun>& run) {
    RemoteInstance& entry = run->entry;
    // Reached without a host when nothing could be looked up and no typed address could be read.
    if (!entry.host || !entry.port) {
        entry.lastError = "Not a usable address.";
        refreshEnd(run, true);
        return;
    }
    // An entry whose instance is known to be paired goes straight to status. One known by address
    // alone has no instance yet, so it is greeted first and its pairing is looked up in
    // refreshAfterHello.
    if (entry.instanceID) run->pairing = storedPairing(*entry.instanceID);
    if (run->pairing) {
        entry.pairingFingerprint = run->pairing->fingerprint;
        // The entry has a host, a port and a pairing at this point, so a missing client is
        // reported as a missing secret.
        const auto paired = client(entry);
        if (!paired) {
            refreshFailed(run, std::make_exception_ptr(KeychainSecretError::missing()));
            return;
        }
        refreshAskStatus(run, *paired);
        return;
    }
    // Not paired: greeted only, and only when it could understand us.
    if (const auto version = entry.protocolVersion(); version && *version != remoteProtocolVersion) {
        // Ends before anything is sent. This is one of the errors after which the address is kept.
        // An entry with no known version is greeted, since the hello will tell it.
        refreshFailed(run, std::make_exception_ptr(RemoteTrustError(RemoteTrustError::Case::protocolMismatch)));
        return;
    }
    // There is no pairing to pin to yet, so this client is used for the hello and nothing else.
    const auto greeter = RemoteClient::make(*entry.host, *entry.port, {}, std::nullopt, env_.session);
    if (!greeter) {
        refreshFailed(run, std::make_exception_ptr(RemoteClientError::badReply()));
        return;
    }
    // The greeter is copied into the closure because the thread outlives this call. The hello
    // travels back in the run, written before the second closure reads it on the main thread.
    away([run, greeter = *greeter](std::stop_token stop) { run->hello = greeter.hello(stop); },
         [run](RemotePool& pool, std::exception_ptr failure) {
             if (failure) {
                 pool.refreshFailed(run, failure);
             } else {
                 pool.refreshAfterHello(run, *run->hello);
             }
         });
}

void RemotePool::refreshAfterHello(const std::shared_ptr<RefreshRun>& run, const RemoteHello& hello) {
    // An answer given under the old trust is not recorded.
    if (trustRevision_ != run->revision) {
        // Passing false leaves the listed entry as the trust change made it. Writing this copy
        // back could restore a pairing fingerprint that was just forgotten.
        refreshEnd(run, false);
        return;
    }
    if (hello.instanceID == env_.localInstanceID) {
        // This computer answered itself, for example through its own typed address. The entry is
        // erased and not written back, since update would list it again.
        std::erase_if(instances_, [&](const RemoteInstance& entry) { return entry.id == run->id; });
        changed();
        refreshEnd(run, false);
        return;
    }
    RemoteInstance& entry = run->entry;
    entry.instanceID = hello.instanceID;
    entry.name = hello.name;
    entry.txt["v"] = hello.appVersion;
    entry.txt["p"] = std::to_string(hello.protocolVersion);
    // A hello carries no status, and the instance may differ from the one last seen here. Status,
    // kinds and fingerprint are therefore cleared and filled in again only from what is stored or
    // answered for the new instance.
    entry.status.reset();
    entry.sends.clear();
    entry.pairingFingerprint.reset();
    entry.lastSeen = now();
    entry.lastError.reset();
    // A mismatch is noted but does not stop the run: an unpaired computer is still listed under
    // its name, with this text as its error.
    if (hello.protocolVersion != remoteProtocolVersion) {
        entry.lastError = RemoteTrustError::text(RemoteTrustError::Case::protocolMismatch);
    }
    entry.blockedByMacOS = false;
    // Looked up by the instance just learned. A paired computer reached at a newly typed address
    // is recognised here and goes on to status.
    run->pairing = storedPairing(hello.instanceID);
    if (!run->pairing) {
        refreshEnd(run, true);
        return;
    }
    entry.pairingFingerprint = run->pairing->fingerprint;
    const auto paired = client(entry);
    if (!paired) {
        refreshFailed(run, std::make_exception_ptr(KeychainSecretError::missing()));
        return;
    }
    refreshAskStatus(run, *paired);
}

// The last network step, shared by both ways in: directly for a known pairing, or after a hello.
void RemotePool::refreshAskStatus(const std::shared_ptr<RefreshRun>& run, const RemoteClient& paired) {
    away([run, paired](std::stop_token stop) { run->status = paired.status(stop); },
         [run](RemotePool& pool, std::exception_ptr failure) {
             if (failure) {
                 pool.refreshFailed(run, failure);
             } else {
                 pool.refreshAfterStatus(run, *run->status);
             }
         });
}

void RemotePool::refreshAfterStatus(const std::shared_ptr<RefreshRun>& run, const RemoteStatus& status) {
    // Checked again because trust may have changed during this wait too, even when it still
    // matched after the hello.
    if (trustRevision_ != run->revision) {
        refreshEnd(run, false);
        return;
    }
    // The computer at this address has to be the paired instance and speak this protocol.
    // Otherwise nothing of its answer reaches the entry, the watches or the jobs given up.
    if (status.instanceID != run->pairing->instanceID || status.protocolVersion != remoteProtocolVersion) {
        refreshFailed(run, std::make_exception_ptr(RemoteTrustError(RemoteTrustError::Case::certificateChanged)));
        return;
    }
    RemoteInstance& entry = run->entry;
    const std::string address = entry.address().value_or("?");
    // Needed besides the check after the hello, because entries known as paired skip the hello.
    if (status.instanceID == env_.localInstanceID) {
        log_.notice(entry.name + " at " + address + " is this computer; dropped");
        std::erase_if(instances_, [&](const RemoteInstance& item) { return item.id == run->id; });
        changed();
        refreshEnd(run, false);
        return;
    }
    // Builds the comma-separated list for the log line, empty when the computer accepts nothing.
    std::string accepts;
    for (const RemoteJobKind kind : status.capabilities.accepts) {
        if (!accepts.empty()) accepts += ",";
        accepts += rawValue(kind);
    }
    log_.notice(status.name + " at " + address + ": " + (status.isBusy ? "busy" : "idle") + ", accepts " + accepts);
    learnedStatus(*run, status);
    dropGivenUp(*run, status);
    entry.status = status;
    entry.name = status.name;
    entry.instanceID = status.instanceID;
    entry.lastSeen = now();
    entry.lastError.reset();
    entry.blockedByMacOS = false;
    // What is sent there is this computer's own stored choice, not the list of kinds the other one
    // accepts.
    entry.sends = storedSends(status.instanceID);
    entry.pairingFingerprint = run->pairing->fingerprint;
    refreshEnd(run, true);
}

void RemotePool::learnedStatus(const RefreshRun& run, const RemoteStatus& status) {
    // The run's entry may not carry the answering instance yet, so a copy with it filled in is
    // what the watches are matched against.
    RemoteInstance answered = run.entry;
    answered.instanceID = status.instanceID;
    for (auto& [job, watched] : watched_) {
        // A computer may be listed first under a discovery or address id and later under its
        // instance, so a watch made under either one belongs to it.
        if (watched.id != run.id && watched.id != status.instanceID.text()) continue;
        // Where it answered comes first: a job that ended there while its run
        // asked an old address is fetched from the new one, not lost.
        followEntry(watched, &answered);
        // A poll begun before the job started there may have been answered before it did.
        if (!watched.startedAfter || run.number <= *watched.startedAfter) continue;
        // An idle computer and one running another job both count as not running this one. That
        // covers a job that has ended there, so the sign does not by itself mean the job was lost.
        if (!status.job || status.job->id != job) watched.watch->tell(RemoteJobWatch::Sign::notRunningIt);
    }
}

void RemotePool::dropGivenUp(const RefreshRun& run, const RemoteStatus& status) {
    // Jobs may have been given up under the entry's id or under the instance. If both are the same
    // text, the second lookup finds nothing, because the first has erased the record.
    for (const std::string& key : {run.id, status.instanceID.text()}) {
        const auto found = givenUp_.find(key);
        if (found == givenUp_.end()) continue;
        // Taken out of the map before any request goes out, so each job given up is tried once. A
        // failed deletion is not kept for a later poll.
        const std::map<Uuid, Clock::TimePoint> jobs = std::move(found->second);
        givenUp_.erase(found);
        if (!run.entry.host || !run.entry.port) continue;
        const auto client = RemoteClient::make(*run.entry.host, *run.entry.port, env_.secret(), run.pairing,
                                               env_.session);
        if (!client) continue;
        for (const auto& [job, acceptedAt] : jobs) {
            // Sent there again since: that run owns it now.
            if (const auto out = outstanding_.find(key); out != outstanding_.end() && out->second.contains(job))
                continue;
            // Another attempt of the same job is not ours to drop.
            if (status.job && status.job->id == job && status.job->acceptedAt != acceptedAt) continue;
            log_.notice(status.name + " answers again after a job was given up for its silence; dropping it there");
            // Each deletion waits on its own thread with its own copy of the client, so a slow one
            // holds up neither the others nor this refresh.
            away(
                [client = *client, job, acceptedAt](std::stop_token stop) {
                    // Running or ended: nobody will fetch it.
                    const auto there = client.job(job, stop);
                    // The status shows at most the job running there, so an ended one must be
                    // asked for by id. Comparing acceptedAt again also spares a newer attempt of
                    // the same job that was accepted after the status was given.
                    if (there && there->acceptedAt == acceptedAt) client.deleteJob(job, stop);
                },
                [](RemotePool&, std::exception_ptr) {
                    // Not dropped: the worker gives it up itself once nobody asks about it.
                });
        }
    }
}

// Common end of failed steps once there is an address, and of trust or secret errors. It records
// the failure in the copy and decides whether the computer is looked up again.
void RemotePool::refreshFailed(const std::shared_ptr<RefreshRun>& run, std::exception_ptr error) {
    if (trustRevision_ != run->revision) {
        refreshEnd(run, false);
        return;
    }
    RemoteInstance& entry = run->entry;
    // What it last said of itself no longer holds, so an unreachable computer does not keep
    // showing an old status.
    entry.status.reset();
    const bool refused = env_.refusedConnection && env_.refusedConnection(error);
    const std::string address = entry.address().value_or("no address");
    log_.error(entry.name + " at " + address + " did not answer: " +
               (refused ? std::string("the system refused the connection (firewall)") : describe(error)));
    entry.blockedByMacOS = refused;
    const bool own = isOwnError(error);
    // The order matters: an error with its own text is shown as it stands even if the system also
    // refused the connection. Other errors get the address added, as in "Timed out (host:port)".
    if (own) {
        entry.lastError = describe(error);
    } else if (refused) {
        entry.lastError = LocalNetworkPermission::refusal(address);
    } else {
        entry.lastError = describe(error) + " (" + address + ")";
    }
    // A discovered computer is resolved afresh: its address may have changed
    // (a link that lost IPv4 still reaches it by IPv6). That happens at once,
    // busy or idle, unless the address that failed was just resolved.
    const bool forget = entry.endpoint && !own;
    // An entry without an endpoint keeps its address, since discovery could not supply another.
    if (forget) {
        entry.host.reset();
        entry.port.reset();
    }
    // For example, a remembered address fails with freshAddress false, so the computer is
    // refreshed again. That run resolves it and sets freshAddress, and if it fails too, this is
    // false and the repeats stop until the next poll.
    const bool again = forget && !run->freshAddress;
    // Writing back may list the entry under its instance instead of the id this run began with, so
    // the repeat asks for the instance when it is known.
    const std::string id = entry.instanceID ? entry.instanceID->text() : run->id;
    refreshEnd(run, true);
    // Posted after refreshEnd has taken the id out of inFlight_; before that, the new refresh
    // would return without asking.
    if (again) post([id](RemotePool& pool) { pool.refresh(id); });
}

// Closes the run in a fixed order: the id is freed, the entry is written, then the callbacks run.
// They therefore see the result and may start another refresh of the same computer.
void RemotePool::refreshEnd(const std::shared_ptr<RefreshRun>& run, bool writeBack) {
    inFlight_.erase(run->id);
    // Moved out of the map first, because a step may itself queue new waiters while these are
    // being run.
    std::vector<std::function<void()>> waiting;
    if (const auto found = refreshWaiters_.find(run->id); found != refreshWaiters_.end()) {
        waiting = std::move(found->second);
        refreshWaiters_.erase(found);
    }
    if (writeBack) {
        update(run->entry);
    } else {
        // Observers are told even when nothing is written back, since the computer is no longer
        // being asked.
        changed();
    }
    if (run->done) run->done();
    for (const auto& step : waiting) step();
}

// --- Pairing

void RemotePool::pair(const std::string& id, std::string_view code, std::function<void(std::exception_ptr)> done) {
    // A code that can't be read is reported through `done`, not thrown. In this and the other
    // early returns `done` runs before pair itself returns.
    std::optional<RemotePairing> pairing;
    try {
        pairing = RemotePairing::fromCode(code);
    } catch (...) {
        done(std::current_exception());
        return;
    }
    const RemoteInstance* found = find(id);
    if (found == nullptr) {
        done(std::make_exception_ptr(RemoteClientError::badReply()));
        return;
    }
    // Refreshing first can bring back the address that refreshFailed cleared. The entry pointer is
    // looked up again afterwards, as the list may have changed.
    if (!found->host || !found->port) {
        // Its address went with a failure: looked up again first, not left
        // until its next poll.
        afterRefresh(id, [id, pairing = *pairing, done](RemotePool& pool) {
            // An answer there lists it under its instance from now on.
            const std::string now = pool.find(id) ? id : pairing.instanceID.text();
            const RemoteInstance* entry = pool.find(now);
            if (entry != nullptr && entry->host && entry->port) return pool.pairAt(now, pairing, done);
            const std::string reason = entry && entry->lastError ? *entry->lastError : "it is not listed any more";
            pool.log_.error((entry ? entry->name : id) + " could not be paired: no address (" + reason + ")");
            done(unreachable(reason));
        });
        return;
    }
    pairAt(id, *pairing, std::move(done));
}

// Calling refresh alone would not do: for a computer already being asked, it runs its callback at
// once. Such a step is queued for refreshEnd instead. For an id no longer listed, the step runs
// immediately.
void RemotePool::afterRefresh(const std::string& id, std::function<void(RemotePool&)> then) {
    // The step may be stored in the pool's own refreshWaiters_, where an owning pointer would keep
    // the pool alive.
    std::weak_ptr<RemotePool> weak = weak_from_this();
    auto step = [weak, then = std::move(then)] {
        if (auto pool = weak.lock()) then(*pool);
    };
    if (inFlight_.contains(id)) {
        refreshWaiters_[id].push_back(std::move(step));
    } else {
        refresh(id, std::move(step));
    }
}

void RemotePool::pairAt(const std::string& id, const RemotePairing& code,
                        std::function<void(std::exception_ptr)> done) {
    // Needs an entry that is listed and has a host and port. Both callers check this in the same
    // turn, and it is not checked again here.
    const RemoteInstance* found = find(id);
    // Fixes the address and details that are being proved, whatever happens to the list during the
    // wait.
    auto copy = std::make_shared<RemoteInstance>(*found);
    const std::optional<RemotePairing> pairing = code;
    // Pinned to the code's certificate, not to anything stored.
    const auto pinned = RemoteClient::make(*copy->host, *copy->port, env_.secret(), pairing, env_.session);
    if (!pinned) {
        done(std::make_exception_ptr(RemoteClientError::badReply()));
        return;
    }
    const std::int64_t revision = trustRevision_;
    // Carries the answer between the two closures: written on the network thread, read on the main
    // thread after that work has succeeded.
    auto status = std::make_shared<std::optional<RemoteStatus>>();
    away(
        [pinned = *pinned, expected = *pairing, status](std::stop_token stop) {
            // The hello comes first so that a wrong instance or protocol fails with its own trust
            // error before the status is asked for.
            const RemoteHello hello = pinned.hello(stop);
            if (hello.instanceID != expected.instanceID) {
                throw RemoteTrustError(RemoteTrustError::Case::certificateChanged);
            }
            if (hello.protocolVersion != remoteProtocolVersion) {
                throw RemoteTrustError(RemoteTrustError::Case::protocolMismatch);
            }
            RemoteStatus answer = pinned.status(stop);
            if (answer.instanceID != expected.instanceID || answer.protocolVersion != remoteProtocolVersion) {
                throw RemoteClientError::badReply();
            }
            *status = std::move(answer);
        },
        [id, copy, pairing = *pairing, revision, status, done](RemotePool& pool, std::exception_ptr failure) {
            if (failure) {
                // A cancellation is still handed to `done`, but is no failure of the computer and
                // is not logged as one.
                if (!isCancellation(failure))
                    pool.log_.error(copy->name + " at " + copy->address().value_or("?") +
                                    " could not be paired: " + describe(failure));
                // Advice to check power and network fits only when no answer came. A trust error
                // or a bad reply passes through unchanged.
                done(isTransportFailure(failure) ? unreachable(describe(failure)) : failure);
                return;
            }
            // With revision 3 at the start, forgetting any pairing during the wait makes it 4, and
            // this attempt ends as cancelled although the computer proved itself.
            if (pool.trustRevision_ != revision || pool.find(id) == nullptr) {
                done(std::make_exception_ptr(CancellationError()));
                return;
            }
            const std::string key = pairing.instanceID.text();
            // Nothing is stored before this point, which is how a failed attempt leaves the old
            // pairing in place. Pairing the same instance again replaces its fingerprint.
            pool.pairings_[key] = pairing.fingerprint;
            // A new pairing starts with no job kinds switched on, even if some were chosen under
            // an earlier one.
            pool.sendKinds_[key] = {};
            // Makes refreshes already under way end without writing back, as they began before
            // this pairing existed.
            ++pool.trustRevision_;
            pool.persistPairings();
            pool.persistSendKinds();

            RemoteInstance entry = *copy;
            entry.instanceID = pairing.instanceID;
            entry.name = (*status)->name;
            entry.status = **status;
            entry.pairingFingerprint = pairing.fingerprint;
            entry.sends.clear();
            entry.lastError.reset();
            entry.lastSeen = pool.now();
            // Merged through update, so other entries of the same instance are replaced and the
            // list is complete before `done` runs.
            pool.update(std::move(entry));
            done(nullptr);
        });
}

void RemotePool::forgetPairing(const std::string& id) {
    RemoteInstance* entry = find(id);
    // An entry whose instance was never learned can have no pairing, since pairings are stored by
    // instance.
    if (entry == nullptr || !entry->instanceID) return;
    const std::string key = entry->instanceID->text();
    pairings_.erase(key);
    sendKinds_[key] = {};
    // Raised so that a status answer still on its way can't put the fingerprint and status cleared
    // below back into the list.
    ++trustRevision_;
    persistPairings();
    persistSendKinds();
    // The entry stays listed with its address. The next refresh finds no pairing and greets it as
    // an unpaired computer.
    entry->pairingFingerprint.reset();
    entry->status.reset();
    entry->sends.clear();
    changed();
}

}  // namespace velmarin
