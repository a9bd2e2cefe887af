#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/PipelineJob.h"
#include "pipeline/PipelineKind.h"
#include "pipeline/RemoteWorker.h"
#include "support/Clock.h"

namespace velmarin {

// Made and read by the remote side; the pipeline only carries it.
struct RemoteJobManifest;

class EpisodePipeline;

// What a job last said about itself; stored as reported, never clamped.
struct PipelineProgress {
    std::optional<double> fraction;  // 0 to 1 by the workers' convention
    std::optional<std::string> detail;

    friend bool operator==(const PipelineProgress&, const PipelineProgress&) = default;
};

// A job running here with its progress, built for display.
struct PipelineActivity {
    PipelineJob job;
    std::optional<double> fraction;
    std::optional<std::string> detail;

    friend bool operator==(const PipelineActivity&, const PipelineActivity&) = default;
};

// A job running on another computer.
struct OutstandingJob {
    PipelineJob job;
    std::string remoteID;    // the pool's id of that computer
    std::string remoteName;  // its name when the job was sent
    Clock::TimePoint sentAt;
    std::optional<double> fraction;
    std::optional<std::string> detail;

    std::string id() const { return job.id(); }
    friend bool operator==(const OutstandingJob&, const OutstandingJob&) = default;
};

// One line of the list of work sent to other computers.
struct SentOutJob {
    PipelineKind kind;
    OutstandingJob away;

    // The kind's raw value, "/" and the job's id.
    std::string id() const;

    // Every outstanding job of the pipelines, oldest send first; equal send
    // times keep the order of the pipelines given, then each one's own order.
    // Main thread.
    static std::vector<SentOutJob> collect(const std::vector<const EpisodePipeline*>& pipelines);

    friend bool operator==(const SentOutJob&, const SentOutJob&) = default;
};

// A failure shown to the user. A job that fails twice in one batch is listed
// twice under the same id.
struct PipelineFailure {
    PipelineJob job;
    std::string message;

    std::string id() const { return job.id(); }
    friend bool operator==(const PipelineFailure&, const PipelineFailure&) = default;
};

// How a run here ended, as the pipeline's owner is told.
struct PipelineJobOutcome {
    enum class Kind { failed, completed, cancelled };
    Kind kind = Kind::completed;
    std::string message;  // failed only: the text shown to the user

    static PipelineJobOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static PipelineJobOutcome completed() { return {Kind::completed, {}}; }
    static PipelineJobOutcome cancelled() { return {Kind::cancelled, {}}; }

    friend bool operator==(const PipelineJobOutcome&, const PipelineJobOutcome&) = default;
};

// How a run on another computer ended. `lost` means it ended there without a
// result; the pipeline queues the job again.
struct RemoteRunOutcome {
    enum class Kind { failed, lost, completed, cancelled };
    Kind kind = Kind::completed;
    std::string message;  // failed and lost only

    static RemoteRunOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static RemoteRunOutcome lost(std::string message) { return {Kind::lost, std::move(message)}; }
    static RemoteRunOutcome completed() { return {Kind::completed, {}}; }
    static RemoteRunOutcome cancelled() { return {Kind::cancelled, {}}; }

    friend bool operator==(const RemoteRunOutcome&, const RemoteRunOutcome&) = default;
};

// A computer reserved for one job. The pipeline hands every placement it gets
// to exactly one of the dispatcher's run() or release().
struct RemotePlacement {
    Uuid reservationID;
    PipelineJob job;
    std::shared_ptr<const RemoteJobManifest> manifest;  // the pipeline only carries it
    RemoteWorker remote;
};

}  // namespace velmarin
