#pragma once

#include <memory>
#include <stop_token>

#include "library/PodcastLibrary.h"
#include "pipeline/DiskSpace.h"
#include "pipeline/EpisodePipeline.h"
#include "pipeline/PipelineJob.h"
#include "pipeline/StepProgress.h"
#include "speakers/Diarizing.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"
#include "support/AudioDownloader.h"

namespace velmarin {

// The worker of the diarizations pipeline: finds the speakers of one episode
// from its audio, names them against the podcast's registry and writes the
// diarization file and the episode's mark in one write of the podcast.
class DiarizeWorker {
public:
    // The library, downloader and probe must outlive the worker. `options`
    // carry the user's match threshold (see matchThreshold()).
    DiarizeWorker(PodcastLibrary& library, std::shared_ptr<Diarizing> diarizer, const AudioDownloader& downloader,
                  DiarizationOptions options, const VolumeProbe& probe = systemVolumeProbe(),
                  AudioDecoding decode = StepProgress::decodeWholeFile);

    // Runs on the caller's thread inside a lease of the job's podcast. Returns
    // when the file is written or was already there; throws a cancellation
    // when stopped or the podcast closes, any other error on failure (recorded
    // as the episode's diarization failure unless it is a cancellation or a
    // conflict, or comes before the audio is fetched).
    void run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const;

    // Diarization state done and the file present (never opened).
    static bool alreadyDiarized(const EpisodeRef& episode, const PodcastFolder& folder);

    // The user's "speakerMatchThreshold": itself when above 0, else 0.3.
    static double matchThreshold(double setting);

private:
    PodcastLibrary& library_;
    std::shared_ptr<Diarizing> diarizer_;
    const AudioDownloader& downloader_;
    DiarizationOptions options_;
    const VolumeProbe& probe_;
    AudioDecoding decode_;
};

}  // namespace velmarin
