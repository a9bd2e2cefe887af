#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "pipeline/PipelineRecords.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteJobAdapter.h"
#include "remote/RemoteJobWatch.h"
#include "support/Clock.h"

namespace velmarin {

// One placed job driven on another computer to its end: submit, upload the
// adapter's inputs, start, poll until it ends, fetch and check the results,
// let the adapter apply them here, and delete the job there. Blocks the
// calling thread (never the main thread) and never throws; every way out is
// one outcome, and the inputs' temporaries and the result folder are removed
// on each of them.
//
// Lost means the job did not get done there (busy, refused, stopped
// answering, forgot it, ran past the deadline, cancelled there, or an answer
// this side cannot use); failed means it failed for good and the failure was
// recorded on the episode (unless a newer local file stands). A computer that
// goes silent is waited for up to the silence limit, counted from its last
// answer, unless the pool has learned meanwhile that it no longer runs the
// job (it moved to another port, or stopped serving) or no longer lists it:
// then the job is lost at the first unanswered poll. Where the pool finds the
// computer at another address, the run asks there from then on.
class RemoteJobRun {
public:
    struct Settings {
        std::chrono::nanoseconds pollInterval{std::chrono::seconds{5}};
        // How long a computer may go on not answering before its job is lost.
        std::chrono::duration<double> unreachableLimit{600.0};
        const Clock* clock = nullptr;  // wall time of deadlines and silence
        Sleeper* sleeper = nullptr;    // the pauses between polls
        // What the pool learns of the computer meanwhile; a sign wakes the
        // pause, and a poll that then goes unanswered loses the job at once.
        std::shared_ptr<RemoteJobWatch> watch;
        // Called on the run's thread once the job runs there, and at the first
        // unanswered poll after an answer.
        std::function<void()> onStarted;
        std::function<void()> onSilent;
        // Called on the run's thread when the job is lost because the computer
        // stopped answering: it may still be running that attempt (named by
        // its start's acceptedAt), which nobody will fetch.
        std::function<void(Clock::TimePoint acceptedAt)> onGivenUp;
    };

    // `remoteName` is the computer's name when the job was sent; what the
    // watch tells later stands instead.
    RemoteJobRun(const RemoteClient& client, const RemoteJobAdapter& adapter, const PipelineJob& job,
                 const RemoteJobManifest& manifest, std::string remoteName, RemoteJobAdapter::Report report,
                 Settings settings);

    RemoteRunOutcome execute(std::stop_token stop);

private:
    RemoteRunOutcome drive(std::stop_token stop, std::vector<std::filesystem::path>& temporaries);
    RemoteRunOutcome poll(const RemoteJobStatus& started, std::stop_token stop,
                          std::vector<std::filesystem::path>& temporaries);
    RemoteRunOutcome fetch(const RemoteJobStatus& status, std::stop_token stop,
                           std::vector<std::filesystem::path>& temporaries);
    RemoteRunOutcome afterError(const std::exception_ptr& error, const std::stop_token& stop) const;
    // Deletes the job there, also after the run was stopped; never fails.
    void deleteThere() const;
    RemoteRunOutcome failedAndRecorded(const std::string& message) const;
    RemoteRunOutcome stoppedAnswering(const RemoteJobStatus& started) const;
    void send(const std::string& detail) const { report_(std::nullopt, detail); }
    // The computer's name now: the watch follows a rename there.
    std::string name() const;
    // The client of the address the pool found the computer at last.
    const RemoteClient& client() const { return moved_ ? *moved_ : client_; }
    // Takes the newest address the watch told; true when there was one.
    bool followMove();

    const RemoteClient& client_;
    const RemoteJobAdapter& adapter_;
    const PipelineJob& job_;
    const RemoteJobManifest& manifest_;
    std::string name_;
    RemoteJobAdapter::Report report_;
    Settings settings_;
    std::optional<RemoteClient> moved_;
    std::uint64_t movesSeen_ = 0;
};

}  // namespace velmarin
