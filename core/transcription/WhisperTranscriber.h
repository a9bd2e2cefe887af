#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "support/SerialGate.h"
#include "transcription/Transcribing.h"
#include "transcription/WhisperContext.h"

namespace velmarin {

// The application's one speech-to-text engine over whisper.cpp. It keeps the last
// model loaded between jobs and runs one job at a time, first come, first served.
// All members are safe to call from any thread.
class WhisperTranscriber final : public Transcribing {
public:
    WhisperTranscriber() = default;
    ~WhisperTranscriber() override = default;
    WhisperTranscriber(const WhisperTranscriber&) = delete;
    WhisperTranscriber& operator=(const WhisperTranscriber&) = delete;

    // Validates the audio before waiting (AudioDecodeError), then waits for the gate.
    // Throws CancellationError when `stop` is stopped while waiting or running and
    // after shutDown(), TranscribeError for a model that won't load or a failed run.
    // Progress: the library's percentages only, from its threads.
    TranscriptionResult transcribe(const DecodedAudio& audio, const std::filesystem::path& modelPath,
                                   const TranscriptionOptions& options, const TranscriptionProgress& progress,
                                   std::stop_token stop = {}) override;

    // Frees the loaded model unless a job holds the gate.
    void unloadModel() override;

    // Stops the engine for good: a running job ends with CancellationError at the
    // library's next callback, waiting and later jobs end the same way. Waits behind
    // the jobs already queued, then frees the model. When `stop` is stopped during
    // that wait it returns at once and the model stays loaded.
    void shutDown(std::stop_token stop = {});

    std::optional<std::filesystem::path> loadedModelPath() const;
    // Jobs that hold or wait for the gate; for diagnostics.
    std::size_t pendingJobCount() const { return gate_.attemptCount() + (gate_.isBusy() ? 1 : 0); }
    bool isClosing() const { return closing_.load(); }

    // The machine's processor count, from 1 to 8.
    static int defaultThreads();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<WhisperContext> context_;  // guarded by mutex_
    SerialGate gate_;
    std::atomic<bool> closing_{false};
};

}  // namespace velmarin
