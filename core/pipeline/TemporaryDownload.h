#pragma once

#include <filesystem>
#include <optional>

#include "support/AudioDownloader.h"

namespace velmarin {

// Owns a finished download until someone takes it: the file is deleted when
// the owner goes without handing it on (a cancellation, a failed check).
class TemporaryDownload {
public:
    explicit TemporaryDownload(DownloadResult result) : result_(std::move(result)) {}
    ~TemporaryDownload();
    TemporaryDownload(const TemporaryDownload&) = delete;
    TemporaryDownload& operator=(const TemporaryDownload&) = delete;

    const DownloadResult& result() const noexcept { return result_; }
    // From now on the caller answers for the file.
    const DownloadResult& take() noexcept {
        taken_ = true;
        return result_;
    }

    // Moves a file, also to another volume (copy, then delete the source).
    // A partial copy is removed before the error is thrown.
    static void moveFile(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames within one folder, never replacing an existing file; throws
    // filesystem_error with file_exists when `to` is taken.
    static void renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

private:
    DownloadResult result_;
    bool taken_ = false;
};

// Deletes a temporary file, when one is set, on every way out; errors are ignored.
struct TemporaryFileRemover {
    std::optional<std::filesystem::path> file;
    TemporaryFileRemover() = default;
    TemporaryFileRemover(const TemporaryFileRemover&) = delete;
    TemporaryFileRemover& operator=(const TemporaryFileRemover&) = delete;
    ~TemporaryFileRemover() {
        if (!file) return;
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
};

}  // namespace velmarin
