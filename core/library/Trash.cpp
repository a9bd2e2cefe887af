/*
 * Moves an item to the freedesktop.org Trash with a rename, which works only within one file
 * system. moveToTrash() therefore lets trashFor() choose between the home Trash and one at the top
 * of the item's drive, then writes an information file and renames the item into place. Failures
 * are thrown as filesystem_error, and the information file of a failed move is unlinked first.
 */
#include "library/Trash.h"

#include "support/Url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>
#include <string>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void failWith(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// lstat reports on a symbolic link itself, which is also what rename moves, not on its target.
dev_t deviceOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) failWith("Can't read the item to move to the Trash", path, errno);
    return info.st_dev;
}

// Makes the folder with owner-only access when missing.
void makeFolder(const fs::path& folder) {
    // An existing name of any kind passes here, so trashFor() checks the per-user folders on a
    // drive again with lstat.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) failWith("Can't make the Trash folder", folder, errno);
}

// The highest folder above `item` on the same device.
fs::path topOfDevice(const fs::path& item) {
    // For /mnt/usb/a/b on a drive mounted at /mnt/usb, the climb starts at /mnt/usb/a and stops at
    // /mnt/usb, because /mnt is on another device. At "/" there is no relative path left, which
    // ends the loop.
    const dev_t device = deviceOf(item);
    fs::path top = item.parent_path();
    while (top.has_relative_path() && deviceOf(top.parent_path()) == device) top = top.parent_path();
    return top;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

struct TrashFolder {
    fs::path root;
    fs::path relativeTo;  // info paths are relative to this folder; empty for absolute ones
};

TrashFolder trashFor(const fs::path& item, const fs::path& home) {
    // The home Trash must exist before its device can be compared, since deviceOf() throws for a
    // missing path.
    fs::create_directories(home.parent_path());
    makeFolder(home);
    // The empty second member makes the information file record an absolute path.
    if (deviceOf(home) == deviceOf(item)) return {home, {}};

    const fs::path top = topOfDevice(item);
    const std::string uid = std::to_string(::getuid());
    // An administrator's shared trash must be a real folder with the sticky bit.
    struct stat shared {};
    // Because lstat doesn't follow links, a symbolic link named ".Trash" fails the directory test
    // and the per-user folder below is used instead.
    if (::lstat((top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const fs::path own = top / ".Trash" / uid;
        makeFolder(own);
        struct stat info {};
        if (::lstat(own.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) return {own, top};
    }
    const fs::path own = top / (".Trash-" + uid);
    makeFolder(own);
    struct stat info {};
    if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        failWith("The Trash folder on this drive is not usable", own, EACCES);
    return {own, top};
}

}  // namespace

FreedesktopTrash::FreedesktopTrash(Environment environment) : environment_(std::move(environment)) {}

fs::path FreedesktopTrash::homeTrash() const {
    // An empty or relative XDG_DATA_HOME is ignored and HOME decides.
    if (const auto data = environment_.find("XDG_DATA_HOME");
        data != environment_.end() && !data->second.empty() && fs::path(data->second).is_absolute())
        return fs::path(data->second) / "Trash";
    const auto home = environment_.find("HOME");
    if (home == environment_.end() || home->second.empty()) failWith("No home folder for the Trash", {}, ENOENT);
    return fs::path(home->second) / ".local" / "share" / "Trash";
}

void FreedesktopTrash::moveToTrash(const fs::path& given) {
    const fs::path item = fs::absolute(given).lexically_normal();
    // A path given as "/a/b/" keeps its trailing slash when normalized and has no file name, so
    // the name "b" and the source "/a/b" come from its parent path.
    const fs::path name = item.has_filename() ? item.filename() : item.parent_path().filename();
    const fs::path source = item.has_filename() ? item : item.parent_path();
    const auto trash = trashFor(source, homeTrash());
    const fs::path files = trash.root / "files";
    const fs::path info = trash.root / "info";
    makeFolder(files);
    makeFolder(info);

    // On a drive the path is stored relative to its top folder: /mnt/usb/a/b becomes "a/b", which
    // still holds when the drive is mounted elsewhere.
    const fs::path recorded = trash.relativeTo.empty() ? source : source.lexically_relative(trash.relativeTo);
    const std::string contents = "[Trash Info]\nPath=" + percentEncode(recorded.string(), "/") +
                                 "\nDeletionDate=" + deletionDate() + "\n";

    // The info file is made exclusively first: it reserves the name.
    for (int attempt = 1;; ++attempt) {
        // The number goes before the extension: "show.mp3" is tried first, then "show.2.mp3".
        const std::string stored = attempt == 1 ? name.string()
                                                : name.stem().string() + "." + std::to_string(attempt) +
                                                      name.extension().string();
        const fs::path infoFile = info / (stored + ".trashinfo");
        // O_EXCL makes the check and the creation one step, so two processes can't reserve the
        // same name; EEXIST moves on to the next number.
        const int descriptor = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            failWith("Can't write the Trash information file", infoFile, errno);
        }
        // A partial write counts as a failure too.
        const bool written = ::write(descriptor, contents.data(), contents.size()) ==
                             static_cast<ssize_t>(contents.size());
        // Saved now because close and unlink may overwrite errno.
        const int writeError = errno;
        ::close(descriptor);
        if (!written) {
            ::unlink(infoFile.c_str());
            failWith("Can't write the Trash information file", infoFile, writeError);
        }
        const fs::path target = files / stored;
        // rename could replace an existing file, so an item stored here without an information
        // file must be detected first. symlink_status makes a dangling link count as present; the
        // reservation is then released and the next number tried.
        if (fs::exists(fs::symlink_status(target))) {
            ::unlink(infoFile.c_str());
            continue;
        }
        // On failure the information file goes as well, or the Trash would list an item that never
        // arrived.
        if (::rename(source.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(infoFile.c_str());
            failWith("Can't move the item to the Trash", source, error);
        }
        return;
    }
}

}  // namespace velmarin
