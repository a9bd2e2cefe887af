/*
 * Prepares an episode's analysis for another computer and stores what comes back. manifest()
 * records the settings, the input names and the revision of the current analysis file; inputs()
 * turns those names into paths; apply() checks the revision again and writes the result under the
 * library's mutate call. Each step looks the episode up afresh, so nothing about a job is kept in
 * the adapter between calls.
 */
#include "remote/AnalyzeRemoteAdapter.h"

#include <system_error>

#include "analysis/Analysis.h"
#include "analysis/AnalyzeError.h"
#include "analysis/LLMRetry.h"
#include "remote/RemoteAdapterSupport.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "store/JobStates.h"
#include "transcription/TranscriptFiles.h"

namespace fs = std::filesystem;

namespace velmarin {

namespace {

// Built once from the manifest's constants, so the names listed, compared and used as revision
// keys below are the same strings.
const std::string transcriptName(RemoteJobManifest::transcriptFile);
const std::string diarizationName(RemoteJobManifest::diarizationFile);
const std::string speakersName(RemoteJobManifest::speakersFile);
const std::string analysisName(RemoteJobManifest::analysisFile);

// The error_code overload does not throw: a path that cannot be examined counts as absent.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

AnalyzeRemoteAdapter::AnalyzeRemoteAdapter(PodcastLibrary& library, ConfigProvider config, Usage usage)
    : library_(library), config_(std::move(config)), usage_(std::move(usage)) {}

// Any error while reading the settings, such as a podcast that is gone, means no remote run.
bool AnalyzeRemoteAdapter::wantsRemote(const PipelineJob& job, std::stop_token) const {
    try {
        return config_(job.podcastID).second.provider == LLMProviderKind::ollama;
    } catch (...) {
        return false;
    }
}

std::optional<RemoteJobManifest> AnalyzeRemoteAdapter::manifest(const PipelineJob& job, std::stop_token) const {
    const auto found = languagemodeljob::find(library_, job);
    const PodcastFolder folder = found.entry.folder();
    const std::string stem = found.episode.fileStem();
    // Taken before the settings and inputs are gathered, so a change to the analysis file during
    // that work also shows up when apply() compares revisions.
    PodcastFileRevision revision(AnalysisFiles::url(stem, folder));
    // Checked ahead of the provider, so a missing transcript throws even when the settings name
    // another provider.
    if (!fileExists(TranscriptFiles::path(stem, folder))) throw AnalyzeError::noTranscript();
    auto [podcastTitle, config] = config_(job.podcastID);
    if (config.provider != LLMProviderKind::ollama) return std::nullopt;
    if (config.dimensions.empty()) throw AnalyzeError::noDimensions();

    RemoteJobManifest manifest = remoteadapter::baseManifest(job, RemoteJobKind::analyze, found);
    manifest.inputs = {transcriptName};
    // Both the stored state and the file must agree before speakers are sent. The registry goes
    // along only with a diarization: a registry file on its own is left out.
    if (found.episode.diarizationState == DiarizationState::done && fileExists(DiarizationFiles::url(stem, folder))) {
        manifest.inputs.push_back(diarizationName);
        if (fileExists(SpeakerRegistry::url(folder))) manifest.inputs.push_back(speakersName);
    }
    RemoteAnalyzeSpec settings;
    // Moves config away, so the provider and dimension checks have to come before this.
    settings.config = std::move(config);
    settings.podcastTitle = std::move(podcastTitle);
    settings.episodeTitle = found.episode.title;
    settings.publishedAt = manifest.publishedAt;
    settings.showNotes = found.episode.summary;
    manifest.analyze = std::move(settings);
    // Filed under the same key that apply() passes to validateRevision.
    manifest.localRevisions.emplace(analysisName, std::move(revision));
    return manifest;
}

RemoteInputs AnalyzeRemoteAdapter::inputs(const PipelineJob& job, const RemoteJobManifest& manifest, const Report&,
                                          std::stop_token) const {
    const auto found = languagemodeljob::find(library_, job);
    const PodcastFolder folder = found.entry.folder();
    const std::string stem = found.episode.fileStem();
    RemoteInputs inputs;
    // Follows the manifest's list instead of looking at the disk again, so the files sent match
    // the names announced. Names not known here are skipped.
    for (const std::string& name : manifest.inputs) {
        if (name == transcriptName) {
            inputs.files.push_back({name, TranscriptFiles::path(stem, folder)});
        } else if (name == diarizationName) {
            inputs.files.push_back({name, DiarizationFiles::url(stem, folder)});
        } else if (name == speakersName) {
            inputs.files.push_back({name, SpeakerRegistry::url(folder)});
        }
    }
    return inputs;
}

void AnalyzeRemoteAdapter::apply(const PipelineJob& job, const RemoteJobManifest& manifest, const fs::path& outputs,
                                 const RemoteJobStatus&, const Report& report, std::stop_token stop) const {
    // Declared outside the lambda because the usage and progress reports below need it after
    // mutate() has returned.
    Analysis analysis;
    library_.lifetime().mutate(job.podcastID, stop, [&] {
        // Comes first inside mutate(), so a result for a changed analysis file is refused before
        // anything is loaded or written.
        remoteadapter::validateRevision(manifest, analysisName);
        const auto found = languagemodeljob::find(library_, job);
        const PodcastFolder folder = found.entry.folder();
        analysis = AnalysisFiles::load(outputs / analysisName);
        // The settings stored now decide aliases and participants; the
        // fingerprint stays the one the analysis was made with.
        analysis.values = AnalyzerConfig::load(folder, found.entry.title).finished(analysis.values);
        // Saved before the store is marked: if writing throws, the episode is not marked analyzed.
        AnalysisFiles::save(analysis, AnalysisFiles::url(found.episode.fileStem(), folder));
        found.store->markAnalyzed(job.key, analysis.promptFingerprint, analysis.model, analysis.inputTokens,
                                  analysis.outputTokens);
    });
    // Reached only when the mutation succeeded, so a refused or failed result counts no tokens
    // here.
    if (usage_) usage_(analysis.provider, analysis.model, analysis.inputTokens, analysis.outputTokens);
    report(1.0, LLMRetry::tokens(analysis.inputTokens) + " in / " + LLMRetry::tokens(analysis.outputTokens) + " out");
}

void AnalyzeRemoteAdapter::recordFailure(const PipelineJob& job, const std::string& message) const {
    remoteadapter::markOnStore(library_, job, [&](PodcastStore& store) { store.markAnalysisFailed(job.key, message); });
}

// Wraps the plain overload in the revision check, so a late failure does not mark an episode whose
// files have moved on.
void AnalyzeRemoteAdapter::recordFailure(const PipelineJob& job, const RemoteJobManifest& manifest,
                                         const std::string& message) const {
    remoteadapter::recordWhileUnchanged(library_, job, manifest, [&] { recordFailure(job, message); });
}

}  // namespace velmarin
