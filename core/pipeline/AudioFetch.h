#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "pipeline/DiskSpace.h"
#include "pipeline/EpisodePipeline.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"
#include "store/PodcastStore.h"
#include "support/AudioDownloader.h"
#include "support/FileDescriptor.h"

namespace velmarin {

// The audio file a transcription or diarization works on: the episode's kept
// file, a download kept for the podcast, or a temporary download.
namespace AudioFetch {

struct Result {
    std::filesystem::path url;                       // the audio to read
    std::optional<std::filesystem::path> temporary;  // delete when done (same as url), none for kept audio
    // Held while the temporary is in use, so that no start-up sweep takes it.
    std::shared_ptr<const FileDescriptor> lock;
};

// Returns the kept file when there is one, without a report. Otherwise
// downloads the enclosure after the disk-space check: with keepAudio the
// download is stored in "audio" and marked downloaded (in one write of the
// podcast) before this returns; without it, it stays in the temporary folder
// as "velmarin-<UUID>.<audio extension>" for the caller to delete, on success
// and failure alike. Records nothing on the episode. Throws
// TranscribeError::noAudio without an enclosure, DownloadError, the
// transfer's and store's errors, or a cancellation.
Result obtain(const EpisodeRef& episode, const PodcastFolder& folder, bool keepAudio, PodcastStore& store,
              const AudioDownloader& downloader, const EpisodePipeline::Report& report, std::stop_token stop,
              const VolumeProbe& probe = systemVolumeProbe());

// Deletes the temporary audio that a crash or a kill left in `folder`
// ("velmarin-<UUID>.<audio extension>", see StaleTemporaries). Returns how
// many went.
int removeStaleAudio(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

}  // namespace AudioFetch
}  // namespace velmarin
