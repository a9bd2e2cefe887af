#include "transcription/WhisperCallbacks.h"

namespace velmarin {

void WhisperCallbacks::windowStarted(std::int64_t frames, int percent) {
    if (!tracker) tracker.emplace(frames);
    report(tracker->windowStarted(percent));
}

void WhisperCallbacks::tokensPicked(const whisper_token_data* tokens, int count) {
    if (!tracker) return;
    // Timestamps rise within a window, so the last one is the furthest.
    for (int index = count - 1; index >= 0; --index) {
        const whisper_token id = tokens[index].id;
        if (id < firstTimestamp) continue;
        report(tracker->reachedTimestamp(id - firstTimestamp));
        return;
    }
}

void WhisperCallbacks::onProgress(whisper_context*, whisper_state* state, int percent, void* data) {
    static_cast<WhisperCallbacks*>(data)->windowStarted(whisper_n_len_from_state(state), percent);
}

// Called before each token a decoder picks, with the tokens it has picked in
// this window so far; the latest timestamp among them is how far it has got.
void WhisperCallbacks::onLogits(whisper_context*, whisper_state*, const whisper_token_data* tokens, int count, float*,
                                void* data) {
    static_cast<WhisperCallbacks*>(data)->tokensPicked(tokens, count);
}

bool WhisperCallbacks::onEncoderBegin(whisper_context*, whisper_state*, void* data) {
    return !static_cast<const WhisperCallbacks*>(data)->isCancelled();
}

bool WhisperCallbacks::onAbort(void* data) { return static_cast<const WhisperCallbacks*>(data)->isCancelled(); }

}  // namespace velmarin
