#pragma once

#include <stop_token>

#include "library/PodcastLibrary.h"
#include "pipeline/DiskSpace.h"
#include "pipeline/PipelineJob.h"
#include "remote/RemoteJobAdapter.h"
#include "support/AudioDownloader.h"

namespace velmarin {

// The episode's audio as the one audio input of a transcription or
// speaker-finding job sent to another computer, found or fetched exactly as a
// local job fetches it.
namespace AudioInputs {

// The kept file when there is one (nothing reported, no temporaries).
// Otherwise the enclosure is downloaded after the disk-space checks: kept in
// the podcast's "audio" folder and marked downloaded when the podcast keeps
// its audio (no temporaries), else a temporary file that is also listed in
// temporaries. The file is sent under the manifest's audio input name.
// Throws TranscribeError (unknownPodcast, unknownEpisode, noAudio),
// RemoteNodeError::badManifest ("No audio input.") before any file is looked
// at, DownloadError, the library's, store's and transfer's errors, or a
// cancellation.
RemoteInputs audio(const PipelineJob& job, const RemoteJobManifest& manifest, PodcastLibrary& library,
                   const AudioDownloader& downloader, const RemoteJobAdapter::Report& report, std::stop_token stop,
                   const VolumeProbe& probe = systemVolumeProbe());

}  // namespace AudioInputs
}  // namespace velmarin
