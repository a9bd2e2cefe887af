#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "transcription/Transcribing.h"
#include "transcription/WhisperProgress.h"
#include "whisper.h"

namespace velmarin {

// The user data of the library's callbacks during one run, and the callbacks
// as the run hands them to the library (each takes a WhisperCallbacks as
// `data`). Called on the thread that runs the recognition, the cancellation
// checks also on the library's own threads.
struct WhisperCallbacks {
    const TranscriptionProgress& progress;
    const std::function<bool()>& isCancelled;
    whisper_token firstTimestamp;                 // <|0.00|>
    std::optional<WhisperProgress> tracker = {};  // made when the library knows the audio's length

    // A window starts at `percent` of audio `frames` (10 ms) long.
    void windowStarted(std::int64_t frames, int percent);
    // A decoder's tokens of this window so far, the latest last.
    void tokensPicked(const whisper_token_data* tokens, int count);

    static void onProgress(whisper_context*, whisper_state* state, int percent, void* data);
    static void onLogits(whisper_context*, whisper_state*, const whisper_token_data* tokens, int count, float*,
                         void* data);
    static bool onEncoderBegin(whisper_context*, whisper_state*, void* data);
    static bool onAbort(void* data);

private:
    void report(std::optional<double> fraction) const {
        if (fraction && progress) progress(*fraction);
    }
};

}  // namespace velmarin
