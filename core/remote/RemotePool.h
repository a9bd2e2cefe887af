#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "remote/RemoteClient.h"
#include "remote/RemoteInstance.h"
#include "remote/RemoteJobWatch.h"
#include "remote/RemotePairing.h"
#include "remote/ServiceBrowsing.h"
#include "support/Clock.h"
#include "support/HttpClient.h"
#include "support/Logger.h"
#include "support/MainQueue.h"
#include "support/Subscription.h"
#include "support/UserDefaults.h"
#include "support/Uuid.h"

namespace velmarin {

// The sending computer's view of the other computers it can send work to:
// which are known (by discovery or by address), which answer, which are
// paired and which job kinds go to each, and which jobs are out at each. It
// keeps its list fresh by polling while scanning, pairs computers against the
// certificate a pairing code names, and makes the clients through which jobs
// are sent.
//
// Threads: everything, reads included, happens on the main thread (the one
// that drains the given MainQueue). Network waits run on threads of their own
// and come back through the queue; a result that arrives after the pool is
// gone is dropped. Callbacks (observers, onFreeRemote, completions) run on the
// main thread and must not throw. Nothing the pool does on its own throws.
class RemotePool : public std::enable_shared_from_this<RemotePool> {
public:
    // Poll spacing of a computer with no job out there, and with one.
    static constexpr std::chrono::seconds idleInterval{60};
    static constexpr std::chrono::seconds busyInterval{15};
    // Between the end of one poll pass and the start of the next.
    static constexpr std::chrono::seconds pollPause{5};
    // For each of the two ways of resolving a discovered computer.
    static constexpr std::chrono::seconds resolveTimeout{5};

    static constexpr std::string_view dispatchEnabledKey = "remoteDispatchEnabled";
    static constexpr std::string_view manualAddressesKey = "remoteManualAddresses";
    static constexpr std::string_view sendKindsKey = "remoteSendKinds";
    static constexpr std::string_view pairingsKey = "remotePairedCertificatesV2";

    // Runs the closure on a new thread.
    using ThreadStarter = std::function<void(std::function<void()>)>;

    struct Environment {
        std::shared_ptr<UserDefaults> defaults;
        Uuid localInstanceID;  // this computer's; never listed
        // The current shared secret; called on the main thread.
        std::function<std::string()> secret;
        // What every client's own pinned session is made from.
        HttpClient::Options session = RemoteClient::defaultSession();
        std::shared_ptr<ServiceBrowsing> browser;
        bool browses = true;  // whether scanning runs the browser at all
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<const Clock> clock;  // the system clock when null
        std::shared_ptr<Sleeper> sleeper;    // the system sleeper when null
        ThreadStarter startThread;           // detached threads named "vm-pool" when empty
        // Whether a failed request was the system refusing local-network
        // connections; none is ever taken for one when empty.
        std::function<bool(const std::exception_ptr&)> refusedConnection;
        std::shared_ptr<LogSink> log;  // the default sink when null
    };

    // Reads the stored settings; does not start scanning.
    static std::shared_ptr<RemotePool> create(Environment environment);
    // Stops scanning and every wait on the network.
    ~RemotePool();
    RemotePool(const RemotePool&) = delete;
    RemotePool& operator=(const RemotePool&) = delete;

    // --- State (observers are called after every change)

    const std::vector<RemoteInstance>& instances() const { return instances_; }
    bool isScanning() const { return isScanning_; }
    std::optional<Clock::TimePoint> lastScan() const { return lastScan_; }
    const std::vector<std::string>& manualAddresses() const { return manualAddresses_; }
    // Instance id to the jobs sent there and not finished; a key only while some are.
    const std::map<std::string, std::set<Uuid>>& outstanding() const { return outstanding_; }
    bool dispatchEnabled() const { return dispatchEnabled_; }
    // Stored, then scanning starts (true) or stops (false, unless keepScanning).
    void setDispatchEnabled(bool enabled);
    bool keepScanning() const { return keepScanning_; }
    // Not stored; scanning starts (true) or stops (false, unless sending is on).
    void setKeepScanning(bool keep);
    // Called when a computer may have become free.
    void setOnFreeRemote(std::function<void()> callback);

