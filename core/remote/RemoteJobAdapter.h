#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "pipeline/PipelineDispatching.h"
#include "pipeline/PipelineJob.h"
#include "remote/RemoteJobManifest.h"
#include "remote/RemoteJobStatus.h"

namespace velmarin {

// The files to upload for one job and what to delete once its run has ended.
struct RemoteInputs {
    struct File {
        std::string name;           // as listed in the manifest's inputs
        std::filesystem::path url;  // the local file sent under that name

        bool operator==(const File&) const = default;
    };

    std::vector<File> files;  // uploaded in this order
    // Made only for this job; removed on every way the run ends, errors
    // ignored. A path may also be one of the files.
    std::vector<std::filesystem::path> temporaries;

    bool operator==(const RemoteInputs&) const = default;
};

// Everything about a job sent to another computer that depends on its kind.
// The dispatcher knows only this interface; it calls each operation on a
// thread of its own (never the main thread) and one adapter may serve several
// runs at once, so implementations keep no state between calls. `report` may
// be called from any thread. A stopped `stop` ends the blocking operations
// with a cancellation.
class RemoteJobAdapter {
public:
    using Report = PipelineDispatching::Report;

    virtual ~RemoteJobAdapter() = default;

    // Whether the job may leave this computer at all. The default offers every job.
    virtual bool wantsRemote(const PipelineJob& job, std::stop_token stop) const;

    // The job as the worker is to run it, or none to keep it here; a throw
    // keeps it here too. The id must be stableID() of the job and the
    // adapter's kind; deadline and controllerName are the dispatcher's.
    // Fields that are never sent (localRevisions) travel with the placement
    // to the later operations.
    virtual std::optional<RemoteJobManifest> manifest(const PipelineJob& job, std::stop_token stop) const = 0;

    // One file for every name in the manifest's inputs.
    virtual RemoteInputs inputs(const PipelineJob& job, const RemoteJobManifest& manifest, const Report& report,
                                std::stop_token stop) const = 0;

    // Writes the checked results in `outputs` into the podcast's files and
    // store. Throws PodcastMutationConflict when a file the result replaces
    // changed since the manifest was made; nothing is written then.
    virtual void apply(const PipelineJob& job, const RemoteJobManifest& manifest, const std::filesystem::path& outputs,
                       const RemoteJobStatus& status, const Report& report, std::stop_token stop) const = 0;

    // Records the failure on the episode as the local worker would. Never throws.
    virtual void recordFailure(const PipelineJob& job, const std::string& message) const = 0;

    // The only failure record the dispatcher makes. The default records
    // through recordFailure(job, message) and ignores the manifest. Never throws.
    virtual void recordFailure(const PipelineJob& job, const RemoteJobManifest& manifest,
                               const std::string& message) const;
};

}  // namespace velmarin
