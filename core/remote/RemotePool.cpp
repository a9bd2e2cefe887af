/*
 * Keeps the list of computers jobs may be sent to, together with the user's settings for them, and
 * tells which can take a job now. Settings are loaded once at construction and written back whole
 * on each change. A change to the list ends in changed(), which brings the watches of jobs away up
 * to date before observers hear of it. Slow work leaves through away() and comes back through the
 * main queue, and since no method here takes a lock, the pool's state must be touched from that
 * queue's thread alone.
 */
#include "remote/RemotePool.h"

#include "remote/RemoteSelection.h"
#include "support/Text.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

// The default for env_.startThread. The thread is detached, so nobody waits for it: a closure must
// own what it uses and cope with the pool having gone, as the one built in away() does.
void startPoolThread(std::function<void()> closure) {
    std::thread thread([closure = std::move(closure)] {
        pthread_setname_np(pthread_self(), "vm-pool");
        closure();
    });
    thread.detach();
}

// All or nothing: a single item that is not a string makes the whole list count as empty, unlike
// the two readers below, which skip just the bad entry.
std::vector<std::string> storedList(const UserDefaults& defaults, std::string_view key) {
    const auto value = defaults.value(key);
    if (!value || !value->is_array()) return {};
    std::vector<std::string> list;
    for (const auto& item : *value) {
        if (!item.is_string()) return {};
        list.push_back(item.get<std::string>());
    }
    return list;
}

// A malformed entry is skipped alone, so one bad value never costs the
// others their pairing or their job kinds.
std::map<std::string, std::vector<std::string>> storedKinds(const UserDefaults& defaults) {
    std::map<std::string, std::vector<std::string>> kinds;
    const auto value = defaults.value(RemotePool::sendKindsKey);
    if (!value || !value->is_object()) return kinds;
    for (const auto& [key, item] : value->items()) {
        if (!item.is_array()) continue;
        std::vector<std::string> list;
        bool wellFormed = true;
        for (const auto& kind : item) {
            if (!kind.is_string()) {
                wellFormed = false;
                break;
            }
            list.push_back(kind.get<std::string>());
        }
        // A key whose list holds a wrong item is left out altogether, not shortened: ["a", 3]
        // stores nothing for its key.
        if (wellFormed) kinds.emplace(key, std::move(list));
    }
    return kinds;
}

std::map<std::string, std::string> storedPairings(const UserDefaults& defaults) {
    std::map<std::string, std::string> pairings;
    const auto value = defaults.value(RemotePool::pairingsKey);
    if (!value || !value->is_object()) return pairings;
    for (const auto& [key, item] : value->items()) {
        if (item.is_string()) pairings.emplace(key, item.get<std::string>());
    }
    return pairings;
}

}  // namespace

// The browser's callback is set here and not in the constructor because a weak pointer needs the
// shared owner to exist first. Being weak, it does not keep the pool alive through the browser.
std::shared_ptr<RemotePool> RemotePool::create(Environment environment) {
    std::shared_ptr<RemotePool> pool(new RemotePool(std::move(environment)));
    if (pool->env_.browser) {
        std::weak_ptr<RemotePool> weak = pool;
        pool->env_.browser->setOnChange([weak](const std::vector<DiscoveredService>& services) {
            if (auto alive = weak.lock()) alive->discovered(services);
        });
    }
    return pool;
}

RemotePool::RemotePool(Environment environment) : env_(std::move(environment)), log_("remote-pool", env_.log) {
    // Fills in what the caller left out, so the rest of the code can use these without checking.
    // The main queue gets no substitute and must be supplied.
    if (!env_.defaults) env_.defaults = std::make_shared<UserDefaults>();
    if (!env_.clock) env_.clock = std::make_shared<SystemClock>();
    if (!env_.sleeper) env_.sleeper = std::make_shared<SystemSleeper>();
    if (!env_.startThread) env_.startThread = startPoolThread;
    if (!env_.secret) env_.secret = [] { return std::string(); };

    const UserDefaults& defaults = *env_.defaults;
    dispatchEnabled_ = defaults.boolValue(dispatchEnabledKey, false);
    manualAddresses_ = storedList(defaults, manualAddressesKey);
    sendKinds_ = storedKinds(defaults);
    pairings_ = storedPairings(defaults);
    // Stored order until the first change.
    for (const std::string& address : manualAddresses_) instances_.push_back(manualInstance(address));
}

