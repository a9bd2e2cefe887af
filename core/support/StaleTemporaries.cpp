/*
 * Clears abandoned temporary entries and creates folders that such a sweep recognises as in use.
 * The two sides meet in an exclusive flock: makeFolder() takes it and returns it with the path,
 * and remove() skips an entry whose lock it can't get. Name, kind and age are checked as well, and
 * an entry that fails a check is passed over without an error. isUuidName() matches the names
 * makeFolder() gives.
 */
#include "support/StaleTemporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace velmarin::StaleTemporaries {

int remove(const fs::path& folder, Kind kind, const std::function<bool(std::string_view)>& isOurs,
           std::chrono::system_clock::time_point now) {
    int removed = 0;
    std::error_code error;
    // A folder that can't be read ends the loop at once with 0; an error later on ends it with the
    // count so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        if (!isOurs(path.filename().string())) continue;
        // O_NOFOLLOW: a link named like ours is not ours, and what it points at never is.
        const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                          (kind == Kind::folder ? O_DIRECTORY : 0);
        // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. Whatever can't be
        // opened is left in place.
        FileDescriptor fd(::open(path.c_str(), flags));
        if (fd.get() < 0) continue;
        // Held: its owner is still running. Ours once taken, until the entry is gone.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) continue;
        // The kind is taken from the open descriptor, so it belongs to the very entry that was
        // locked.
        if (kind == Kind::file ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode)) continue;
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        // With the one-hour limit, an entry 59 minutes old stays and one exactly an hour old goes.
        // A time in the future gives a negative age and stays too.
        if (now - written < staleAfter) continue;
        if (kind == Kind::file) {
            if (::unlink(path.c_str()) == 0) ++removed;
            continue;
        }
        std::error_code failed;
        fs::remove_all(path, failed);
        // A folder removed only in part isn't counted.
        if (!failed) ++removed;
    }
    return removed;
}

bool isUuidName(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // The length test keeps prefix and suffix from sharing characters: with "ab" and "bc", the
    // name "abc" is refused, where removing both would cut more than it has.
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    name.remove_prefix(prefix.size());
    name.remove_suffix(suffix.size());
    return Uuid::parse(name).has_value();
}

HeldFolder makeFolder(const fs::path& parent, std::string_view prefix) {
    for (int attempt = 0;; ++attempt) {
        fs::path path = parent / (std::string(prefix) + Uuid::random().text());
        // mkdir never takes a folder that is already there, so nobody else's.
        if (::mkdir(path.c_str(), 0700) != 0) {
            // A name already taken is retried with a new UUID, up to 17 tries in all; other errors
            // throw at once.
            if (errno == EEXIST && attempt < 16) continue;
            throw fs::filesystem_error("Couldn't create a temporary folder", path,
                                       std::error_code(errno, std::generic_category()));
        }
        auto lock = std::make_shared<const FileDescriptor>(
            ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (lock->get() < 0 || ::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
            // Saved before rmdir, which may overwrite errno. It comes from the open or, if that
            // worked, from the flock.
            const std::error_code code(errno, std::generic_category());
            ::rmdir(path.c_str());
            throw fs::filesystem_error("Couldn't hold a temporary folder", path, code);
        }
        return HeldFolder{std::move(path), std::move(lock)};
    }
}

}  // namespace velmarin::StaleTemporaries
