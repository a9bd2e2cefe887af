/*
 * Runs one analysis job from lookup to stored result. The slow model call happens inside the
 * podcast's lease but outside the mutation, so the podcast can change meanwhile; the short
 * mutation at the end therefore checks the episode and the file again before it writes. A failure
 * inside the try block is passed to markFailure and then rethrown to the caller.
 */
#include "pipeline/AnalyzeWorker.h"

#include "analysis/Analysis.h"
#include "analysis/AnalysisStep.h"
#include "analysis/AnalyzeError.h"
#include "analysis/PromptAssembler.h"
#include "pipeline/FailureMark.h"
#include "pipeline/LanguageModelJob.h"
#include "store/PodcastFileRevision.h"

namespace velmarin {

AnalyzeSetup::AnalyzeSetup(std::string podcastTitle, AnalyzerConfig config, std::shared_ptr<const LLMProvider> provider)
    : podcastTitle(std::move(podcastTitle)), config(std::move(config)), provider(std::move(provider)) {
    // `this->` matters: the parameters of the same names have already been moved from. The prompt
    // has to be built first because the fingerprint is taken over it.
    systemPrompt = PromptAssembler::systemPrompt(this->config, this->podcastTitle);
    fingerprint = PromptAssembler::fingerprint(systemPrompt, rawValue(this->config.provider), this->config.model);
}

AnalyzeWorker::AnalyzeWorker(PodcastLibrary& library, LanguageModelJobContext context)
    : library_(library), context_(std::move(context)) {}

void AnalyzeWorker::run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const {
    auto lifetime = library_.lifetime();
    lifetime.run(job.podcastID, stop, [&](std::stop_token token) {
        // Named references, not a structured binding: lambdas below capture them.
        const auto found = languagemodeljob::find(library_, job);
        const LibraryEntry& entry = found.entry;
        const std::shared_ptr<PodcastStore>& store = found.store;
        const EpisodeRef& episode = found.episode;
        const PodcastFolder folder = entry.folder();
        // Taken before the model is asked, so that validate() can later tell whether the analysis
        // file changed during the run. It stands outside the try block because the failure path
        // needs it too.
        const PodcastFileRevision revision(AnalysisFiles::url(episode.fileStem(), folder));

        // Declared out here because the final report reads its token counts after the try block.
        Analysis analysis;
        try {
            Transcript transcript = languagemodeljob::transcript(episode, folder);
            const AnalyzeSetup setup = languagemodeljob::setup(context_, job.podcastID);

            const EpisodeStepInput input = languagemodeljob::stepInput(setup, job, episode, folder,
                                                                       std::move(transcript));
            const languagemodeljob::CountingProvider provider(*setup.provider, context_.usage);
            const EpisodeStepEnvironment environment = languagemodeljob::stepEnvironment(context_);
            analysis = AnalysisStep::run(input, provider, context_.retryDelays, context_.incidents, report, environment,
                                         token);

            lifetime.mutate(job.podcastID, token, [&] {
                // The episode may have left the podcast while the model was answering.
                if (!store->episodeRef(job.key)) throw AnalyzeError::unknownEpisode();
                revision.validate();
                // Aliases and renames made while the model was answering reach what is stored.
                const auto current = AnalyzerConfig::load(folder, entry.title);
                // The step has already finished these values with the settings from the start of
                // the job, so this second pass runs on its own kind of output.
                analysis.values = current.finished(analysis.values);
                // Saved before the mark: if saving throws, the episode is not marked analyzed.
                AnalysisFiles::save(analysis, revision.path());
                // The fingerprint is still that of the prompt that was sent, even when `current`
                // holds newer settings.
                store->markAnalyzed(job.key, analysis.promptFingerprint, analysis.model, analysis.inputTokens,
                                    analysis.outputTokens);
            });
        } catch (...) {
            markFailure(lifetime, job.podcastID, token, std::current_exception(), revision, "The analysis failed.",
                        [&](const std::string& text) { store->markAnalysisFailed(job.key, text); });
            throw;
        }
        report(1.0,
               LLMRetry::tokens(analysis.inputTokens) + " in / " + LLMRetry::tokens(analysis.outputTokens) + " out");
    });
}

}  // namespace velmarin
