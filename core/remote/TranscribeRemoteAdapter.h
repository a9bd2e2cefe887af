#pragma once

#include <functional>
#include <optional>

#include "library/PodcastLibrary.h"
#include "pipeline/DiskSpace.h"
#include "pipeline/TranscribeWorker.h"
#include "remote/RemoteJobAdapter.h"
#include "speakers/Diarizing.h"
#include "support/AudioDownloader.h"

namespace velmarin {

// Sends an episode's transcription (and, when the user wants speakers found
// after transcribing, its speaker finding) to another computer and writes the
// transcript and speaker turns that come back as a local run writes them. The
// manifest remembers the episode's transcript and diarization files; results
// and failures touch the podcast only while those files are unchanged.
class TranscribeRemoteAdapter final : public RemoteJobAdapter {
public:
    // The whisper model file and options for new transcriptions; none when no
    // model can be used. Called from the dispatcher's threads.
    using ModelProvider = TranscribeWorker::ModelProvider;
    // The speaker-finding options when speakers are to be found after
    // transcribing; none when not.
    using DiarizationProvider = std::function<std::optional<DiarizationOptions>()>;

    // The library, downloader and probe must outlive the adapter.
    TranscribeRemoteAdapter(PodcastLibrary& library, const AudioDownloader& downloader, ModelProvider model,
                            DiarizationProvider diarization, const VolumeProbe& probe = systemVolumeProbe());

    using RemoteJobAdapter::recordFailure;

    // Never answers none. Throws TranscribeError (unknownPodcast,
    // unknownEpisode, noModel), the library's and store's errors, or a file's
    // read error.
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
    const AudioDownloader& downloader_;
    ModelProvider model_;
    DiarizationProvider diarization_;
    const VolumeProbe& probe_;
};

}  // namespace velmarin
