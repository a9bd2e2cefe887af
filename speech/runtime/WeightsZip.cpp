/*
 * Loads a weights file into memory and serves the entries of the zip archive inside it, reporting
 * refusals and read failures as CheckpointError with the path. The constructor opens the archive
 * directly over the caller's bytes and indexes its directory once; after that find looks an entry
 * up by name and read expands it. The archive keeps pointing at those bytes, so the buffer must
 * outlive the WeightsZip object. Limits are checked before the memory they guard is allocated.
 */
#include "speech/runtime/WeightsZip.h"

#include <zip.h>

#include <fstream>

namespace velmarin {
namespace fs = std::filesystem;
std::vector<std::byte> readWeightsFile(const fs::path& path, const CheckpointLimits& limits) {
    std::error_code error;
    // file_size returns the largest possible value when it fails, so the error code is tested
    // before the size is compared with the limit.
    const bool regular = fs::is_regular_file(path, error);
    const auto size = regular ? fs::file_size(path, error) : 0;
    if (error || !regular) throw CheckpointError(CheckpointError::Kind::unreadable, path, "the file cannot be read");
    if (size > limits.fileBytes)
        throw CheckpointError(CheckpointError::Kind::tooLarge, path,
                              "the file holds " + std::to_string(size) + " bytes, more than the " +
                                  std::to_string(limits.fileBytes) + " accepted");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::byte> bytes(size);
    // A file that shrank after it was measured makes the read fall short and ends up here. An
    // empty file passes and gives an empty vector, which the WeightsZip constructor refuses.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw CheckpointError(CheckpointError::Kind::unreadable, path, "the file cannot be read");
    return bytes;
}

// Named apart: the target compiles its sources in batches, where one file's local names meet another's.
namespace weights_zip {
namespace {

std::string errorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The message belongs to the zip_error_t, so it is copied into a string before zip_error_fini
    // releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace
}  // namespace weights_zip

WeightsZip::WeightsZip(std::span<const std::byte> bytes, const fs::path& path, const CheckpointLimits& limits)
    : path_(path), limits_(limits) {
    // Repeats the limit of readWeightsFile, since the bytes may come from elsewhere.
    if (bytes.size() > limits.fileBytes)
        fail(CheckpointError::Kind::tooLarge, "the file is larger than the reader accepts");
    // libzip would take an empty file for an archive without entries.
    if (bytes.empty()) fail(CheckpointError::Kind::damagedArchive, "not a zip archive (the file is empty)");
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It does not copy it either.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        fail(CheckpointError::Kind::damagedArchive, "the archive cannot be opened (" + text + ")");
    }
    archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive_ == nullptr) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        // Only a successful open hands the source to the archive; after a failed one it still has
        // to be freed here.
        zip_source_free(source);
        fail(CheckpointError::Kind::damagedArchive,
             "not a zip archive, or one cut short or damaged (" + weights_zip::errorText(code) + ")");
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    // The sign is tested first because a negative count would turn into a huge number in the cast.
    // A count equal to the limit is accepted.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.entries) {
        zip_discard(archive_);
        archive_ = nullptr;
        fail(CheckpointError::Kind::tooLarge, "the archive holds " + std::to_string(count) +
                                                  " entries, more than the " + std::to_string(limits.entries) +
                                                  " accepted");
    }
    // A constructor that throws never gets its destructor run, so the archive has to be discarded
    // here before the exception goes on.
    try {
        for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(archive_, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
                !(stat.valid & ZIP_STAT_SIZE))
                fail(CheckpointError::Kind::damagedArchive,
                     "entry " + std::to_string(i) + " cannot be read from the directory");
            Entry entry{i, stat.name, stat.size};
            // The map stores the position the entry is about to take in entries_, which stays
            // valid when the vector grows, as a pointer would not. The entry is moved only
            // afterwards, because the duplicate message still needs its name.
            if (!byName_.emplace(entry.name, entries_.size()).second)
                fail(CheckpointError::Kind::duplicateEntry, "the archive holds two entries named " + entry.name);
            entries_.push_back(std::move(entry));
        }
    } catch (...) {
        zip_discard(archive_);
        archive_ = nullptr;
        throw;
    }
}

WeightsZip::~WeightsZip() {
    if (archive_ != nullptr) zip_discard(archive_);
}

void WeightsZip::fail(CheckpointError::Kind kind, const std::string& detail) const {
    throw CheckpointError(kind, path_, detail);
}

// The pointer leads into entries_, which does not change after construction, so it stays valid as
// long as this object lives.
const WeightsZip::Entry* WeightsZip::find(const std::string& name) const {
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : &entries_[found->second];
}

// Expands one entry in a loop, since zip_fread may return less than asked. The entry must come
// from this archive, because its index is used to open it.
std::vector<std::byte> WeightsZip::read(const Entry& entry) const {
    if (entry.size > limits_.entryBytes)
        fail(CheckpointError::Kind::tooLarge, "entry " + entry.name + " expands to " + std::to_string(entry.size) +
                                                  " bytes, more than the " + std::to_string(limits_.entryBytes) +
                                                  " accepted");
    zip_file_t* file = zip_fopen_index(archive_, entry.index, 0);
    if (file == nullptr)
        fail(CheckpointError::Kind::corruptEntry,
             "entry " + entry.name + " cannot be opened (" + std::string(zip_strerror(archive_)) + ")");
    std::vector<std::byte> bytes(static_cast<std::size_t>(entry.size));
    std::uint64_t done = 0;
    int failure = ZIP_ER_OK;
    // Read to the end: libzip checks the checksum there, and a stream longer
    // than declared shows as a byte past the size.
    for (;;) {
        std::byte spare;
        // With a declared size of 10, once 10 bytes are in, the next call asks for 1 byte into
        // spare. Getting 0 confirms the end; getting 1 makes done 11, which the size test below
        // refuses. An entry of size 0 starts with spare at once.
        std::byte* into = done < entry.size ? bytes.data() + done : &spare;
        const std::uint64_t want = done < entry.size ? entry.size - done : 1;
        const zip_int64_t got = zip_fread(file, into, want);
        if (got < 0) {
            failure = zip_error_code_zip(zip_file_get_error(file));
            // A failed read without a code of its own must still count as a failure, or it would
            // pass for a normal end of the stream.
            if (failure == ZIP_ER_OK) failure = ZIP_ER_READ;
            break;
        }
        if (got == 0) break;
        done += static_cast<std::uint64_t>(got);
        if (done > entry.size) break;
    }
    // Closed before any of the checks below can throw.
    zip_fclose(file);
    if (failure == ZIP_ER_CRC) fail(CheckpointError::Kind::corruptEntry, "entry " + entry.name + " fails its checksum");
    if (failure != ZIP_ER_OK)
        fail(CheckpointError::Kind::corruptEntry,
             "entry " + entry.name + " cannot be expanded (" + weights_zip::errorText(failure) + ")");
    if (done != entry.size)
        fail(CheckpointError::Kind::corruptEntry, "entry " + entry.name + " does not hold the " +
                                                      std::to_string(entry.size) + " bytes its directory declares");
    return bytes;
}

}  // namespace velmarin
