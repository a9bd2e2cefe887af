#include "packages/PackageArchive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <zip.h>

#include "packages/PackageError.h"
#include "support/CancellationError.h"
#include "support/FileDescriptor.h"

namespace velmarin::PackageArchive {

namespace fs = std::filesystem;

namespace {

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
        if (zip_close(archive_) != 0) throw PackageError::archiveFailed(zip_strerror(archive_));
        archive_ = nullptr;
    }

private:
    zip_t* archive_;
};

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


std::string openErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct Entry {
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
        if (component.empty() || component == "." || component == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::vector<Entry> checkedEntries(zip_t* archive, const Limits& limits) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) throw PackageError::archiveFailed(zip_strerror(archive));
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
        Entry entry{index, stat.name, false, (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0};
        if (entry.name.ends_with('/')) {
            entry.isFolder = true;
            entry.name.pop_back();
        }
        if (!isSafeName(entry.name)) {
            throw PackageError::archiveFailed("The entry “" + std::string(stat.name) +
                                              "” would be written outside the package.");
        }

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
            throw PackageError::archiveFailed(zip_strerror(archive));
        }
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
    return entries;
}

void extractFile(zip_t* archive, const Entry& entry, const fs::path& target) {
    EntryReader reader(zip_fopen_index(archive, entry.index, 0));
    if (reader.get() == nullptr) throw PackageError::archiveFailed(zip_strerror(archive));

    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        if (errno == EEXIST) throw PackageError::archiveFailed("The entry “" + entry.name + "” is there twice.");
        throw fs::filesystem_error("Can't expand the archive", target, std::error_code(errno, std::generic_category()));
    }
    std::vector<char> buffer(1 << 20);
    zip_uint64_t written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(reader.get(), buffer.data(), buffer.size());
        if (got < 0) throw PackageError::archiveFailed(zip_file_strerror(reader.get()));
        if (got == 0) break;
        written += static_cast<zip_uint64_t>(got);
        // The declared size was checked against the limits; more data than declared is a damaged entry.
        if (written > entry.size) {
            throw PackageError::archiveFailed("The entry “" + entry.name + "” is larger than it says.");
        }
        writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got), target);
    }
}

void addEntry(zip_t* archive, const fs::path& file, const std::string& name, bool isFolder, mode_t mode) {
    zip_int64_t index = -1;
    if (isFolder) {
        index = zip_dir_add(archive, name.c_str(), 0);
    } else {
        zip_source_t* source = zip_source_file_create(file.c_str(), 0, -1, nullptr);
        if (source == nullptr) throw PackageError::archiveFailed(zip_strerror(archive));
        index = zip_file_add(archive, name.c_str(), source, 0);
        if (index < 0) zip_source_free(source);
    }
    if (index < 0) throw PackageError::archiveFailed(zip_strerror(archive));
    const zip_uint32_t attributes = static_cast<zip_uint32_t>((isFolder ? S_IFDIR : S_IFREG) | mode) << 16;
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         attributes) != 0) {
        throw PackageError::archiveFailed(zip_strerror(archive));
    }
}

}  // namespace

void extract(const fs::path& archivePath, const fs::path& folder, const Limits& limits, std::stop_token stop) {
    int code = 0;
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &code));
    if (archive.get() == nullptr) throw PackageError::archiveFailed(openErrorText(code));

    for (const auto& entry : checkedEntries(archive.get(), limits)) {
        if (stop.stop_requested()) throw CancellationError();
        const fs::path target = folder / entry.name;
        if (entry.isFolder) {
            fs::create_directories(target);
            continue;
        }
        fs::create_directories(target.parent_path());
        extractFile(archive.get(), entry, target);
    }
}

void create(const fs::path& folder, const fs::path& destination) {
    fs::path base = folder.lexically_normal();
    if (!base.has_filename()) base = base.parent_path();
    const std::string top = base.filename().string();

    int code = 0;
    Archive archive(zip_open(destination.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
    if (archive.get() == nullptr) throw PackageError::archiveFailed(openErrorText(code));

    addEntry(archive.get(), base, top, true, 0755);
    for (const auto& item : fs::recursive_directory_iterator(base)) {
        const auto type = item.symlink_status().type();
        const std::string name = top + "/" + item.path().lexically_relative(base).generic_string();
        if (type != fs::file_type::directory && type != fs::file_type::regular) {
            throw PackageError::archiveFailed("“" + name + "” is neither a file nor a folder.");
        }
        addEntry(archive.get(), item.path(), name, type == fs::file_type::directory,
                 type == fs::file_type::directory ? 0755 : 0644);
    }
    archive.close();
}

}  // namespace velmarin::PackageArchive
