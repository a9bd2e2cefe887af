#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace velmarin {

// Audio in the one form every speech model of the system consumes.
struct DecodedAudio {
    std::vector<float> samples;  // one channel at sampleRate
    double sampleRate = 16000;   // samples per second

    double duration() const { return static_cast<double>(samples.size()) / sampleRate; }  // seconds
};

class AudioDecodeError : public std::runtime_error {
public:
    enum class Kind { readerFailed, noAudioTrack, emptyFile, invalidDuration, tooLong, invalidSamples };

    static AudioDecodeError readerFailed(std::string message);
    static AudioDecodeError noAudioTrack() { return AudioDecodeError(Kind::noAudioTrack, {}); }
    static AudioDecodeError emptyFile() { return AudioDecodeError(Kind::emptyFile, {}); }
    static AudioDecodeError invalidDuration() { return AudioDecodeError(Kind::invalidDuration, {}); }
    static AudioDecodeError tooLong() { return AudioDecodeError(Kind::tooLong, {}); }
    static AudioDecodeError invalidSamples() { return AudioDecodeError(Kind::invalidSamples, {}); }

    // Where the decode stopped: opening the file and its decoder, making the
    // sample-rate converter, or reading and converting.
    enum class Stage { opening, converter, reading };

    Kind kind() const { return kind_; }
    // The reader's message for readerFailed, empty otherwise.
    const std::string& message() const { return message_; }
    Stage stage() const { return stage_; }
    AudioDecodeError at(Stage stage) const {
        AudioDecodeError copy = *this;
        copy.stage_ = stage;
        return copy;
    }

    bool operator==(const AudioDecodeError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    AudioDecodeError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    Stage stage_ = Stage::reading;
};

// A stretch of the input to decode, in seconds. No duration means to the end.
struct AudioTimeRange {
    double start = 0;
    std::optional<double> duration;
};

// Called with a fraction from 0 to 1, on the decoding thread.
using AudioDecodeProgress = std::function<void(double)>;
// Takes the next converted samples, in order, on the decoding thread.
using AudioSampleSink = std::function<void(std::span<const float>)>;

// Decodes the first audio stream of a file (in stream index order) to 16 kHz mono
// 32-bit float with FFmpeg. The reading runs on a blocking-work thread; the call
// waits for it. Stopping `stop` ends the decode with CancellationError at the next
// decoded buffer.
namespace AudioDecoder {

inline constexpr double sampleRate = 16000;
inline constexpr double maximumDuration = 43200;  // seconds (12 hours)
inline constexpr std::int64_t maximumSamples = 691'200'000;

// Throws AudioDecodeError (readerFailed carries FFmpeg's text for files it cannot
// open) or CancellationError. A declared length over 12 hours is refused before
// any reading.
DecodedAudio decode(const std::filesystem::path& file, const AudioDecodeProgress& progress, std::stop_token stop = {});
DecodedAudio decode(const std::filesystem::path& file, const std::optional<AudioTimeRange>& range,
                    const AudioDecodeProgress& progress, std::stop_token stop = {});

// Decodes the whole file as decode() does, at `sampleRate` Hz instead of 16 kHz,
// and hands the samples to `sink` as they come instead of keeping them; the
// limit is 12 hours at that rate. Returns the number handed over, 0 for a
// stream that decodes to nothing. A rate outside 1 ... INT_MAX fails at the
// converter stage; an exception from `sink` ends the decode and is rethrown.
std::int64_t decodeInto(const std::filesystem::path& file, std::int64_t sampleRate, const AudioSampleSink& sink,
                        const AudioDecodeProgress& progress, std::stop_token stop = {});

// Checks a consumer runs before using samples: length, sample rate, finite values.
void validate(const DecodedAudio& audio);

// Samples that `duration` seconds give at 16 kHz, truncated. Throws invalidDuration
// for a negative, infinite or NaN duration and tooLong above 12 hours.
std::int64_t expectedSampleCount(double duration);

}  // namespace AudioDecoder

}  // namespace velmarin