RemotePool::~RemotePool() {
    // Work still running in away() sees the stop through its token. It is not waited for; its
    // result is dropped because the weak pointer no longer locks.
    lifetime_.request_stop();
    if (poller_) poller_->request_stop();
    if (env_.browser) env_.browser->setOnChange({});
}

Clock::TimePoint RemotePool::now() const { return env_.clock->now(); }

void RemotePool::changed() {
    // Watches come first, so an observer that looks at one already finds the new name and address.
    // A computer no longer listed keeps the last name its watch had.
    for (auto& [job, watched] : watched_) {
        watched.watch->rename(nameOf(watched.id, watched.watch->name()));
        followEntry(watched, find(watched.id));
    }
    observers_.notify();
}

void RemotePool::followEntry(Watched& watched, const RemoteInstance* entry) {
    watched.watch->list(entry != nullptr);
    if (entry == nullptr) return;
    const auto address = entry->address();
    // An address forgotten after a failure is no move: the run keeps asking
    // where it did until another is found.
    if (!address || address == watched.address) return;
    const auto there = client(*entry);
    // The stored address is left as it was when no client can be made, for example without a
    // pairing, so the next change tries the move again.
    if (!there) return;
    watched.address = address;
    watched.watch->follow(*there);
}

Subscription RemotePool::subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

void RemotePool::setInstances(std::vector<RemoteInstance> instances) {
    // An equal list is dropped silently, which spares observers a notification about nothing.
    if (instances == instances_) return;
    instances_ = std::move(instances);
    changed();
}

// The pointer goes into instances_ and is good only until that list is next replaced, grown or
// shortened. Null when no entry has the id.
RemoteInstance* RemotePool::find(const std::string& id) {
    const auto found = std::find_if(instances_.begin(), instances_.end(),
                                    [&](const RemoteInstance& entry) { return entry.id == id; });
    return found == instances_.end() ? nullptr : &*found;
}

void RemotePool::setOnFreeRemote(std::function<void()> callback) {
    onFreeRemote_ = std::move(callback);
    changed();
}

void RemotePool::setDispatchEnabled(bool enabled) {
    if (enabled != dispatchEnabled_) {
        dispatchEnabled_ = enabled;
        changed();
    }
    // Storing and scanning happen even when the value is unchanged, so a call with the setting
    // loaded at construction still starts the scan. Switching off stops it only if keepScanning_
    // does not want it too.
    env_.defaults->set(dispatchEnabledKey, enabled);
    if (enabled) {
        startScanning();
    } else if (!keepScanning_) {
        stopScanning();
    }
}

// The second reason to scan, independent of dispatching: scanning ends when both are off. Unlike
// dispatching, it is not written to the settings.
void RemotePool::setKeepScanning(bool keep) {
    if (keep != keepScanning_) {
        keepScanning_ = keep;
        changed();
    }
    if (keep) {
        startScanning();
    } else if (!dispatchEnabled_) {
        stopScanning();
    }
}

void RemotePool::persistManualAddresses() { env_.defaults->set(manualAddressesKey, manualAddresses_); }

void RemotePool::persistSendKinds() {
    // Starts as an object because a default JSON value is null; with no kinds at all, {} is
    // stored.
    nlohmann::json stored = nlohmann::json::object();
    for (const auto& [key, kinds] : sendKinds_) stored[key] = kinds;
    env_.defaults->set(sendKindsKey, std::move(stored));
}

void RemotePool::persistPairings() {
    nlohmann::json stored = nlohmann::json::object();
    for (const auto& [key, fingerprint] : pairings_) stored[key] = fingerprint;
    env_.defaults->set(pairingsKey, std::move(stored));
}

// The id is made from the address until the computer's own UUID is known; update() then replaces
// it. An address that does not parse still gets an entry, but without host and port, so client()
// returns nothing for it.
RemoteInstance RemotePool::manualInstance(const std::string& address) {
    RemoteInstance entry;
    entry.id = "manual:" + address;
    entry.name = address;
    entry.manualAddress = address;
    if (const auto parsed = RemoteSelection::parseAddress(address)) {
        entry.host = parsed->host;
        entry.port = parsed->port;
    }
    return entry;
}

