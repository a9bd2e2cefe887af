/*
 * Keeps the pool's list of remote computers current from two sources: announcements handed to
 * discovered(), and a repeating poll that refreshes entries whose last poll is old enough.
 * startScanning() creates a stop source that stands for one polling loop; pollLoop() carries it
 * through pollDue(), a pause on another thread and a post back to the main queue. The pause and
 * the end of a pass hold the pool weakly, so neither keeps it alive.
 */
#include "remote/LocalNetworkPermission.h"
#include "remote/RemotePool.h"
#include "remote/RemoteSelection.h"

#include <algorithm>

namespace velmarin {

void RemotePool::startScanning() {
    // A set poller_ means a loop is already running, so a second call can't start another beside
    // it.
    if (poller_) return;
    if (!isScanning_) {
        isScanning_ = true;
        changed();
    }
    if (env_.browses && env_.browser) env_.browser->start();
    // Each loop has a stop source of its own. After a stop and a quick restart, the old loop still
    // sees its stopped source and ends, while the new one runs on.
    auto poller = std::make_shared<std::stop_source>();
    poller_ = poller;
    changed();
    post([poller](RemotePool& pool) { pool.pollLoop(poller); });
}

void RemotePool::stopScanning() {
    if (poller_) {
        // The stop request must come before the reset: the loop shares this source, and dropping
        // the pointer alone would leave it running.
        poller_->request_stop();
        poller_.reset();
        changed();
    }
    if (env_.browser) env_.browser->stop();
    if (isScanning_) {
        isScanning_ = false;
        changed();
    }
}

void RemotePool::pollLoop(const std::shared_ptr<std::stop_source>& poller) {
    if (poller->stop_requested()) return;
    // Copied out now because the pause may end after the pool is gone; its thread must not touch
    // env_ through the pool.
    std::weak_ptr<RemotePool> weak = weak_from_this();
    std::shared_ptr<MainQueue> queue = env_.mainQueue;
    std::shared_ptr<Sleeper> sleeper = env_.sleeper;
    ThreadStarter startThread = env_.startThread;
    // The next turn is arranged from the pass's completion, so the pause starts after the last
    // refresh has reported and one loop's passes don't overlap.
    pollDue([weak, queue, sleeper, startThread, poller] {
        // The pause runs on a thread of its own; a stopped poller cuts it
        // short and the loop ends at its next turn.
        startThread([weak, queue, sleeper, poller] {
            try {
                sleeper->sleep(pollPause, poller->get_token());
            } catch (...) {
                // Cancelled: the next turn ends the loop.
            }
            queue->post([weak, poller] {
                if (auto pool = weak.lock()) pool->pollLoop(poller);
            });
        });
    });
}

void RemotePool::pollDue(std::function<void()> done) {
    const Clock::TimePoint started = now();
    std::vector<std::string> due;
    for (const RemoteInstance& entry : instances_) {
        const auto jobs = outstanding_.find(entry.id);
        const bool busy = jobs != outstanding_.end() && !jobs->second.empty();
        const auto interval = busy ? busyInterval : idleInterval;
        // An entry never polled is due at once; one polled exactly `interval` ago is due too.
        if (!entry.lastPolled || started - *entry.lastPolled >= interval) due.push_back(entry.id);
    }
    // Every refresh starts before any is awaited; the pass ends with the last.
    struct Pass {
        std::size_t left;
        Clock::TimePoint started;
        std::function<void()> done;
    };
    // The count is complete before any refresh is posted, so an early answer can't end the pass.
    // With three due it goes 3, 2, 1, 0, and `finish` runs once.
    auto pass = std::make_shared<Pass>(Pass{due.size(), started, std::move(done)});
    std::weak_ptr<RemotePool> weak = weak_from_this();
    auto finish = [weak, pass] {
        auto pool = weak.lock();
        if (!pool) return;
        // lastScan_ records when the pass began, not when it ended.
        if (pool->lastScan_ != pass->started) {
            pool->lastScan_ = pass->started;
            pool->changed();
        }
        if (pass->done) pass->done();
    };
    // With nothing due no callback would bring the count to zero, so the pass ends here and `done`
    // runs before pollDue() returns.
    if (due.empty()) {
        finish();
        return;
    }
    for (const std::string& id : due) {
        // Passes the id rather than a reference, since discovered() may replace instances_ before
        // this runs.
        post([id, pass, finish](RemotePool& pool) {
            pool.refresh(id, [pass, finish] {
                if (--pass->left == 0) finish();
            });
        });
    }
}

void RemotePool::scanNow(std::function<void()> done) {
    // Only a browser that was denied or has failed is restarted; a working one keeps browsing.
    if (isScanning_ && env_.browses && env_.browser &&
        (env_.browser->isDenied() || env_.browser->lastError().has_value())) {
        env_.browser->stop();
        env_.browser->start();
    }
    bool anyDue = false;
    for (RemoteInstance& entry : instances_) {
        anyDue = anyDue || entry.lastPolled.has_value();
        // Without a last poll time the entry counts as due, whatever its interval.
        entry.lastPolled.reset();
    }
    if (anyDue) changed();
    pollDue(std::move(done));
}

void RemotePool::discovered(const std::vector<DiscoveredService>& services) {
    // Collected before the entries are moved out below; learnedDiscovery() gets it along with the
    // new list.
    std::set<std::string> discoveredBefore;
    for (const RemoteInstance& entry : instances_) {
        if (entry.serviceName) discoveredBefore.insert(entry.id);
    }
    std::set<std::string> names;
    std::set<Uuid> announced;
    for (const DiscoveredService& service : services) {
        names.insert(service.name);
        if (const auto id = service.instanceID()) announced.insert(*id);
    }

    // A computer still announced under a new name stays, with what it last
    // answered; it is matched by its instance below.
    std::vector<RemoteInstance> list;
    for (RemoteInstance& entry : instances_) {
        // An entry is dropped only if it had a service name, that name is no longer announced, it
        // has no manual address and its instance isn't announced either. From here until the new
        // list is assigned, instances_ holds moved-from entries, so the steps below work on
        // `list`.
        const bool gone = entry.serviceName && !names.contains(*entry.serviceName) && !entry.manualAddress &&
                          !(entry.instanceID && announced.contains(*entry.instanceID));
        if (!gone) list.push_back(std::move(entry));
    }
    for (const DiscoveredService& service : services) {
        const auto instanceID = service.instanceID();
        if (instanceID && *instanceID == env_.localInstanceID) continue;  // never list this computer
        // The instance is compared only when the service has one: two absent ids would compare
        // equal and match an unrelated entry.
        const auto match = std::find_if(list.begin(), list.end(), [&](const RemoteInstance& entry) {
            return entry.serviceName == service.name || (instanceID && entry.instanceID == instanceID);
        });
        if (match != list.end()) {
            match->txt = service.txt;
            match->serviceName = service.name;
            match->endpoint = service.endpoint;
            // A computer that has answered keeps the name it gave itself.
            if (!match->status) match->name = service.name;
            continue;
        }
        RemoteInstance entry;
        // Without an instance id the name has to identify the entry: a service called "Studio"
        // gets "bonjour:Studio".
        entry.id = instanceID ? instanceID->text() : "bonjour:" + service.name;
        entry.instanceID = instanceID;
        entry.name = service.name;
        entry.serviceName = service.name;
        entry.endpoint = service.endpoint;
        entry.txt = service.txt;
        if (instanceID) entry.sends = storedSends(*instanceID);
        list.push_back(std::move(entry));
    }
    for (RemoteInstance& entry : list) {
        // Matched entries carry a current name by now, so this clears just those kept for another
        // reason, such as a manual address, whose old endpoint no longer stands.
        if (entry.serviceName && !names.contains(*entry.serviceName)) {
            entry.serviceName.reset();
            entry.endpoint.reset();
        }
    }
    RemoteSelection::sortForDisplay(list);
    learnedDiscovery(discoveredBefore, list);
    instances_ = std::move(list);
    changed();
    // Runs one extra pass so that new entries needn't wait for the loop's pause to end.
    if (poller_) post([](RemotePool& pool) { pool.pollDue(); });
}

std::optional<std::string> RemotePool::browseProblem() const {
    // While not scanning no problem is reported, even if the browser still holds an error. A
    // denial takes precedence over the last error.
    if (!env_.browses || !env_.browser || !isScanning_) return std::nullopt;
    if (env_.browser->isDenied()) {
        return std::string(env_.browser->isDaemonDown() ? LocalNetworkPermission::daemonDownControllerHint
                                                        : LocalNetworkPermission::controllerHint);
    }
    return env_.browser->lastError();
}

std::optional<std::string> RemotePool::connectProblem() const {
    // One blocked entry is enough; an empty list reports nothing.
    const bool blocked = std::any_of(instances_.begin(), instances_.end(),
                                     [](const RemoteInstance& entry) { return entry.blockedByMacOS; });
    if (!blocked) return std::nullopt;
    return std::string(LocalNetworkPermission::connectHint);
}

}  // namespace velmarin
