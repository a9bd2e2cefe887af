#pragma once

#include "library/PodcastLibrary.h"
#include "pipeline/AnalyzeWorker.h"
#include "pipeline/EpisodePipeline.h"
#include "pipeline/PipelineJob.h"

#include <stop_token>

namespace velmarin {

// The worker of the summaries pipeline: asks the podcast's language-model
// service for a short summary of one analysed episode, writes its summary file
// and marks the episode summarized, in one write of the podcast. Like the
// analyze worker it ignores the force flag and always replaces the summary.
class SummarizeWorker {
public:
    // The library must outlive the worker.
    SummarizeWorker(PodcastLibrary& library, LanguageModelJobContext context);

    // Runs on the caller's thread inside a lease of the job's podcast. Throws
    // the library's errors, AnalyzeError, SummaryError, PodcastMutationConflict,
    // the service's and the files' errors, or a cancellation. Failures from
    // reading the transcript on are also marked on the episode, unless the
    // summary file changed meanwhile; cancellations and conflicts never are.
    void run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const;

private:
    PodcastLibrary& library_;
    LanguageModelJobContext context_;
};

}  // namespace velmarin
