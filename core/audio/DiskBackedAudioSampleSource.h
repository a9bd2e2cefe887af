#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "audio/AudioSampleSource.h"

namespace velmarin {

// Samples read in place from a memory-mapped file of native 32-bit floats, so
// a long recording is not held in memory. The file stays until cleanup(); the
// samples stay readable until the source ends, even after cleanup().
class DiskBackedAudioSampleSource final : public AudioSampleSource {
public:
    // Maps `file`, which must hold exactly `expectedCount` samples: another size
    // throws AudioSourceError::sampleCountMismatch. Throws
    // std::filesystem::filesystem_error when the file can't be opened or mapped.
    static std::shared_ptr<DiskBackedAudioSampleSource> map(const std::filesystem::path& file,
                                                            std::int64_t expectedCount);

    ~DiskBackedAudioSampleSource() override;
    DiskBackedAudioSampleSource(const DiskBackedAudioSampleSource&) = delete;
    DiskBackedAudioSampleSource& operator=(const DiskBackedAudioSampleSource&) = delete;

    std::int64_t sampleCount() const override { return count_; }
    // A negative offset counts as 0; nothing past the end is touched.
    std::int64_t copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;

    const std::filesystem::path& file() const { return file_; }
    // Deletes the file; a failure to delete is ignored.
    void cleanup() const;

private:
    DiskBackedAudioSampleSource(std::filesystem::path file, const float* samples, std::int64_t count)
        : file_(std::move(file)), samples_(samples), count_(count) {}

    std::filesystem::path file_;
    const float* samples_;  // none for an empty file
    std::int64_t count_;
};

}  // namespace velmarin
