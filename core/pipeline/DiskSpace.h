#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace velmarin {

// What the file system says about the volume holding an existing path.
// Replaced in tests so that full disks need no full disk.
class VolumeProbe {
public:
    virtual ~VolumeProbe() = default;
    // Bytes an ordinary user may still write; none when the system won't say.
    virtual std::optional<std::int64_t> availableBytes(const std::filesystem::path& existing) const = 0;
    // The volume's label, else its mount point's name; none for the root volume.
    virtual std::optional<std::string> volumeName(const std::filesystem::path& existing) const = 0;
};

// statvfs and the mount table.
const VolumeProbe& systemVolumeProbe();

// The free-space check made before a download, and the disk-full test after one.
namespace DiskSpace {

// Added to every expected size; the whole requirement without one (500 MiB).
inline constexpr std::int64_t margin = 524'288'000;

// Throws DownloadError::notEnoughSpace when the volume that holds (or will
// hold) `at` has less than expected + margin bytes free; equality passes. A
// path that doesn't exist yet is measured on its nearest existing ancestor. A
// volume that won't tell its free space lets the download through.
void ensureRoom(std::optional<std::int64_t> expected, const std::filesystem::path& at,
                const VolumeProbe& probe = systemVolumeProbe());

std::optional<std::int64_t> available(const std::filesystem::path& at, const VolumeProbe& probe = systemVolumeProbe());
std::optional<std::string> volumeName(const std::filesystem::path& at, const VolumeProbe& probe = systemVolumeProbe());

// True when the error, or an error nested in it, is "no space left on device".
bool isDiskFull(const std::exception_ptr& error) noexcept;
bool isDiskFull(const std::exception& error) noexcept;

}  // namespace DiskSpace
}  // namespace velmarin
