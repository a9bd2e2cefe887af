#include "speakers/FileStamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace velmarin {

namespace {

// Coarse file system clocks tick every few milliseconds (some every two
// seconds); a change this long before the look can't share a tick with a later one.
std::atomic<std::int64_t> settleNanoseconds{3'000'000'000};

std::int64_t nanoseconds(const timespec& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

}  // namespace

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& file) {
    // The clock is read first: a change after this moment is never taken as settled.
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.modifiedNanoseconds = nanoseconds(status.st_mtim);
    stamp.changedNanoseconds = nanoseconds(status.st_ctim);
    stamp.size = static_cast<std::uintmax_t>(status.st_size);
    stamp.device = static_cast<std::uintmax_t>(status.st_dev);
    stamp.inode = static_cast<std::uintmax_t>(status.st_ino);
    stamp.settled = std::max(stamp.modifiedNanoseconds, stamp.changedNanoseconds) + settleNanoseconds.load() < now;
    return stamp;
}

std::chrono::nanoseconds FileStamp::settleTime() { return std::chrono::nanoseconds(settleNanoseconds.load()); }

void FileStamp::setSettleTime(std::chrono::nanoseconds time) { settleNanoseconds = time.count(); }

}  // namespace velmarin
