#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "library/PodcastLibrary.h"
#include "pipeline/DiskSpace.h"
#include "pipeline/EpisodePipeline.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"
#include "support/AudioDownloader.h"
#include "support/Url.h"

namespace velmarin {

// The worker of the downloads pipeline: downloads an episode's enclosure,
// keeps it in the podcast's "audio" folder and records it in the store.
class DownloadWorker {
public:
    struct Stored {
        std::string fileName;       // inside "audio"
        std::filesystem::path url;  // the kept file
    };

    // The library, downloader and probe must outlive the worker.
    DownloadWorker(PodcastLibrary& library, const AudioDownloader& downloader,
                   const VolumeProbe& probe = systemVolumeProbe());

    // Runs on the caller's thread inside a lease of the job's podcast; stops
    // when `stop` is stopped or the podcast closes. Throws DownloadError,
    // the library's and store's errors, the transfer's errors, or a
    // cancellation. Failures after the enclosure is known are also recorded as
    // the episode's last error; cancellations never are.
    void run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const;

    // Moves a finished download into the folder's "audio" folder under the
    // episode's stem and the audio extension, replacing an older file. Callers
    // hold the podcast's mutation turn, so a removal or another keep of the
    // same file never interleaves. On failure the download is deleted and
    // DownloadError::diskFull or the file system's error is thrown.
    static Stored store(const DownloadResult& result, const EpisodeRef& episode, const Url& from,
                        const PodcastFolder& folder);

private:
    PodcastLibrary& library_;
    const AudioDownloader& downloader_;
    const VolumeProbe& probe_;
};

}  // namespace velmarin
