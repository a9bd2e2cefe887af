#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "transcription/Transcribing.h"

struct whisper_context;

namespace velmarin {

// One loaded whisper model. Not safe for two runs at once: the transcriber's gate
// keeps runs apart. Destroying it frees the library context.
class WhisperContext {
public:
    // Loads the model file on the calling thread. Throws TranscribeError::modelLoadFailed.
    explicit WhisperContext(std::filesystem::path modelPath);
    ~WhisperContext();
    WhisperContext(const WhisperContext&) = delete;
    WhisperContext& operator=(const WhisperContext&) = delete;

    const std::filesystem::path& modelPath() const { return modelPath_; }
    bool isMultilingual() const;

    // One recognition run; blocks its thread throughout. `isCancelled` is polled from
    // the library's threads. Throws CancellationError when cancelled (whatever the
    // library returned), TranscribeError::whisperFailed, or AudioDecodeError::tooLong.
    // The result's elapsed is 0.
    TranscriptionResult run(std::span<const float> samples, const TranscriptionOptions& options,
                            const TranscriptionProgress& progress, const std::function<bool()>& isCancelled);

    // The language passed to the library: spaces and tabs trimmed, lower case; none,
    // empty or "auto" become "auto" for a multilingual model and "en" otherwise.
    static std::string resolveLanguage(const std::optional<std::string>& language, bool multilingual);
    // Whether a segment with this (already trimmed) text is kept: empty text and a
    // bracketed tag without spaces ("[MUSIC]", "[]") are not.
    static bool keepsSegment(std::string_view text);
    static int clampedThreads(int threads);

private:
    std::filesystem::path modelPath_;
    whisper_context* pointer_;
};

}  // namespace velmarin