    Subscription subscribe(std::function<void()> observer);

    // --- Bookkeeping

    // Merges a fresh entry: replaces every entry of the same computer (by id
    // or instance UUID), keeps discovery and address details the fresh one
    // lacks, restores display order and tells onFreeRemote when it is free.
    void update(RemoteInstance entry);
    void sortInstances();
    // The kinds sent to a paired computer; empty for one not paired.
    std::set<RemoteJobKind> storedSends(const Uuid& instanceID) const;
    std::optional<RemotePairing> storedPairing(const Uuid& instanceID) const;
    // The client of a paired entry with a host and port, pinned to its pairing.
    std::optional<RemoteClient> client(const RemoteInstance& entry) const;

    // --- Scanning and polling

    void startScanning();
    void stopScanning();
    // Restarts a failing browser, marks every entry due and polls them all;
    // `done` runs when every poll has ended. Leaves scanning as it is.
    void scanNow(std::function<void()> done = {});
    // One poll pass over the entries that are due.
    void pollDue(std::function<void()> done = {});
    // Asks one computer who it is and how it is, and records the answer or the
    // failure in its entry. `done` runs at the end (at once when the entry is
    // unknown or already being asked).
    void refresh(const std::string& id, std::function<void()> done = {});
    // Why browsing fails, while scanning with the browser.
    std::optional<std::string> browseProblem() const;
    // Set while some computer's last connection was refused by the system.
    std::optional<std::string> connectProblem() const;

    // --- Operations

    // False when the text is not an address; otherwise stores "host:port".
    bool addManual(std::string_view text);
    void removeManual(const std::string& address);
    void setSends(const std::string& id, RemoteJobKind kind, bool on);
    std::optional<RemoteInstance> instance(const std::string& id) const;
    // The computer's name now, which a rename there changes; `fallback` once
    // the pool no longer lists it.
    std::string nameOf(const std::string& id, const std::string& fallback) const;
    bool hasFreeRemote(RemoteJobKind kind, const std::set<std::string>& excluding) const;
    std::optional<RemoteInstance> choose(const RemoteJobManifest& manifest,
                                         const std::set<std::string>& excluding) const;
    // Call with choose() in the same main-thread turn: marks the computer busy.
    void noteSent(const Uuid& job, const std::string& id);
    // Once per noteSent. Drops the job's watch.
    void noteFinished(const Uuid& job, const std::string& id);

    // --- Jobs away

    // The watch of a job sent to the entry `id`: told once the job runs there
    // (jobStarted) when a poll begun since answers that the computer is not
    // running it, or discovery loses the computer.
    std::shared_ptr<RemoteJobWatch> watchJob(const Uuid& job, const std::string& id);
    // The job is running there from now on.
    void jobStarted(const Uuid& job);
    // Its run had no answer from there: the computer is asked at once how it
    // is, so that a move or an end there shows without waiting for its poll.
    void jobSilent(const Uuid& job);
    // Its run gave the job up because the computer `id` stopped answering.
    // Should that computer answer again, it is told to drop the job, running
    // or ended: nobody will fetch the result.
    void jobGivenUp(const Uuid& job, const std::string& id, Clock::TimePoint acceptedAt);

    // --- Pairing

    // Proves that the computer at the entry's address holds the certificate
    // and instance the code names, speaks this protocol and accepts the
    // shared secret, then pins the certificate. `done` gets none on success,
    // else the failure (a cancellation when trust changed or the entry left
    // meanwhile); after a failure nothing has changed.
    void pair(const std::string& id, std::string_view code, std::function<void(std::exception_ptr)> done);
    void forgetPairing(const std::string& id);

private:
    struct RefreshRun;
    struct Watched {
        std::string id;
        std::shared_ptr<RemoteJobWatch> watch;
        // Only polls begun after this many had begun speak for the job.
        std::optional<std::uint64_t> startedAfter;
        // Where its run asks ("host:port"), as the pool last told it.
        std::optional<std::string> address;
    };

