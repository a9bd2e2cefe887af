#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/AudioDecoder.h"
#include "transcription/Transcript.h"

namespace velmarin {

struct TranscriptionOptions {
    // None, empty or "auto": detect with a multilingual model, English with an English-only one.
    std::optional<std::string> language;
    int threads = 1;  // computing threads for whisper.cpp; held to 1...256 per run
    std::optional<std::string> initialPrompt;

    bool operator==(const TranscriptionOptions&) const = default;
};

struct TranscriptionResult {
    std::vector<TranscriptSegment> segments;  // kept segments in the library's order
    std::vector<TranscriptWord> words;        // words of the kept segments, in order
    std::optional<std::string> language;      // as the library reports it for the run
    double elapsed = 0;                       // seconds of recognition, model loading excluded

    bool operator==(const TranscriptionResult&) const = default;
};

class TranscribeError : public std::runtime_error {
public:
    enum class Kind { modelLoadFailed, whisperFailed, noModel, unknownPodcast, unknownEpisode, noAudio };

    static TranscribeError modelLoadFailed(std::string modelFileName);
    static TranscribeError whisperFailed(std::int32_t code);
    static TranscribeError noModel() { return TranscribeError(Kind::noModel, {}, 0); }
    static TranscribeError unknownPodcast() { return TranscribeError(Kind::unknownPodcast, {}, 0); }
    static TranscribeError unknownEpisode() { return TranscribeError(Kind::unknownEpisode, {}, 0); }
    static TranscribeError noAudio() { return TranscribeError(Kind::noAudio, {}, 0); }

    Kind kind() const { return kind_; }
    const std::string& modelName() const { return name_; }  // modelLoadFailed only
    std::int32_t code() const { return code_; }             // whisperFailed only

    bool operator==(const TranscribeError& other) const {
        return kind_ == other.kind_ && name_ == other.name_ && code_ == other.code_;
    }

private:
    TranscribeError(Kind kind, std::string name, std::int32_t code);

    Kind kind_;
    std::string name_;
    std::int32_t code_;
};

// Called with how far the run has come, 0 to 1 and rising, from any thread.
using TranscriptionProgress = std::function<void(double)>;

// Speech to text over decoded audio. Implementations are safe to call from any
// thread; the call blocks until the run ends. Stopping `stop` ends a waiting or
// running job with CancellationError.
class Transcribing {
public:
    virtual ~Transcribing() = default;

    virtual TranscriptionResult transcribe(const DecodedAudio& audio, const std::filesystem::path& modelPath,
                                           const TranscriptionOptions& options, const TranscriptionProgress& progress,
                                           std::stop_token stop = {}) = 0;
    virtual void unloadModel() = 0;
};

}  // namespace velmarin
