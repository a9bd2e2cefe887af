/*
 * Runs one summary job inside a lease of its podcast: it looks up the episode, reads the
 * transcript and analysis, asks the language model, then saves the file and marks the episode in
 * one mutation. The slow model call happens before that mutation, so whatever may have changed
 * meanwhile is checked again inside it. A failure is recorded on the episode and still thrown to
 * the caller.
 */
#include "pipeline/SummarizeWorker.h"

#include "analysis/Analysis.h"
#include "analysis/AnalyzeError.h"
#include "analysis/EpisodeSummary.h"
#include "analysis/SummaryPrompt.h"
#include "analysis/SummaryStep.h"
#include "pipeline/FailureMark.h"
#include "pipeline/LanguageModelJob.h"
#include "store/JobStates.h"
#include "store/PodcastFileRevision.h"

namespace velmarin {

SummarizeWorker::SummarizeWorker(PodcastLibrary& library, LanguageModelJobContext context)
    : library_(library), context_(std::move(context)) {}

void SummarizeWorker::run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const {
    auto lifetime = library_.lifetime();
    lifetime.run(job.podcastID, stop, [&](std::stop_token token) {
        // Named references, not a structured binding: lambdas below capture them.
        const auto found = languagemodeljob::find(library_, job);
        const LibraryEntry& entry = found.entry;
        const std::shared_ptr<PodcastStore>& store = found.store;
        const EpisodeRef& episode = found.episode;
        const PodcastFolder folder = entry.folder();
        const std::string stem = episode.fileStem();
        // Taken before the inputs are read, so that a change to the summary file at any time
        // during the run is noticed.
        const PodcastFileRevision revision(SummaryFiles::url(stem, folder));

        EpisodeSummary summary;
        // The lookup above stays outside this block: with no podcast or episode found, there is
        // nothing to mark.
        try {
            Transcript transcript = languagemodeljob::transcript(episode, folder);
            std::optional<Analysis> analysis;
            // The state decides before the file does: an analysis file left behind by an episode
            // in another state is not used, and the job ends with noAnalysis.
            if (episode.analysisState == AnalysisState::done) analysis = AnalysisFiles::load(stem, folder);
            if (!analysis) throw SummaryError::noAnalysis();
            const AnalyzeSetup setup = languagemodeljob::setup(context_, job.podcastID);

            const EpisodeStepInput input = languagemodeljob::stepInput(setup, job, episode, folder,
                                                                       std::move(transcript));
            // Refers to the provider held by setup, so setup must stay alive until the step
            // returns.
            const languagemodeljob::CountingProvider provider(*setup.provider, context_.usage);
            const EpisodeStepEnvironment environment = languagemodeljob::stepEnvironment(context_);
            summary = SummaryStep::run(input, *analysis, provider, context_.retryDelays, context_.incidents, report,
                                       environment, token);

            lifetime.mutate(job.podcastID, token, [&] {
                // The episode can have been removed while the model was answering.
                if (!store->episodeRef(job.key)) throw AnalyzeError::unknownEpisode();
                revision.validate();
                // Saved before marking, so a failed write never leaves the episode marked as
                // summarized.
                SummaryFiles::save(summary, revision.path());
                store->markSummarized(job.key);
            });
        } catch (...) {
            markFailure(lifetime, job.podcastID, token, std::current_exception(), revision, "The summary failed.",
                        [&](const std::string& text) { store->markSummaryFailed(job.key, text); });
            throw;
        }
        report(1.0, std::to_string(summary.wordCount()) + " words \u00B7 " + LLMRetry::tokens(summary.inputTokens) +
                        " in / " + LLMRetry::tokens(summary.outputTokens) + " out");
    });
}

}  // namespace velmarin
