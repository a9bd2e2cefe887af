#pragma once

#include <functional>

#include "library/PodcastLibrary.h"
#include "pipeline/DiskSpace.h"
#include "remote/RemoteJobAdapter.h"
#include "speakers/Diarizing.h"
#include "support/AudioDownloader.h"

namespace velmarin {

// Sends an episode's speaker finding to another computer and stores the
// speaker turns that come back, named against this computer's registry as it
// is when they arrive. Results and failures touch the podcast only while its
// diarization file is as it was when the job left.
class DiarizeRemoteAdapter final : public RemoteJobAdapter {
public:
    // The speaker-finding options for new jobs; called from the dispatcher's threads.
    using OptionsProvider = std::function<DiarizationOptions()>;

    // The library, downloader and probe must outlive the adapter.
    DiarizeRemoteAdapter(PodcastLibrary& library, const AudioDownloader& downloader, OptionsProvider options,
                         const VolumeProbe& probe = systemVolumeProbe());

    using RemoteJobAdapter::recordFailure;

    // None for an episode that already has its speakers, unless the job is
    // forced. Throws TranscribeError (unknownPodcast, unknownEpisode), the
    // library's and store's errors, or the diarization file's read error.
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
    OptionsProvider options_;
    const VolumeProbe& probe_;
};

}  // namespace velmarin