    explicit RemotePool(Environment environment);

    Clock::TimePoint now() const;
    // Not excluded, and no job of ours out there.
    bool offerable(const RemoteInstance& entry, const std::set<std::string>& excluding) const;
    void changed();
    void setInstances(std::vector<RemoteInstance> instances);
    RemoteInstance* find(const std::string& id);
    void persistManualAddresses();
    void persistSendKinds();
    void persistPairings();
    static RemoteInstance manualInstance(const std::string& address);
    void discovered(const std::vector<DiscoveredService>& services);
    void pollLoop(const std::shared_ptr<std::stop_source>& poller);
    void post(std::function<void(RemotePool&)> step);
    // Runs `work` on a thread of its own, then `then` on the main thread with
    // its failure (none on success), unless the pool is gone by then.
    void away(std::function<void(std::stop_token)> work, std::function<void(RemotePool&, std::exception_ptr)> then);

    // Refresh steps.
    void refreshAfterAddress(const std::shared_ptr<RefreshRun>& run);
    void refreshAfterHello(const std::shared_ptr<RefreshRun>& run, const RemoteHello& hello);
    void refreshAskStatus(const std::shared_ptr<RefreshRun>& run, const RemoteClient& client);
    void refreshAfterStatus(const std::shared_ptr<RefreshRun>& run, const RemoteStatus& status);
    void refreshFailed(const std::shared_ptr<RefreshRun>& run, std::exception_ptr error);
    void refreshEnd(const std::shared_ptr<RefreshRun>& run, bool writeBack);
    // Runs `then` once the computer `id` was asked afresh (or a refresh under
    // way ended), unless the pool is gone by then.
    void afterRefresh(const std::string& id, std::function<void(RemotePool&)> then);
    // Pairing an entry that has a host and port.
    void pairAt(const std::string& id, const RemotePairing& code, std::function<void(std::exception_ptr)> done);
    // A status answer of a poll: tells the watches of jobs it says are not
    // running there.
    void learnedStatus(const RefreshRun& run, const RemoteStatus& status);
    // A status answer of a computer some job was given up at: the jobs given
    // up are deleted there (running or ended, nobody will fetch them) unless
    // sent there again since, and forgotten here.
    void dropGivenUp(const RefreshRun& run, const RemoteStatus& status);
    // Tells the watch whether the pool lists its computer, and where the pool
    // finds it when that is another address than its run asks.
    void followEntry(Watched& watched, const RemoteInstance* entry);
    // Tells the watches of jobs at computers that discovery knew (by entry
    // id) and no longer knows in `next`.
    void learnedDiscovery(const std::set<std::string>& discoveredBefore, const std::vector<RemoteInstance>& next);

    Environment env_;
    Logger log_;
    std::stop_source lifetime_;

    std::vector<RemoteInstance> instances_;
    bool isScanning_ = false;
    std::optional<Clock::TimePoint> lastScan_;
    std::vector<std::string> manualAddresses_;
    bool dispatchEnabled_ = false;
    std::map<std::string, std::set<Uuid>> outstanding_;
    std::function<void()> onFreeRemote_;
    bool keepScanning_ = false;
    std::map<std::string, std::vector<std::string>> sendKinds_;
    std::map<std::string, std::string> pairings_;
    std::int64_t trustRevision_ = 0;
    std::shared_ptr<std::stop_source> poller_;
    std::set<std::string> inFlight_;
    std::map<std::string, std::vector<std::function<void()>>> refreshWaiters_;
    std::uint64_t refreshesBegun_ = 0;
    std::map<Uuid, Watched> watched_;
    // Entry id to the jobs given up there, each with the attempt's acceptedAt.
    std::map<std::string, std::map<Uuid, Clock::TimePoint>> givenUp_;

    Subscribers<> observers_;
};

}  // namespace velmarin
