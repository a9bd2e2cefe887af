#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>

namespace velmarin {

// Zip archives of package folders. An archive comes from outside, so every
// entry is checked before anything is written: no absolute names, no "." or
// ".." components, no links or special files, bounded sizes. Failures throw
// PackageError::archiveFailed with the reason. Stateless; any thread.
namespace PackageArchive {

struct Limits {
    std::uint64_t maximumEntries = 1000000;
    std::uint64_t maximumEntryBytes = std::uint64_t{1} << 30;   // 1 GiB expanded
    std::uint64_t maximumTotalBytes = std::uint64_t{16} << 30;  // 16 GiB expanded
};

// Expands the archive into an existing folder; files are made 0600. Checks
// `stop` between entries (CancellationError). What was expanded before a
// failure stays for the caller to remove.
void extract(const std::filesystem::path& archive, const std::filesystem::path& folder, const Limits& limits = {},
             std::stop_token stop = {});

// Writes a new archive at `destination` (nothing may be there) holding the
// folder under its own name as the single top entry. Refuses links and special
// files inside the folder. Nothing is left at the destination on failure.
void create(const std::filesystem::path& folder, const std::filesystem::path& destination);

}  // namespace PackageArchive

}  // namespace velmarin
