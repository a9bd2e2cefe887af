/*
 * Expands and writes zip archives through libzip. extract() looks for NUL bytes in the stored
 * names and has checkedEntries() judge the whole directory before the first entry is written, so
 * an archive refused there leaves the target folder as it was. Files are then created one by one,
 * and their data is counted against the declared size. create() registers a folder and everything
 * below it under one top entry; libzip reads the files and writes the archive only in close(), so
 * many write errors first show there.
 */
#include "packages/PackageArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <zip.h>

#include "packages/PackageError.h"
#include "support/CancellationError.h"
#include "support/FileDescriptor.h"

namespace velmarin::PackageArchive {

namespace fs = std::filesystem;

namespace {

// Holds the error that zip_source_file_create reports into. It must be initialised before the call
// and finished afterwards, and it owns the text zip_error_strerror returns, so it can't be copied.
struct ZipError {
    zip_error_t value;
    ZipError() { zip_error_init(&value); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    ~ZipError() { zip_error_fini(&value); }
};

// A failure of writing an archive: the system's error where libzip met one
// (a full disk, a folder it may not write to), so the caller can say what to
// do about it; else libzip's own words.
[[noreturn]] void throwWriteFailure(zip_error_t* error) {
    // For this error type the second code is an errno value, which lets writingIn recognise a full
    // disk by comparing codes. A zero code would make an exception that says "success", so it
    // falls through to libzip's text.
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
        throw std::system_error(zip_error_code_system(error), std::generic_category(), zip_error_strerror(error));
    throw PackageError::archiveFailed(zip_error_strerror(error));
}

// Owns an open archive; an archive that was not closed is discarded, so a
// failed write leaves nothing at the destination.
class Archive {
public:
    explicit Archive(zip_t* archive) : archive_(archive) {}
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() {
        if (archive_ != nullptr) zip_discard(archive_);
    }
    zip_t* get() const { return archive_; }
    void close() {
        // A failed zip_close leaves the handle open, so archive_ stays set and the destructor
        // discards it. After a success the handle is freed, and clearing archive_ keeps the
        // destructor from touching it again.
        if (zip_close(archive_) != 0) throwWriteFailure(zip_get_error(archive_));
        archive_ = nullptr;
    }

private:
    zip_t* archive_;
};

// Closes an entry's data on every way out of extractFile, the throws included, and so before the
// archive it belongs to. It may hold the null of a failed open.
class EntryReader {
public:
    explicit EntryReader(zip_file_t* file) : file_(file) {}
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    ~EntryReader() {
        if (file_ != nullptr) zip_fclose(file_);
    }
    zip_file_t* get() const { return file_; }

private:
    zip_file_t* file_;
};

// zip_open reports a failure as a bare number, with no archive to ask for the text. Call this
// right after the failure, because some codes also take in the current errno. The text is copied
// out before zip_error_fini frees it.
std::string openErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct Entry {
    // extractFile opens by this index, so it reads the very entry that was checked, even when a
    // name occurs twice.
    zip_uint64_t index = 0;
    std::string name;  // without a trailing "/"
    bool isFolder = false;
    zip_uint64_t size = 0;  // bytes expanded, as declared
};

// Relative, and every component a real name: nothing can land outside the folder.
bool isSafeName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const auto end = name.find('/', start);
        const auto component = name.substr(start, end == std::string_view::npos ? end : end - start);
        // "a/../b" fails at its second component and "a//b" at the empty one, while "..a" passes.
        // A trailing "/" also leaves an empty component, so the caller strips one first.
        if (component.empty() || component == "." || component == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// No file system here holds a name longer than NAME_MAX bytes.
bool hasOverlongComponent(std::string_view name) {
    std::size_t start = 0;
    for (;;) {
        const auto end = name.find('/', start);
        // The limit applies to each component, not to the whole path. Found here, such a name is
        // refused before anything is written instead of halfway through.
        if ((end == std::string_view::npos ? name.size() : end) - start > NAME_MAX) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// Reads a little-endian number from its last byte to its first: the bytes 34 12 (hex) give 0x12,
// then 0x1234. The caller makes sure that `width` bytes exist at `at`. The cast to unsigned char
// keeps bytes from 0x80 up from being sign-extended.
std::uint64_t little(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The zip library turns a NUL inside an entry's name into a space, so the
// names are looked at as stored: the central directory, found through its
// end record (or the zip64 one). False also when that can't be read; the zip
// library then reports its own error.
bool anyNameHoldsNul(const fs::path& archivePath) {
    std::ifstream file(archivePath, std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::uint64_t size = static_cast<std::uint64_t>(file.tellg());
    auto read = [&](std::uint64_t offset, std::uint64_t length) -> std::optional<std::string> {
        // Compared by subtraction because offset + length could wrap around. With a size of 100
        // and an offset of 90, a length of 20 exceeds the 10 bytes left and is refused.
        if (offset > size || length > size - offset) return std::nullopt;
        std::string bytes(static_cast<std::size_t>(length), '\0');
        file.seekg(static_cast<std::streamoff>(offset));
        if (!file.read(bytes.data(), static_cast<std::streamsize>(length))) return std::nullopt;
        return bytes;
    };
    // The end record is 22 bytes plus a comment of at most 65535, so it starts within the last
    // 65557 bytes.
    const std::uint64_t tailLength = std::min<std::uint64_t>(size, 22 + 65535);
    const auto tail = read(size - tailLength, tailLength);
    if (!tail || tail->size() < 22) return false;
    // Searched from the back, since the same four bytes can also occur in entry data further
    // forward.
    const std::size_t end = tail->rfind(std::string_view("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > tail->size()) return false;
    std::uint64_t count = little(*tail, end + 10, 2);
    std::uint64_t directory = little(*tail, end + 16, 4);
    // A field filled with ones means that the real value is in the zip64 end record. Its 20-byte
    // locator stands directly before the ordinary end record and holds the zip64 record's position
    // at byte 8.
    if (count == 0xFFFF || directory == 0xFFFFFFFF) {
        const std::uint64_t endAt = size - tailLength + end;
        if (endAt < 20) return false;
        const auto locator = read(endAt - 20, 20);
        if (!locator || locator->compare(0, 4, "PK\x06\x07") != 0) return false;
        const auto record = read(little(*locator, 8, 8), 56);
        if (!record || record->compare(0, 4, "PK\x06\x06") != 0) return false;
        count = little(*record, 32, 8);
        directory = little(*record, 48, 8);
    }
    std::uint64_t at = directory;
    // The count comes from the file, but a wrong one can't keep the loop going: each step moves on
    // by at least 46 bytes, and the first read without a header ends it.
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto header = read(at, 46);
        if (!header || header->compare(0, 4, "PK\x01\x02") != 0) return false;
        const std::uint64_t nameLength = little(*header, 28, 2);
        const auto name = read(at + 46, nameLength);
        if (!name) return false;
        if (name->find('\0') != std::string::npos) return true;
        // A header is 46 fixed bytes followed by the name, the extra field and the comment. A
        // 13-byte name with 24 extra bytes and no comment puts the next header 83 bytes on.
        at += 46 + nameLength + little(*header, 30, 2) + little(*header, 32, 2);
    }
    return false;
}

// Judges every entry from the directory alone, before any data is expanded, and throws at the
// first one it refuses. The result keeps the archive's order.
std::vector<Entry> checkedEntries(zip_t* archive, const Limits& limits) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) throw PackageError::archiveFailed(zip_strerror(archive));
    // Tested before reserve(), so the archive's own count can't ask for an unlimited amount of
    // memory.
    if (static_cast<zip_uint64_t>(count) > limits.maximumEntries) {
        throw PackageError::archiveFailed("The archive holds more than " + std::to_string(limits.maximumEntries) +
                                          " entries.");
    }
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    zip_uint64_t total = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
            throw PackageError::archiveFailed(zip_strerror(archive));
        }
        // A missing size counts as 0, so extractFile refuses such an entry at its first byte of
        // data.
        Entry entry{index, stat.name, false, (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0};
        if (entry.name.ends_with('/')) {
            entry.isFolder = true;
            // Only one slash goes: "a//" becomes "a/" and a lone "/" becomes empty, and isSafeName
            // refuses both.
            entry.name.pop_back();
        }
        if (!isSafeName(entry.name)) {
            throw PackageError::archiveFailed("The entry “" + std::string(stat.name) +
                                              "” would be written outside the package.");
        }
        if (hasOverlongComponent(entry.name)) {
            throw PackageError::archiveFailed("The entry “" + entry.name + "” has a name too long to be written.");
        }

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
            throw PackageError::archiveFailed(zip_strerror(archive));
        }
        // The upper 16 bits are a Unix file mode only when the entry says it was made on Unix.
        // Mode 040755 marks a folder even without a trailing slash, and type 0 means none was
        // recorded, so the name decides. A link is refused because later entries could be written
        // through it.
        if (system == ZIP_OPSYS_UNIX) {
            const auto type = (attributes >> 16) & S_IFMT;
            if (type == S_IFLNK) {
                throw PackageError::archiveFailed("The entry “" + entry.name + "” is a link.");
            }
            if (type == S_IFDIR) {
                entry.isFolder = true;
            } else if (type != 0 && type != S_IFREG) {
                throw PackageError::archiveFailed("The entry “" + entry.name + "” is a special file.");
            }
        }

        // extract() only creates the directory for a folder, so its data would be lost silently.
        if (entry.isFolder && entry.size > 0) {
            throw PackageError::archiveFailed("The entry “" + entry.name + "” is a folder that holds data.");
        }
        // These are declared sizes, but extractFile holds each entry to its own, so both limits
        // also bound what reaches the disk.
        if (!entry.isFolder) {
            if (entry.size > limits.maximumEntryBytes) {
                throw PackageError::archiveFailed("The entry “" + entry.name + "” is larger than allowed.");
            }
            total += entry.size;
            if (total > limits.maximumTotalBytes) {
                throw PackageError::archiveFailed("The archive expands to more than allowed.");
            }
        }
        entries.push_back(std::move(entry));
    }
    // A file may not also be a folder, named or implied by a path below it.
    std::set<std::string_view> folders;
    // "a/b/c.json" adds "a" and "a/b", whether or not the archive lists them. The views point into
    // the names in `entries`, which must not change while the set is in use.
    for (const auto& entry : entries) {
        if (entry.isFolder) folders.insert(entry.name);
        for (auto slash = entry.name.find('/'); slash != std::string::npos; slash = entry.name.find('/', slash + 1))
            folders.insert(std::string_view(entry.name).substr(0, slash));
    }
    for (const auto& entry : entries) {
        // A file "a" next to "a/b" is caught here. Two files with the same name are not;
        // extractFile finds those.
        if (!entry.isFolder && folders.count(entry.name)) {
            throw PackageError::archiveFailed("The entry “" + entry.name + "” is both a file and a folder.");
        }
    }
    return entries;
}

void extractFile(zip_t* archive, const Entry& entry, const fs::path& target) {
    EntryReader reader(zip_fopen_index(archive, entry.index, 0));
    if (reader.get() == nullptr) throw PackageError::archiveFailed(zip_strerror(archive));

    // O_EXCL makes a second entry of the same name fail with EEXIST instead of overwriting the
    // first. Mode 0600 keeps the expanded file to its owner.
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        if (errno == EEXIST) throw PackageError::archiveFailed("The entry “" + entry.name + "” is there twice.");
        throw fs::filesystem_error("Can't expand the archive", target, std::error_code(errno, std::generic_category()));
    }
    std::vector<char> buffer(1 << 20);
    zip_uint64_t written = 0;
    for (;;) {
        // Reading goes on until 0 because libzip compares the checksum at the end of the data; a
        // mismatch arrives as a negative result.
        const zip_int64_t got = zip_fread(reader.get(), buffer.data(), buffer.size());
        if (got < 0) throw PackageError::archiveFailed(zip_file_strerror(reader.get()));
        if (got == 0) break;
        // Counted before writeAll, so no byte beyond the declared size is written.
        written += static_cast<zip_uint64_t>(got);
        // The declared size was checked against the limits; more data than declared is a damaged entry.
        if (written > entry.size) {
            throw PackageError::archiveFailed("The entry “" + entry.name + "” is larger than it says.");
        }
        writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got), target);
    }
}

// Registers one item under `name`. A file's data is read only when the archive is closed, so the
// file must stay in place until then.
void addEntry(zip_t* archive, const fs::path& file, const std::string& name, bool isFolder, mode_t mode) {
    zip_int64_t index = -1;
    if (isFolder) {
        index = zip_dir_add(archive, name.c_str(), 0);
    } else {
        ZipError error;
        // Start 0 and length -1 take the whole file.
        zip_source_t* source = zip_source_file_create(file.c_str(), 0, -1, &error.value);
        if (source == nullptr) throwWriteFailure(&error.value);
        index = zip_file_add(archive, name.c_str(), source, 0);
        // A successful zip_file_add takes over the source; only after a failure is it still ours
        // to free.
        if (index < 0) zip_source_free(source);
    }
    if (index < 0) throwWriteFailure(zip_get_error(archive));
    // The same layout checkedEntries reads: a file with mode 0644 is 0x81A4, stored as 0x81A40000.
    const zip_uint32_t attributes = static_cast<zip_uint32_t>((isFolder ? S_IFDIR : S_IFREG) | mode) << 16;
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, attributes) !=
        0) {
        throwWriteFailure(zip_get_error(archive));
    }
}

}  // namespace

