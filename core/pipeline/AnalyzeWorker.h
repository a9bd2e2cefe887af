#pragma once

#include "analysis/AnalyzerConfig.h"
#include "analysis/LLMProvider.h"
#include "analysis/LLMRetry.h"
#include "library/PodcastLibrary.h"
#include "pipeline/EpisodePipeline.h"
#include "pipeline/PipelineJob.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace velmarin {

class Clock;
class Sleeper;

// What an analysis or summary job takes from its podcast, made once per job
// by the application.
struct AnalyzeSetup {
    AnalyzeSetup(std::string podcastTitle, AnalyzerConfig config, std::shared_ptr<const LLMProvider> provider);

    std::string podcastTitle;
    AnalyzerConfig config;
    std::string systemPrompt;  // derived from the settings and the title
    std::string fingerprint;   // of that prompt, the settings' provider kind and model
    std::shared_ptr<const LLMProvider> provider;
};

// What the analyze and summarize workers are given by the application. The
// functions are called on the job's thread; `usage` and `incidents` must
// return without waiting for the main thread.
struct LanguageModelJobContext {
    using Usage = std::function<void(LLMProviderKind, const std::string& model, std::int64_t inputTokens,
                                     std::int64_t outputTokens)>;

    // Throws AnalyzeError::unknownPodcast or the provider factory's errors.
    std::function<AnalyzeSetup(const Uuid& podcastID)> setup;
    // Called for every answer a service gave, whatever becomes of the job
    // afterwards, so the tally shows what was billed.
    Usage usage;
    LLMRetry::Incidents incidents;
    std::vector<std::chrono::seconds> retryDelays = LLMRetry::defaultRetryDelays;
    Sleeper* sleeper = nullptr;    // the system's when null
    const Clock* clock = nullptr;  // the system's when null
};

// The worker of the analyses pipeline on this computer: asks the podcast's
// language-model service about one episode, writes its analysis file and
// marks the episode analyzed, in one write of the podcast. It never looks at
// the job's force flag: every job asks again and replaces the analysis.
class AnalyzeWorker {
public:
    // The library must outlive the worker.
    AnalyzeWorker(PodcastLibrary& library, LanguageModelJobContext context);

    // Runs on the caller's thread inside a lease of the job's podcast. Throws
    // the library's errors, AnalyzeError, PodcastMutationConflict, the
    // service's and the files' errors, or a cancellation. Failures from
    // reading the transcript on are also marked on the episode, unless the
    // analysis file changed meanwhile; cancellations and conflicts never are.
    void run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const;

private:
    PodcastLibrary& library_;
    LanguageModelJobContext context_;
};

}  // namespace velmarin
