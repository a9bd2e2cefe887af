#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmarin {

// What a file's metadata says about its content: a rewrite changes at least
// one of these, unless it lands within the same clock tick as the stamped
// content with the same size. A stamp taken too close to the file's last
// change is therefore not `settled`, and content read under it must be read
// again before it is trusted.
struct FileStamp {
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;  // status change: moves on every write, can't be set back
    std::uintmax_t size = 0;
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;  // a file replaced by renaming has a new one
    bool settled = false;

    // None when the file can't be looked at.
    static std::optional<FileStamp> of(const std::filesystem::path& file);

    // How long after its last change a file counts as settled: 3 s, longer
    // than the ticks of coarse file system clocks. Tests shorten it to see
    // trusted content used.
    static std::chrono::nanoseconds settleTime();
    static void setSettleTime(std::chrono::nanoseconds time);

    // The modification date as std::filesystem::last_write_time gives it, from the same look.
    std::filesystem::file_time_type modified() const noexcept {
        return std::chrono::file_clock::from_sys(
            std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(modifiedNanoseconds)));
    }

    // The same file state, whether or not either side had settled.
    bool sameState(const FileStamp& other) const noexcept {
        return modifiedNanoseconds == other.modifiedNanoseconds && changedNanoseconds == other.changedNanoseconds &&
               size == other.size && device == other.device && inode == other.inode;
    }
    // Content read under `held` is still what the file holds now.
    static bool unchanged(const std::optional<FileStamp>& held, const std::optional<FileStamp>& now) noexcept {
        return held && now && held->settled && held->sameState(*now);
    }
};

}  // namespace velmarin
