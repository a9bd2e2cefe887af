#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "pipeline/PipelineRecords.h"

namespace velmarin {

// What a pipeline needs of the dispatcher that sends jobs to other computers.
// All three are called on the main thread. place() and run() start work and
// return; they answer through `done` exactly once, from any thread (the
// pipeline carries the answer to the main queue itself).
class PipelineDispatching {
public:
    using Report = std::function<void(std::optional<double> fraction, std::optional<std::string> detail)>;

    virtual ~PipelineDispatching() = default;

    // Reserves a computer for the job, or answers none: no computer takes it
    // now, or `stop` was stopped (a reservation made anyway is released by the
    // pipeline, once).
    virtual void place(const PipelineJob& job, PipelineKind kind, std::stop_token stop,
                       std::function<void(std::optional<RemotePlacement>)> done) = 0;

    // Frees the reservation. A second release, or one after run(), does nothing.
    virtual void release(const RemotePlacement& placement) = 0;

    // Drives the job on the other computer to its end and frees the
    // reservation on every path. When `stop` is stopped it asks the other
    // computer to drop the job and answers cancelled. `report` may be called
    // from any thread, any number of times, until `done`.
    virtual void run(const RemotePlacement& placement, PipelineKind kind, std::stop_token stop, Report report,
                     std::function<void(RemoteRunOutcome)> done) = 0;
};

}  // namespace velmarin
