#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "pipeline/StepProgress.h"
#include "speakers/Diarization.h"
#include "speakers/Diarizing.h"
#include "speakers/SpeakerRegistry.h"

namespace velmarin {

// What a job needs to find speakers: the shared diarizer, the options and the
// podcast's named speakers as the caller loaded them.
struct DiarizationRequest {
    std::shared_ptr<Diarizing> diarizer;
    DiarizationOptions options;
    SpeakerRegistry registry;
};

// Finds the speakers of one audio file: decodes it, diarizes it and names the
// voices against the registry. Writes nothing, takes no lease.
namespace DiarizationStep {

// Reports 0 to 0.1 while decoding, 0.1 to 1 while finding speakers. Every error
// passes through unchanged; stopping `stop` ends it with CancellationError.
Diarization run(const std::filesystem::path& audioPath, const std::string& episodeKey,
                const DiarizationOptions& options, const SpeakerRegistry& registry, Diarizing& diarizer,
                const StepReport& report, std::stop_token stop = {},
                const AudioDecoding& decode = StepProgress::decodeWholeFile);

}  // namespace DiarizationStep

}  // namespace velmarin