// --- Bookkeeping

void RemotePool::update(RemoteInstance entry) {
    // The id is kept from before the switch to the UUID, because the list may still hold the entry
    // under it. An entry that came in as "manual:" plus an address and has learned its UUID thus
    // replaces both its old row and a row already listed under that UUID.
    const std::string incomingID = entry.id;
    RemoteInstance fresh = std::move(entry);
    if (fresh.instanceID) fresh.id = fresh.instanceID->text();

    std::vector<RemoteInstance> kept;
    std::vector<RemoteInstance> removed;
    for (RemoteInstance& existing : instances_) {
        const bool sameComputer = existing.id == incomingID || existing.id == fresh.id ||
                                  (existing.instanceID && existing.instanceID == fresh.instanceID);
        (sameComputer ? removed : kept).push_back(std::move(existing));
    }
    // The new entry's own values win; the replaced rows only fill gaps, the first one with a value
    // deciding. This keeps a manual address when the same computer is also discovered, and the
    // other way round.
    for (const RemoteInstance& old : removed) {
        if (!fresh.serviceName) fresh.serviceName = old.serviceName;
        if (!fresh.endpoint) fresh.endpoint = old.endpoint;
        if (!fresh.manualAddress) fresh.manualAddress = old.manualAddress;
        if (fresh.txt.empty()) fresh.txt = old.txt;
    }
    // Worked out before the entry is moved into the list. A job of ours still outstanding there
    // rules the computer out even if its status says it is idle.
    const bool free = fresh.isReachable() && !fresh.isBusy() && !outstanding_.contains(fresh.id);
    kept.push_back(std::move(fresh));
    RemoteSelection::sortForDisplay(kept);
    instances_ = std::move(kept);
    changed();
    // Called last, so the callback finds the new list in place when it looks for a computer to
    // use.
    if (free && onFreeRemote_) onFreeRemote_();
}

void RemotePool::sortInstances() {
    RemoteSelection::sortForDisplay(instances_);
    changed();
}

// Both a pairing and stored kinds are needed; otherwise nothing is sent there. Stored names that
// match no known kind are skipped.
std::set<RemoteJobKind> RemotePool::storedSends(const Uuid& instanceID) const {
    const std::string key = instanceID.text();
    const auto kinds = sendKinds_.find(key);
    if (!pairings_.contains(key) || kinds == sendKinds_.end()) return {};
    std::set<RemoteJobKind> sends;
    for (const std::string& raw : kinds->second) {
        if (const auto kind = remoteJobKind(raw)) sends.insert(*kind);
    }
    return sends;
}

std::optional<RemotePairing> RemotePool::storedPairing(const Uuid& instanceID) const {
    const auto found = pairings_.find(instanceID.text());
    if (found == pairings_.end()) return std::nullopt;
    return RemotePairing(instanceID, found->second);
}

// Empty unless the host, port and UUID are known and a pairing is stored for that UUID. The secret
// is asked for anew for each client, so a changed one takes effect with the next.
std::optional<RemoteClient> RemotePool::client(const RemoteInstance& entry) const {
    if (!entry.host || !entry.port || !entry.instanceID) return std::nullopt;
    auto pairing = storedPairing(*entry.instanceID);
    if (!pairing) return std::nullopt;
    return RemoteClient::make(*entry.host, *entry.port, env_.secret(), std::move(pairing), env_.session);
}

// --- Operations

bool RemotePool::addManual(std::string_view text) {
    const auto parsed = RemoteSelection::parseAddress(text);
    if (!parsed) return false;
    // Rebuilt from the parsed parts, so different spellings that parse to the same host and port
    // count as one address.
    const std::string address = parsed->host + ":" + std::to_string(parsed->port);
    // An address already listed is a success, not an error; false is returned only for text that
    // does not parse.
    if (std::find(manualAddresses_.begin(), manualAddresses_.end(), address) != manualAddresses_.end()) return true;
    manualAddresses_.push_back(address);
    persistManualAddresses();
    instances_.push_back(manualInstance(address));
    RemoteSelection::sortForDisplay(instances_);
    changed();
    if (poller_) post([id = "manual:" + address](RemotePool& pool) { pool.refresh(id); });
    return true;
}

