/*
 * Turns an audio file into a memory-mapped source of mono float samples. The input is checked
 * first, then decoded straight into a new temporary file through a fixed-size batch, so memory use
 * does not grow with the recording. That file must be flushed and closed before it is mapped,
 * because mapping compares its size with the decoder's sample count. Failures after the check pass
 * through one of two handlers that delete the temporary file, and decoder errors are translated
 * into this module's own error type on the way out.
 */
#include "audio/AudioSourceFactory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <system_error>
#include <vector>

#include "audio/AudioDecoder.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "support/FileDescriptor.h"
#include "support/Uuid.h"

namespace velmarin {

namespace {

namespace fs = std::filesystem;

// At 4 bytes a float, a full batch is 262,144 bytes.
constexpr std::size_t writeBatch = 65'536;  // samples per write

std::string errnoText(int code) { return std::generic_category().message(code); }

// Fails unless `file` is a regular file this process can open for reading.
void checkReadable(const fs::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw AudioSourceError::unreadableFile(file, errnoText(errno));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw AudioSourceError::unreadableFile(file, errnoText(errno));
    if (!S_ISREG(status.st_mode)) throw AudioSourceError::unreadableFile(file, "not a regular file");
}

// Picks the error kind from the stage where decoding stopped, not from the decoder's own error
// kind. An error with no stage set counts as reading, the default, and so becomes
// conversionFailed.
AudioSourceError sourceError(const AudioDecodeError& error, const fs::path& file, std::int64_t rate) {
    switch (error.stage()) {
    case AudioDecodeError::Stage::opening: return AudioSourceError::unsupportedFormat(file, error.what());
    case AudioDecodeError::Stage::converter: return AudioSourceError::converterUnavailable(rate, error.what());
    case AudioDecodeError::Stage::reading: break;
    }
    return AudioSourceError::conversionFailed(file, error.what());
}

}  // namespace

AudioSourceError AudioSourceError::unreadableFile(const fs::path& file, const std::string& reason) {
    return {Kind::unreadableFile, "Failed to open audio file " + file.string() + ": " + reason};
}

AudioSourceError AudioSourceError::unsupportedFormat(const fs::path& file, const std::string& reason) {
    return {Kind::unsupportedFormat, "Unsupported audio format in " + file.string() + ": " + reason};
}

AudioSourceError AudioSourceError::converterUnavailable(std::int64_t sampleRate, const std::string& reason) {
    return {Kind::converterUnavailable,
            "Failed to create an audio converter to mono float at " + std::to_string(sampleRate) + " Hz: " + reason};
}

AudioSourceError AudioSourceError::conversionFailed(const fs::path& file, const std::string& reason) {
    return {Kind::conversionFailed, "Audio conversion failed for " + file.string() + ": " + reason};
}

AudioSourceError AudioSourceError::sampleCountMismatch(std::int64_t expected, std::int64_t mapped) {
    return {Kind::sampleCountMismatch, "Memory-mapped sample count mismatch: expected " + std::to_string(expected) +
                                           ", mapped " + std::to_string(mapped)};
}

DiskBackedAudio AudioSourceFactory::makeDiskBackedSource(const fs::path& file, std::int64_t targetSampleRate,
                                                         std::stop_token stop) const {
    const auto started = std::chrono::steady_clock::now();
    try {
        // Runs before the temporary file is named or created, so a failure here has nothing to
        // delete.
        checkReadable(file);
    } catch (const AudioSourceError& error) {
        logger_.error(error.what());
        throw;
    }

    const fs::path samplesFile = fs::temp_directory_path() / ("sonquill-streaming-" + Uuid::random().text() + ".raw");
    try {
        // O_EXCL refuses a path that already exists instead of overwriting it, and mode 0600
        // limits access to the owner.
        FileDescriptor out(::open(samplesFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            throw fs::filesystem_error("Can't create the sample file", samplesFile,
                                       std::error_code(errno, std::generic_category()));
        }
        std::vector<float> batch;
        batch.reserve(writeBatch);
        const auto flush = [&] {
            writeAll(out.get(), reinterpret_cast<const char*>(batch.data()), batch.size() * sizeof(float), samplesFile);
            batch.clear();
        };
        const std::int64_t count = AudioDecoder::decodeInto(
            file, targetSampleRate,
            [&](std::span<const float> samples) {
                // Decoder chunks may be any size, so each is cut to the room left in the batch.
                // With an empty batch, a chunk of 100,000 samples writes 65,536 and leaves 34,464
                // waiting. A full batch is flushed at once, so there is always room and the loop
                // advances.
                while (!samples.empty()) {
                    const std::size_t taken = std::min(samples.size(), writeBatch - batch.size());
                    batch.insert(batch.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
                    samples = samples.subspan(taken);
                    if (batch.size() == writeBatch) flush();
                }
            },
            {}, std::move(stop));
        // Writes the last partial batch. Without it the file would be shorter than `count` and
        // map() would throw sampleCountMismatch.
        flush();
        // Closed by hand because close() can report a late write error, which must stop the file
        // from being mapped.
        if (out.close() != 0) {
            throw fs::filesystem_error("Can't write the sample file", samplesFile,
                                       std::error_code(errno, std::generic_category()));
        }
        auto source = DiskBackedAudioSampleSource::map(samplesFile, count);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return {std::move(source), seconds};
    } catch (const AudioDecodeError& error) {
        // The error_code overload keeps a failed delete from throwing and replacing the decode
        // error.
        std::error_code ignored;
        fs::remove(samplesFile, ignored);
        const AudioSourceError failure = sourceError(error, file, targetSampleRate);
        logger_.error(failure.what());
        throw failure;
    } catch (...) {
        std::error_code ignored;
        fs::remove(samplesFile, ignored);
        // A requested stop is an expected outcome, so it is rethrown without an error line in the
        // log.
        if (!isCancellation(std::current_exception())) {
            logger_.error(errorText(std::current_exception(), "Failed to stream the audio to disk"));
        }
        throw;
    }
}

}  // namespace velmarin
