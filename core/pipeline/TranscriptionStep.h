#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "pipeline/DiarizationStep.h"
#include "pipeline/StepProgress.h"
#include "speakers/Diarization.h"
#include "support/IsoDate.h"
#include "transcription/Transcribing.h"
#include "transcription/Transcript.h"

namespace velmarin {

// Turns one episode's audio file into a transcript and, when asked, finds its
// speakers in the same decoded samples. Writes nothing, takes no lease.
namespace TranscriptionStep {

struct Input {
    std::filesystem::path audioPath;
    std::string episodeKey;
    std::string episodeTitle;
    std::optional<TimePoint> publishedAt;
    std::filesystem::path modelPath;  // the whisper model file
    TranscriptionOptions options;
    std::optional<DiarizationRequest> diarization;  // present when speakers are wanted
};

// Without a request both optional fields are absent; never are both present.
struct Output {
    Transcript transcript;
    std::optional<Diarization> diarization;
    std::optional<std::string> diarizationError;  // the text of the error that ended the speaker pass
};

// Reports 0 to 0.05 while decoding, 0.05 to 1 while transcribing, then 1 while
// finding speakers. Decoder and transcriber errors pass through; a diarizer
// error is kept in the output; stopping `stop` ends it with CancellationError.
Output run(const Input& input, Transcribing& transcriber, const StepReport& report, std::stop_token stop = {},
           const AudioDecoding& decode = StepProgress::decodeWholeFile);

}  // namespace TranscriptionStep

}  // namespace velmarin