void RemotePool::removeManual(const std::string& address) {
    std::erase(manualAddresses_, address);
    persistManualAddresses();
    changed();
    const auto entry = std::find_if(instances_.begin(), instances_.end(),
                                    [&](const RemoteInstance& item) { return item.manualAddress == address; });
    if (entry == instances_.end()) return;
    // A computer that is also discovered stays listed and loses only its manual address; one known
    // by address alone goes.
    if (entry->serviceName) {
        entry->manualAddress.reset();
    } else {
        instances_.erase(entry);
    }
    changed();
}

void RemotePool::setSends(const std::string& id, RemoteJobKind kind, bool on) {
    RemoteInstance* entry = find(id);
    if (entry == nullptr || !entry->pairingFingerprint) return;
    if (on) {
        entry->sends.insert(kind);
    } else {
        entry->sends.erase(kind);
    }
    if (entry->instanceID) {
        std::vector<std::string> raw;
        // Walks the fixed list of kinds, so the stored order does not depend on the order in which
        // they were switched on. Switching off the last one stores an empty list.
        for (const RemoteJobKind each : allRemoteJobKinds) {
            if (entry->sends.contains(each)) raw.emplace_back(rawValue(each));
        }
        sendKinds_[entry->instanceID->text()] = std::move(raw);
        persistSendKinds();
    }
    // An empty availability means nothing stands in the way of this kind. It is read before
    // changed(), since an observer may alter the list and leave the entry pointer dangling.
    const bool free = on && !entry->availability(kind);
    changed();
    if (free && onFreeRemote_) onFreeRemote_();
}

std::optional<RemoteInstance> RemotePool::instance(const std::string& id) const {
    for (const RemoteInstance& entry : instances_) {
        if (entry.id == id) return entry;
    }
    return std::nullopt;
}

std::string RemotePool::nameOf(const std::string& id, const std::string& fallback) const {
    for (const RemoteInstance& entry : instances_) {
        if (entry.id == id) return entry.name;
    }
    return fallback;
}

bool RemotePool::offerable(const RemoteInstance& entry, const std::set<std::string>& excluding) const {
    // A computer runs one job at a time: while one of ours is out there it is
    // busy, whatever a poll begun before that job arrived answered.
    return !excluding.contains(entry.id) && !outstanding_.contains(entry.id);
}

bool RemotePool::hasFreeRemote(RemoteJobKind kind, const std::set<std::string>& excluding) const {
    if (!dispatchEnabled_) return false;
    // An entry counts when it is neither excluded nor holding a job of ours and its availability
    // gives no objection to this kind.
    return std::any_of(instances_.begin(), instances_.end(), [&](const RemoteInstance& entry) {
        return offerable(entry, excluding) && !entry.availability(kind);
    });
}

std::optional<RemoteInstance> RemotePool::choose(const RemoteJobManifest& manifest,
                                                 const std::set<std::string>& excluding) const {
    if (!dispatchEnabled_) return std::nullopt;
    std::vector<RemoteInstance> allowed;
    for (const RemoteInstance& entry : instances_) {
        if (offerable(entry, excluding)) allowed.push_back(entry);
    }
    return RemoteSelection::choose(manifest, allowed);
}

void RemotePool::noteSent(const Uuid& job, const std::string& id) {
    outstanding_[id].insert(job);
    // Marked busy at once, without waiting for a poll to report it. An entry that has no status
    // yet is covered by outstanding_ alone.
    if (RemoteInstance* entry = find(id); entry != nullptr && entry->status) entry->status->isBusy = true;
    changed();
}

