/*
 * Decodes an audio file once and runs the transcriber, then an optional speaker pass, over the
 * same samples. Progress from both engines is rescaled into one 0 to 1 scale, and the stop token
 * is checked again after each long call. A speaker failure becomes text in the output, so a
 * finished transcript is not lost with it.
 */
#include "pipeline/TranscriptionStep.h"

#include <algorithm>
#include <chrono>

#include "speakers/SpeakerIdentifier.h"
#include "support/CancellationError.h"
#include "support/MediaTime.h"

namespace velmarin::TranscriptionStep {

Output run(const Input& input, Transcribing& transcriber, const StepReport& report, std::stop_token stop,
           const AudioDecoding& decode) {
    report(0.0, "Decoding audio…");
    const DecodedAudio audio = decode(
        input.audioPath,
        [&](double p) { report(0.05 * StepProgress::clamped(p), "Decoding audio " + StepProgress::percent(p)); }, stop);
    StepProgress::checkCancellation(stop);

    const std::string duration = MediaTime::text(audio.duration());
    report(0.05, "Transcribing " + duration + " of audio");
    // Halfway through, p = 0.5 reports 0.05 + 0.95 * 0.5 = 0.525.
    const TranscriptionResult result = transcriber.transcribe(
        audio, input.modelPath, input.options,
        [&](double p) {
            report(0.05 + 0.95 * StepProgress::clamped(p),
                   "Transcribing " + duration + " · " + StepProgress::percent(p));
        },
        stop);
    // Ends a stopped run even when the transcriber returned normally, before a possibly partial
    // result is used.
    StepProgress::checkCancellation(stop);

    Output output;
    Transcript& transcript = output.transcript;
    transcript.version = Transcript::currentVersion;
    transcript.episodeKey = input.episodeKey;
    transcript.episodeTitle = input.episodeTitle;
    transcript.publishedAt = input.publishedAt;
    transcript.model = input.modelPath.filename().string();
    transcript.language = result.language;
    transcript.duration = audio.duration();
    transcript.createdAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    transcript.transcribeSeconds = result.elapsed;
    transcript.segments = result.segments;
    transcript.words = result.words;
    // The engine pads its last window, so a time may lie past the audio's end.
    const auto held = [end = transcript.duration](double& start, double& stop) {
        // The start goes first, because the second clamp needs start <= end as its bounds. With
        // 3600 s of audio, 3598 to 3605 becomes 3598 to 3600, and 3601 to 3605 becomes an empty
        // span at 3600.
        start = std::clamp(start, 0.0, end);
        stop = std::clamp(stop, start, end);
    };
    for (auto& segment : transcript.segments) held(segment.start, segment.end);
    for (auto& word : transcript.words) held(word.start, word.end);

    if (!input.diarization) return output;

    const DiarizationRequest& request = *input.diarization;
    const std::string finding = "Finding speakers in " + duration;
    try {
        report(1.0, finding);
        Diarization diarization = request.diarizer->diarize(
            audio, input.episodeKey, request.options,
            [&](double p) { report(1.0, finding + " · " + StepProgress::percent(p)); }, stop);
        StepProgress::checkCancellation(stop);
        SpeakerIdentifier::assign(diarization, request.registry, request.options.matchThreshold);
        // Set last, so an error from diarize or assign leaves this field empty and fills just
        // diarizationError.
        output.diarization = std::move(diarization);
    } catch (const std::exception& error) {
        // A stop must end the whole run, so it is rethrown unchanged instead of being stored as a
        // speaker failure.
        if (isCancellation(error)) throw;
        output.diarizationError = error.what();
    }
    return output;
}

}  // namespace velmarin::TranscriptionStep
