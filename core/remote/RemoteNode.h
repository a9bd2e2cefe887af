#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "remote/HardwareInfo.h"
#include "remote/RemoteHello.h"
#include "remote/RemoteJobExecutor.h"
#include "remote/RemoteJobManifest.h"
#include "remote/RemoteJobStatus.h"
#include "remote/RemoteStatus.h"
#include "remote/RemoteUploads.h"
#include "support/Clock.h"
#include "support/Uuid.h"

namespace velmarin {

// Live progress of the running job, written by the job's thread and read when
// a status is asked for.
class ProgressBox {
public:
    struct State {
        std::optional<double> fraction;
        std::optional<std::string> detail;

        bool operator==(const State&) const = default;
    };

    State state() const;
    // A finite fraction is stored held to 0...1, anything else leaves the stored
    // one; a present detail replaces the stored one. Nothing is ever cleared.
    void report(std::optional<double> fraction, std::optional<std::string> detail);

private:
    mutable std::mutex mutex_;
    State state_;
};

// The answer to a submitted manifest.
struct RemoteSubmitOutcome {
    enum class Case { accepted, known, busy, refused };

    Case outcome = Case::refused;
    Uuid id;                                // accepted: the new job; busy: the job held
    std::optional<RemoteJobStatus> status;  // known
    std::string reason;                     // refused, for people

    static RemoteSubmitOutcome accepted(const Uuid& job) { return {Case::accepted, job, std::nullopt, {}}; }
    static RemoteSubmitOutcome known(RemoteJobStatus status) { return {Case::known, {}, std::move(status), {}}; }
    static RemoteSubmitOutcome busy(const Uuid& held) { return {Case::busy, held, std::nullopt, {}}; }
    static RemoteSubmitOutcome refused(std::string reason) {
        return {Case::refused, {}, std::nullopt, std::move(reason)};
    }

    bool operator==(const RemoteSubmitOutcome&) const = default;
};

// The worker's job node: holds at most one job sent by another computer,
// receives its inputs, runs it on a thread of its own through the executor,
// keeps the ended job for the retention time and then forgets it. Everything
// read from the sender is checked before use.
//
// All operations may be called from any thread; they run one at a time under
// the node's lock, which is released only while an operation waits for a job
// to end. The change callback and the capabilities function are never called
// with the lock held.
class RemoteNode : public std::enable_shared_from_this<RemoteNode> {
public:
    struct Configuration {
        RemoteHello hello;
        std::filesystem::path jobsRoot;  // one folder per job
        HardwareInfo hardware;           // fixed for the node's life
        // Called afresh for every status and submission, from any thread.
        std::function<RemoteCapabilities()> capabilities;
        RemoteJobExecutor executor;
        std::chrono::seconds retention{86400};        // how long an ended job is kept
        std::chrono::seconds staleAcceptLimit{1800};  // how long an accepted job may wait for its start
        // How long a started job may go without its sender asking about it:
        // by then the sender has given it up, so nobody will fetch it.
        std::chrono::seconds unclaimedLimit{600};
        RemoteUploadLimits uploadLimits;
        std::shared_ptr<const Clock> clock;  // the system's when none
    };

    struct StartOutcome {
        enum class Case { started, notReady, unknown };

        Case outcome = Case::unknown;
        std::optional<RemoteJobStatus> status;  // started: running, or how it had ended
        std::string input;                      // notReady: the first input not yet received

        static StartOutcome started(RemoteJobStatus status) { return {Case::started, std::move(status), {}}; }
        static StartOutcome notReady(std::string input) { return {Case::notReady, std::nullopt, std::move(input)}; }
        static StartOutcome unknown() { return {}; }

        bool operator==(const StartOutcome&) const = default;
    };

    // Called with the held job's status on every change of it, then with none
    // once no job is held; from any thread, never with the node's lock held.
    // Must return quickly.
    using ChangeCallback = std::function<void(const std::optional<RemoteJobStatus>&)>;

    // Creates the jobs root when missing and takes over the job folders of an
    // earlier run.
    static std::shared_ptr<RemoteNode> create(Configuration configuration);
    ~RemoteNode();

    RemoteNode(const RemoteNode&) = delete;
    RemoteNode& operator=(const RemoteNode&) = delete;

    // The kept jobs of an earlier run: jobs that were under way are marked
    // failed (and rewritten), jobs ended more than `retention` before `now`
    // are removed. Failures are ignored.
    static std::map<Uuid, RemoteJobStatus> inherit(const std::filesystem::path& jobsRoot,
                                                   std::chrono::seconds retention, TimePoint now);

    void setOnChange(ChangeCallback callback);

    const RemoteHello& hello() const noexcept { return configuration_.hello; }
    const RemoteUploadLimits& uploadLimits() const noexcept { return configuration_.uploadLimits; }

    // This worker's status with the held job's live progress.
    RemoteStatus status() const;
    std::optional<RemoteJobStatus> currentJob() const;
    // The held job with its live progress, else a kept one.
    std::optional<RemoteJobStatus> status(const Uuid& id) const;
    // Only a file the succeeded job listed itself, when it exists.
    std::optional<std::filesystem::path> outputPath(const Uuid& id, const std::string& name) const;

