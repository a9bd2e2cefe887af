#include "support/JsonFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

#include "support/FileDescriptor.h"
#include "support/FileWriteError.h"
#include "support/Uuid.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

// The path of the first non-finite number, or none. Paths are built only on
// the way back from a find: a registry holds tens of thousands of numbers.
std::optional<std::string> nonFinitePath(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_float:
        if (!std::isfinite(value.get<double>())) return std::string();
        break;
    case nlohmann::json::value_t::object:
        for (const auto& [key, child] : value.items())
            if (auto path = nonFinitePath(child)) return "/" + key + *path;
        break;
    case nlohmann::json::value_t::array: {
        std::size_t index = 0;
        for (const auto& child : value) {
            if (auto path = nonFinitePath(child)) return "/" + std::to_string(index) + *path;
            ++index;
        }
        break;
    }
    default: break;
    }
    return std::nullopt;
}

void refuseNonFinite(const nlohmann::json& value) {
    if (const auto path = nonFinitePath(value))
        throw JsonWriteError("Can't write a non-finite number at " + (path->empty() ? "/" : *path));
}

[[noreturn]] void throwErrno(int code, const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path) { throwErrno(errno, what, path); }

}  // namespace

std::string prettyJson(const nlohmann::json& value) {
    refuseNonFinite(value);
    try {
        // Objects are std::map-backed, so keys come out sorted.
        return value.dump(2) + "\n";
    } catch (const nlohmann::json::type_error& error) {
        throw JsonWriteError(std::string("Can't write JSON: ") + error.what());
    }
}

std::string compactJson(const nlohmann::json& value) {
    refuseNonFinite(value);
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error& error) {
        throw JsonWriteError(std::string("Can't write JSON: ") + error.what());
    }
}

namespace {

// Writes a unique hidden temporary beside `path` with `fill`, syncs it and
// renames it over `path`; the temporary never stays behind.
// A failure while writing, syncing or renaming names the file being saved,
// in words when the person can act on it; never the hidden temporary.
[[noreturn]] void throwSaveFailure(const std::filesystem::filesystem_error& error, const std::filesystem::path& path) {
    if (FileWriteError::describe(path, error.code())) throw FileWriteError(path, error.code());
    throw std::filesystem::filesystem_error("Can't save file", path, error.code());
}

template <class Fill>
void replaceThroughTemporary(const std::filesystem::path& path, Fill&& fill, bool thenSyncFolder = true) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const auto temporary = folder / temporaryFileName(path.filename().string());
    bool created = false;
    bool renamed = false;
    struct RemoveLeftover {
        const std::filesystem::path& file;
        const bool& created;
        const bool& done;
        ~RemoveLeftover() {
            if (created && !done) ::unlink(file.c_str());
        }
    } cleanup{temporary, created, renamed};

    try {
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd.get() < 0) throwErrno("Can't create file", temporary);
        created = true;
        fill(fd.get(), temporary);
        if (::fsync(fd.get()) != 0) throwErrno("Can't sync file", temporary);
        if (fd.close() != 0) throwErrno("Can't close file", temporary);
        if (::rename(temporary.c_str(), path.c_str()) != 0) throwErrno("Can't replace file", path);
        renamed = true;
    } catch (const std::filesystem::filesystem_error& error) {
        // A source that could not be read (a copy's) keeps its own error.
        if (error.path1() != temporary && error.path1() != path) throw;
        throwSaveFailure(error, path);
    }

    if (thenSyncFolder) syncFolder(folder);
}

}  // namespace

void syncFolder(const std::filesystem::path& folder) noexcept {
    // Makes renames durable; a failure here loses nothing already written.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

std::string temporaryFileName(std::string_view name) {
    return "." + std::string(name) + ".tmp-" + Uuid::random().text();
}

bool isTemporaryFileName(std::string_view name) {
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t uuidLength = 36;
    if (name.size() < 1 + marker.size() + uuidLength || name.front() != '.') return false;
    const std::string_view tail = name.substr(name.size() - uuidLength - marker.size());
    return tail.substr(0, marker.size()) == marker && Uuid::parse(tail.substr(marker.size())).has_value();
}

void replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    replaceThroughTemporary(path, [&](int fd, const std::filesystem::path& temporary) {
        writeAll(fd, bytes.data(), bytes.size(), temporary);
    });
}

void replaceFileBeforeFolderSync(const std::filesystem::path& path, std::string_view bytes) {
    replaceThroughTemporary(
        path,
        [&](int fd, const std::filesystem::path& temporary) { writeAll(fd, bytes.data(), bytes.size(), temporary); },
        false);
}

void copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to) {
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throwErrno("Can't open file", from);
    replaceThroughTemporary(to, [&](int fd, const std::filesystem::path& temporary) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                throwErrno("Can't read file", from);
            }
            if (got == 0) break;
            writeAll(fd, buffer.data(), static_cast<std::size_t>(got), temporary);
        }
    });
}

void replaceWithStaged(const std::filesystem::path& staged, const std::filesystem::path& destination) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
    int code = errno;
    std::error_code ignored;
    if (code == EEXIST) {
        // The two swap places; the old one, now under the staged name, goes.
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
            std::filesystem::remove_all(staged, ignored);
            return;
        }
        code = errno;
    }
    if (code != EINVAL && code != ENOSYS) throwErrno(code, "Can't put the new copy in place", destination);
    // A file system without those flags: the old one steps aside, and comes back when the new one can't go in.
    const bool occupied = std::filesystem::exists(std::filesystem::symlink_status(destination, ignored));
    const auto aside = destination.parent_path() / temporaryFileName(destination.filename().string());
    if (occupied && ::rename(destination.c_str(), aside.c_str()) != 0)
        throwErrno("Can't move the old copy aside", destination);
    if (::rename(staged.c_str(), destination.c_str()) != 0) {
        code = errno;
        if (occupied) ::rename(aside.c_str(), destination.c_str());
        throwErrno(code, "Can't put the new copy in place", destination);
    }
    if (occupied) std::filesystem::remove_all(aside, ignored);
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    try {
        std::filesystem::create_directories(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    } catch (const std::filesystem::filesystem_error& error) {
        if (FileWriteError::describe(path, error.code())) throw FileWriteError(path, error.code());
        throw;
    }
    replaceFileAtomically(path, bytes);
}

void writeJsonFileAtomically(const std::filesystem::path& path, const nlohmann::json& value) {
    writeFileAtomically(path, prettyJson(value));
}

std::string readFile(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno("Can't open file", path);
    // Read straight into the string, sized by the file's size and a byte
    // more to see the end: one allocation and one copy, where appending
    // through a small buffer copied a file of 100 KB several times over.
    struct stat info {};
    const std::size_t expected = ::fstat(fd.get(), &info) == 0 && info.st_size > 0
                                     ? static_cast<std::size_t>(info.st_size)
                                     : 0;
    std::string contents(expected + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        if (size == contents.size()) contents.resize(std::max<std::size_t>(contents.size() * 2, 65536));
        ssize_t got = ::read(fd.get(), contents.data() + size, contents.size() - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("Can't read file", path);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    contents.resize(size);
    return contents;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::uintmax_t maximumBytes) {
    // Looked at before opening: opening a device can already do something.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throwErrno("Can't open file", path);
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) throwErrno("Can't open file", path);
    // And again once open: the name may have been given to something else.
    if (::fstat(fd.get(), &info) != 0) throwErrno("Can't read file", path);
    if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > maximumBytes) return std::nullopt;
    std::string contents;
    contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        // One byte past the limit is enough to know the file has grown beyond it.
        const std::uintmax_t room = maximumBytes - std::min<std::uintmax_t>(maximumBytes, contents.size());
        const std::size_t wanted = room >= sizeof buffer ? sizeof buffer : static_cast<std::size_t>(room) + 1;
        ssize_t got = ::read(fd.get(), buffer, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("Can't read file", path);
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
        if (contents.size() > maximumBytes) return std::nullopt;
    }
    return contents;
}

nlohmann::json parseJson(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error&) {
        throw;
    } catch (const nlohmann::json::exception& error) {
        throw nlohmann::json::parse_error::create(error.id, 0, error.what(), nullptr);
    }
}

nlohmann::json readJsonFile(const std::filesystem::path& path) {
    const auto contents = readFile(path);
    try {
        return parseJson(contents);
    } catch (const nlohmann::json::parse_error& error) {
        throw JsonReadError(path.string() + ": " + error.what());
    }
}

std::filesystem::path moveAside(const std::filesystem::path& file, TimePoint now) {
    namespace fs = std::filesystem;
    // "20261216T190924Z": sorts by time and is safe in any file system.
    std::string stamp;
    for (char c : formatIsoDate(now)) {
        if (c != '-' && c != ':') stamp.push_back(c);
    }
    const std::string base = file.filename().string() + ".unreadable-" + stamp;
    fs::path aside = file.parent_path() / base;
    for (int suffix = 2; fs::exists(fs::symlink_status(aside)); ++suffix) {
        aside = file.parent_path() / (base + "-" + std::to_string(suffix));
    }
    fs::rename(file, aside);
    return aside;
}

}  // namespace velmarin
