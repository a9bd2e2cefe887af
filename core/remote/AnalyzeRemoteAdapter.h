#pragma once

#include <functional>
#include <string>
#include <utility>

#include "analysis/AnalyzerConfig.h"
#include "library/PodcastLibrary.h"
#include "pipeline/AnalyzeWorker.h"
#include "remote/RemoteJobAdapter.h"

namespace velmarin {

// Sends an episode's analysis to another computer when the podcast's analyzer
// settings use the local model server (the settings travel whole and hold no
// access key; the worker runs them with its own provider of that kind). The
// analysis that comes back is written only while the episode's analysis file
// is the one seen when the job left, with the aliases and participant rules of
// the settings stored when it arrives.
class AnalyzeRemoteAdapter final : public RemoteJobAdapter {
public:
    // The podcast's title and current analyzer settings; throws
    // AnalyzeError::unknownPodcast when the podcast is gone. Any thread.
    using ConfigProvider = std::function<std::pair<std::string, AnalyzerConfig>(const Uuid& podcastID)>;
    using Usage = LanguageModelJobContext::Usage;

    // The library must outlive the adapter. `usage` must return without
    // waiting for the main thread.
    AnalyzeRemoteAdapter(PodcastLibrary& library, ConfigProvider config, Usage usage);

    using RemoteJobAdapter::recordFailure;

    // True exactly when the podcast's settings use the local model server.
    bool wantsRemote(const PipelineJob& job, std::stop_token stop) const override;
    // None for settings of another provider. Throws AnalyzeError
    // (unknownPodcast, unknownEpisode, noTranscript, noDimensions), the
    // library's and store's errors, or the analysis file's read error.
    std::optional<RemoteJobManifest> manifest(const PipelineJob& job, std::stop_token stop) const override;
    RemoteInputs inputs(const PipelineJob& job, const RemoteJobManifest& manifest, const Report& report,
                        std::stop_token stop) const override;
    void apply(const PipelineJob& job, const RemoteJobManifest& manifest, const std::filesystem::path& outputs,
               const RemoteJobStatus& status, const Report& report, std::stop_token stop) const override;
    void recordFailure(const PipelineJob& job, const std::string& message) const override;
    void recordFailure(const PipelineJob& job, const RemoteJobManifest& manifest,
                       const std::string& message) const override;

private:
    PodcastLibrary& library_;
    ConfigProvider config_;
    Usage usage_;
};

}  // namespace velmarin
