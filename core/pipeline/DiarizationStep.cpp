/*
 * Decodes a file, has the diarizer split it by speaker and names the result in place, checking for
 * a stop after each of the two long stages in case one returns normally despite it.
 */
#include "pipeline/DiarizationStep.h"

#include "speakers/SpeakerIdentifier.h"
#include "support/MediaTime.h"

namespace velmarin::DiarizationStep {

Diarization run(const std::filesystem::path& audioPath, const std::string& episodeKey,
                const DiarizationOptions& options, const SpeakerRegistry& registry, Diarizing& diarizer,
                const StepReport& report, std::stop_token stop, const AudioDecoding& decode) {
    report(0.0, "Decoding audio…");
    const DecodedAudio audio = decode(
        audioPath,
        [&](double p) { report(0.1 * StepProgress::clamped(p), "Decoding audio " + StepProgress::percent(p)); }, stop);
    StepProgress::checkCancellation(stop);

    const std::string duration = MediaTime::text(audio.duration());
    const std::string finding = "Finding speakers in " + duration;
    report(0.1, finding);
    Diarization diarization = diarizer.diarize(
        audio, episodeKey, options,
        [&](double p) { report(0.1 + 0.9 * StepProgress::clamped(p), finding + " · " + StepProgress::percent(p)); },
        stop);
    StepProgress::checkCancellation(stop);

    SpeakerIdentifier::assign(diarization, registry, options.matchThreshold);
    return diarization;
}

}  // namespace velmarin::DiarizationStep