    // Throws RemoteUploadError (unavailable, undeclared and those of the
    // uploads), the room check's error or a file error.
    RemoteUploadLease beginUpload(const Uuid& id, const std::string& name);
    void appendUpload(std::string_view bytes, const RemoteUploadLease& lease);
    std::int64_t commitUpload(const RemoteUploadLease& lease);
    void abortUpload(const RemoteUploadLease& lease) noexcept;

    // Never throws; may wait while an abandoned job is being ended.
    RemoteSubmitOutcome submit(const RemoteJobManifest& manifest);
    // Starts the held job once all its inputs are in; does not wait for it.
    StartOutcome start(const Uuid& id);
    // Forgets a job, ending it first when held, and removes its folder. False
    // when there is no such job. Waits until a held job has ended, unless it
    // was already being ended: then it is forgotten once it has.
    bool deleteJob(const Uuid& id);
    // Gives up the jobs whose sender has not asked about them for the
    // unclaimed limit: a running one is stopped and forgotten once it has
    // ended (without waiting for that), an ended one is forgotten and its
    // folder removed. Also run by submissions.
    void sweep();
    // Ends the held job as cancelled by this computer's user; `id`, when given,
    // must be the held job's. False when nothing was declined. Waits.
    bool decline(const std::optional<Uuid>& id);
    // Refuses new work and withdraws uploads in progress.
    void stopAccepting();
    // Throws CancellationError while a job is held or being ended.
    void resumeAccepting();
    // Refuses new work and ends the held job as failed; returns when it has ended.
    void shutDown();
    // Refuses new work and ends the held job as cancelled by this computer
    // stopping to serve, which its sender takes as a lost job and queues again;
    // returns when it has ended. A shut-down afterwards finds no job. The
    // reason names this computer by `name` when given (the name it serves
    // under next, after a rename), else by the name it served under.
    void handBack(std::optional<std::string> name = std::nullopt);

private:
    struct Runner;
    using Outcome = std::variant<RemoteJobResult, std::exception_ptr>;
    struct Notification {
        ChangeCallback callback;
        std::optional<RemoteJobStatus> status;
    };

    explicit RemoteNode(Configuration configuration);

    TimePoint now() const;
    std::filesystem::path folder(const Uuid& id) const;
    std::optional<RemoteJobStatus> currentWithProgressLocked() const;
    std::optional<RemoteSubmitOutcome> refusalWhileEndingLocked() const;
    void requireAcceptingUploadsLocked(const RemoteUploadLease& lease) const;

    // What a held job ends as when ended from outside: kept as `keeping`, or
    // forgotten with its folder, the change naming `reason`.
    struct Ending {
        std::optional<RemoteJobStatus> keeping;
        std::string reason;
    };

    void finish(const Uuid& id, const Uuid& attempt, Outcome outcome);
    RemoteJobStatus endedAs(RemoteJobStatus running, Outcome outcome) const;
    void retireLocked(RemoteJobStatus ended);
    void endHeldJob(RemoteJobState state, const std::string& error);
    // Stops the held job's runner and completes the ending once it has ended:
    // here after waiting, or, without `wait`, on the runner's own thread.
    void terminateLocked(std::unique_lock<std::mutex>& lock, Ending ending, bool wait = true);
    void completeTerminationLocked(const Uuid& id, const Uuid& attempt);
    bool deleteLocked(std::unique_lock<std::mutex>& lock, const Uuid& id, const std::string& reason);
    void contactLocked(const Uuid& id) const;
    void sweepLocked(std::unique_lock<std::mutex>& lock, TimePoint now);
    void dropAbandonedLocked(std::unique_lock<std::mutex>& lock, TimePoint now);
    void expireLocked(TimePoint now);
    // Forgets an ended job and removes its folder.
    void forgetLocked(const Uuid& id);
    void removeFolder(const Uuid& id) const noexcept;

    void notifyLocked(std::optional<RemoteJobStatus> status);
    // Hands queued notifications to the callback in order, outside the lock,
    // and returns once those queued so far have been handed over.
    void deliver();

    const Configuration configuration_;

    mutable std::mutex mutex_;
    std::condition_variable terminated_;
    RemoteUploads uploads_;
    std::optional<Uuid> attempt_;   // the acceptance token; never cleared
    std::optional<Ending> ending_;  // while a held job is being ended from outside
    bool endsOnItsOwn_ = false;     // the runner's end completes the termination
    bool stopping_ = false;
    std::optional<RemoteJobStatus> current_;  // as last stored, without live progress
    std::optional<RemoteJobManifest> currentManifest_;
    std::shared_ptr<ProgressBox> progress_;
    std::shared_ptr<Runner> runner_;
    std::vector<std::shared_ptr<Runner>> allRunners_;  // those not known to have ended
    std::map<Uuid, RemoteJobStatus> finished_;
    // When each job's sender last asked about it (submitted, started, polled, fetched).
    mutable std::map<Uuid, TimePoint> contacted_;
    ChangeCallback onChange_;
    std::deque<Notification> notifications_;
    std::uint64_t queued_ = 0;
    std::uint64_t delivered_ = 0;
    bool delivering_ = false;
    std::thread::id deliveringThread_;
    std::condition_variable deliveredChanged_;
};

}  // namespace velmarin
