#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "audio/DiskBackedAudioSampleSource.h"
#include "support/Logger.h"

namespace velmarin {

// Why an audio file could not become a disk-backed sample source. what() is the
// line the factory logs.
class AudioSourceError : public std::runtime_error {
public:
    enum class Kind { unreadableFile, unsupportedFormat, converterUnavailable, conversionFailed, sampleCountMismatch };

    static AudioSourceError unreadableFile(const std::filesystem::path& file, const std::string& reason);
    static AudioSourceError unsupportedFormat(const std::filesystem::path& file, const std::string& reason);
    static AudioSourceError converterUnavailable(std::int64_t sampleRate, const std::string& reason);
    static AudioSourceError conversionFailed(const std::filesystem::path& file, const std::string& reason);
    static AudioSourceError sampleCountMismatch(std::int64_t expected, std::int64_t mapped);

    Kind kind() const { return kind_; }

private:
    AudioSourceError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

    Kind kind_;
};

struct DiskBackedAudio {
    std::shared_ptr<DiskBackedAudioSampleSource> source;
    double loadDuration = 0;  // seconds the decode, the writing and the mapping took
};

// Makes sample sources from audio files.
class AudioSourceFactory {
public:
    explicit AudioSourceFactory(Logger logger) : logger_(std::move(logger)) {}

    // Decodes `file` to mono 32-bit float at `targetSampleRate` Hz, streams the
    // samples into "sonquill-streaming-<UUID>.raw" in the temporary folder and
    // maps that file. The caller removes it with the source's cleanup(). Throws
    // AudioSourceError after logging it, CancellationError once `stop` is
    // requested, or std::filesystem::filesystem_error when the temporary file
    // can't be written; the temporary file is gone after any failure.
    DiskBackedAudio makeDiskBackedSource(const std::filesystem::path& file, std::int64_t targetSampleRate,
                                         std::stop_token stop = {}) const;

private:
    Logger logger_;
};

}  // namespace velmarin
