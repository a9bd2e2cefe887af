#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "library/PodcastLibrary.h"
#include "pipeline/DiskSpace.h"
#include "pipeline/EpisodePipeline.h"
#include "pipeline/PipelineJob.h"
#include "pipeline/StepProgress.h"
#include "speakers/Diarizing.h"
#include "support/AudioDownloader.h"
#include "transcription/Transcribing.h"

namespace velmarin {

// The worker of the transcriptions pipeline: transcribes one episode and, when
// the user asked for it, finds its speakers in the same audio; writes the
// transcript (and diarization) with the episode's marks in one write.
class TranscribeWorker {
public:
    struct ModelChoice {
        std::filesystem::path url;  // the whisper model file
        TranscriptionOptions options;
    };
    struct DiarizerChoice {
        std::shared_ptr<Diarizing> diarizer;
        DiarizationOptions options;
    };
    // Asked at most once per run, from the worker's thread; none means no model
    // (a failure) or no speaker finding.
    using ModelProvider = std::function<std::optional<ModelChoice>()>;
    using DiarizerProvider = std::function<std::optional<DiarizerChoice>()>;

    // The library, transcriber, downloader and probe must outlive the worker.
    TranscribeWorker(PodcastLibrary& library, Transcribing& transcriber, const AudioDownloader& downloader,
                     ModelProvider model, DiarizerProvider diarizer, const VolumeProbe& probe = systemVolumeProbe(),
                     AudioDecoding decode = StepProgress::decodeWholeFile);

    // Runs on the caller's thread inside a lease of the job's podcast. Throws a
    // cancellation when stopped or the podcast closes, any other error on
    // failure (recorded as the episode's transcript failure unless it is a
    // cancellation or a conflict, or the transcript file was already replaced).
    void run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const;

private:
    PodcastLibrary& library_;
    Transcribing& transcriber_;
    const AudioDownloader& downloader_;
    ModelProvider model_;
    DiarizerProvider diarizer_;
    const VolumeProbe& probe_;
    AudioDecoding decode_;
};

}  // namespace velmarin
