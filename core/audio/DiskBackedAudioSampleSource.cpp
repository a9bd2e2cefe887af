/*
 * Maps a file of raw floats read-only and serves samples from the mapping. The size is checked
 * before mapping, and the object then owns the mapping until its destructor releases it, while
 * deleting the file is a separate step left to cleanup().
 */
#include "audio/DiskBackedAudioSampleSource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <cerrno>
#include <span>
#include <string>
#include <system_error>

#include "audio/AudioSourceFactory.h"
#include "audio/SampleViewSource.h"
#include "support/FileDescriptor.h"

namespace velmarin {

namespace {

// Reads errno, so call it directly after the failed system call, before another call can change
// it.
[[noreturn]] void fail(const char* what, const std::filesystem::path& file) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

}  // namespace

std::shared_ptr<DiskBackedAudioSampleSource> DiskBackedAudioSampleSource::map(const std::filesystem::path& file,
                                                                              std::int64_t expectedCount) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("Can't open the sample file", file);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) fail("Can't read the sample file's size", file);
    const auto bytes = static_cast<std::uint64_t>(status.st_size);
    const auto mapped = static_cast<std::int64_t>(bytes / sizeof(float));
    // The remainder check catches a torn last sample: 10 bytes give 2 whole floats with 2 bytes
    // over, and are refused even when 2 were expected.
    if (bytes % sizeof(float) != 0 || mapped != expectedCount) {
        throw AudioSourceError::sampleCountMismatch(expectedCount, mapped);
    }
    // mmap rejects a length of zero, so an empty file gets a null pointer and no mapping.
    if (bytes == 0)
        return std::shared_ptr<DiskBackedAudioSampleSource>(new DiskBackedAudioSampleSource(file, nullptr, 0));
    // The mapping stays valid after the descriptor is closed.
    void* address = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (address == MAP_FAILED) fail("Can't map the sample file", file);
    return std::shared_ptr<DiskBackedAudioSampleSource>(
        new DiskBackedAudioSampleSource(file, static_cast<const float*>(address), mapped));
}

DiskBackedAudioSampleSource::~DiskBackedAudioSampleSource() {
    // The length equals the one mapped, since map() accepts only whole floats.
    if (samples_) ::munmap(const_cast<float*>(samples_), static_cast<std::size_t>(count_) * sizeof(float));
}

std::int64_t DiskBackedAudioSampleSource::copySamples(float* destination, std::int64_t offset,
                                                      std::int64_t count) const {
    // For an empty source the view has length 0 and returns before touching the null pointer.
    return SampleViewSource(std::span<const float>(samples_, static_cast<std::size_t>(count_)))
        .copySamples(destination, offset, count);
}

void DiskBackedAudioSampleSource::cleanup() const {
    std::error_code ignored;
    // On POSIX systems the mapped pages outlive the file's name. A repeated call finds nothing to
    // delete and does no harm.
    std::filesystem::remove(file_, ignored);
}

}  // namespace velmarin
