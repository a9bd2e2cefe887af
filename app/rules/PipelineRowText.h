#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/PipelineKind.h"
#include "pipeline/PipelineRecords.h"

namespace velmarin {

class EpisodePipeline;
class UsageTally;

// What the activity bar's row of one pipeline reads, copied out so the texts
// can be decided without a live pipeline.
struct PipelineRowState {
    PipelineKind kind = PipelineKind::download;
    bool isRunning = false;
    std::int64_t batchTotal = 0;
    std::int64_t finished = 0;
    std::int64_t inProgress = 0;
    std::int64_t completed = 0;
    std::int64_t failed = 0;
    std::int64_t cancelled = 0;
    std::vector<PipelineActivity> activities;  // the first is the current job
    std::size_t runningJobs = 0;
    std::vector<OutstandingJob> outstanding;
    std::vector<PipelineFailure> failures;
    std::vector<std::string> notes;
    std::optional<std::string> usage;  // the tally's summary; none while it is empty

    // The tally counts for analyses only.
    static PipelineRowState of(const EpisodePipeline& pipeline, const UsageTally& usage);
};

// Every text and number of one pipeline row.
struct PipelineRowText {
    // A further job: running here ("laptopcomputer", "here:") or away
    // ("network", "{remoteName}:").
    struct JobLine {
        std::string symbol;
        std::string place;
        std::string job;  // "{podcastTitle} › {title}"
        std::optional<std::string> detail;
        bool operator==(const JobLine&) const = default;
    };
    struct Failure {
        std::string job;
        std::string message;
        bool operator==(const Failure&) const = default;
    };

    std::string symbol;  // the kind's symbol name
    // Running: the title line's parts.
    std::string counts;  // "Downloading 0 of 3"
    bool starting = false;
    bool here = false;                   // "here:" before the current job
    std::optional<std::string> current;  // "{podcastTitle} › {title}"
    std::optional<std::string> detail;   // of the current job
    std::optional<std::string> session;  // "session {usage}", analyses only
    std::vector<JobLine> lines;          // further jobs here, then jobs away
    std::optional<std::string> newestNote;
    double batchProgress = 0;  // 0 to 1
    // Stopped: the outcome line.
    std::string summary;
    // Both: the failures button and its popover.
    std::string failuresLabel;  // "{count} failed"; empty without failures
    std::vector<Failure> failures;
    int failuresListHeight = 0;  // points
};

PipelineRowText pipelineRowText(const PipelineRowState& state);

// The symbol name of each kind's row.
std::string pipelineSymbol(PipelineKind kind);
// "{podcastTitle} › {title}"
std::string jobName(const PipelineJob& job);

}  // namespace velmarin