void extract(const fs::path& archivePath, const fs::path& folder, const Limits& limits, std::stop_token stop) {
    int code = 0;
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &code));
    if (archive.get() == nullptr) throw PackageError::archiveFailed(openErrorText(code));
    // Comes after zip_open, so a file that is no archive gets libzip's own error.
    if (anyNameHoldsNul(archivePath)) throw PackageError::archiveFailed("An entry's name holds a NUL character.");

    for (const auto& entry : checkedEntries(archive.get(), limits)) {
        // Checked between entries only; a file already being written is finished first.
        if (stop.stop_requested()) throw CancellationError();
        const fs::path target = folder / entry.name;
        if (entry.isFolder) {
            fs::create_directories(target);
            continue;
        }
        // An archive may leave out a file's folders or list them later, so they are made on
        // demand; an existing one is no error.
        fs::create_directories(target.parent_path());
        extractFile(archive.get(), entry, target);
    }
}

void create(const fs::path& folder, const fs::path& destination) {
    fs::path base = folder.lexically_normal();
    // With a trailing "/" the top entry would otherwise have an empty name.
    if (!base.has_filename()) base = base.parent_path();
    const std::string top = base.filename().string();

    int code = 0;
    // ZIP_EXCL fails when the file exists, so the caller must pass an unused name, as
    // AnalyzerPackage::zip does.
    Archive archive(zip_open(destination.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
    if (archive.get() == nullptr) throw PackageError::archiveFailed(openErrorText(code));

    // The iterator below does not return the folder it starts from, so its entry is added here.
    addEntry(archive.get(), base, top, true, 0755);
    for (const auto& item : fs::recursive_directory_iterator(base)) {
        // Looks at a link itself rather than its target, so links are refused here just as
        // extract() refuses them.
        const auto type = item.symlink_status().type();
        // For the base "/tmp/Show.velmarin", the file "transcripts/a.json" is stored as
        // "Show.velmarin/transcripts/a.json".
        const std::string name = top + "/" + item.path().lexically_relative(base).generic_string();
        if (type != fs::file_type::directory && type != fs::file_type::regular) {
            throw PackageError::archiveFailed("“" + name + "” is neither a file nor a folder.");
        }
        // Modes are fixed, so a private working copy's 0700 and 0600 don't end up in the archive.
        addEntry(archive.get(), item.path(), name, type == fs::file_type::directory,
                 type == fs::file_type::directory ? 0755 : 0644);
    }
    // Nothing is written until here; after a throw above, the destructor discards the archive
    // instead.
    archive.close();
}

}  // namespace velmarin::PackageArchive