void RemotePool::noteFinished(const Uuid& job, const std::string& id) {
    // Removed first, so the changed() calls below no longer touch this job's watch.
    watched_.erase(job);
    if (const auto jobs = outstanding_.find(id); jobs != outstanding_.end() && jobs->second.erase(job) > 0) {
        if (jobs->second.empty()) outstanding_.erase(jobs);
        changed();
    }
    RemoteInstance* entry = find(id);
    // With two jobs outstanding at one computer, the end of the first stops here and the busy mark
    // stays; the end of the second goes on to clear it.
    if (entry == nullptr || outstanding_.contains(id)) return;
    if (!entry->status || !entry->status->isBusy) return;
    // The computer is taken as free on the strength of our own job's end, and waiting work is
    // offered to it right away. The refresh posted afterwards, when a poller runs, checks it.
    entry->status->isBusy = false;
    entry->status->job.reset();
    entry->lastPolled.reset();
    changed();
    if (onFreeRemote_) onFreeRemote_();
    if (poller_) post([id](RemotePool& pool) { pool.refresh(id); });
}

// --- Jobs away

std::shared_ptr<RemoteJobWatch> RemotePool::watchJob(const Uuid& job, const std::string& id) {
    auto watch = std::make_shared<RemoteJobWatch>();
    watch->rename(nameOf(id, ""));
    const RemoteInstance* entry = find(id);
    // The address known now is what followEntry() compares later ones with, so the watch is
    // redirected only on a real move. Watching the same job again replaces its earlier watch.
    watched_[job] = Watched{id, watch, std::nullopt, entry ? entry->address() : std::nullopt};
    return watch;
}

void RemotePool::jobStarted(const Uuid& job) {
    // Also marks the job as started: until this is set, jobSilent() and learnedDiscovery() ignore
    // it.
    if (const auto found = watched_.find(job); found != watched_.end()) found->second.startedAfter = refreshesBegun_;
}

void RemotePool::jobSilent(const Uuid& job) {
    const auto found = watched_.find(job);
    if (found == watched_.end() || !found->second.startedAfter) return;
    refresh(found->second.id);
}

void RemotePool::jobGivenUp(const Uuid& job, const std::string& id, Clock::TimePoint acceptedAt) {
    // Filed by computer and then by job; a repeated call for the same job overwrites the time.
    givenUp_[id][job] = acceptedAt;
}

void RemotePool::learnedDiscovery(const std::set<std::string>& discoveredBefore,
                                  const std::vector<RemoteInstance>& next) {
    for (auto& [job, watched] : watched_) {
        // A computer that was never discovered, such as one known by address alone, cannot vanish
        // from discovery, so it is passed over.
        if (!watched.startedAfter || !discoveredBefore.contains(watched.id)) continue;
        const bool stillThere = std::any_of(next.begin(), next.end(), [&](const RemoteInstance& entry) {
            // The service name must still be there: an entry that survives only through its manual
            // address counts as gone from discovery.
            return entry.id == watched.id && entry.serviceName;
        });
        if (!stillThere) watched.watch->tell(RemoteJobWatch::Sign::gone);
    }
}

// --- Running work

void RemotePool::post(std::function<void(RemotePool&)> step) {
    // The queued step does not keep the pool alive; if the pool has gone by the time it runs, the
    // step is dropped.
    std::weak_ptr<RemotePool> weak = weak_from_this();
    env_.mainQueue->post([weak, step = std::move(step)] {
        if (auto pool = weak.lock()) step(*pool);
    });
}

// Runs `work` on another thread and then `then` on the main queue, with the exception `work` threw
// or null. `work` gets no pool and must not touch one; it should watch the token to end early.
// `then` is skipped when the pool no longer exists.
void RemotePool::away(std::function<void(std::stop_token)> work,
                      std::function<void(RemotePool&, std::exception_ptr)> then) {
    std::weak_ptr<RemotePool> weak = weak_from_this();
    // Held by the thread itself, because the pool may be destroyed while the work runs and the
    // result must still have a queue to go to.
    std::shared_ptr<MainQueue> queue = env_.mainQueue;
    env_.startThread(
        [weak, queue, token = lifetime_.get_token(), work = std::move(work), then = std::move(then)]() mutable {
            std::exception_ptr failure;
            try {
                work(token);
            } catch (...) {
                // Caught here because an exception leaving a thread's function would end the whole
                // process.
                failure = std::current_exception();
            }
            queue->post([weak, failure, then = std::move(then)] {
                if (auto pool = weak.lock()) then(*pool, failure);
            });
        });
}

}  // namespace velmarin
