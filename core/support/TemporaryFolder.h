#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace velmarin {

class FileDescriptor;

// A private working folder named prefix + UUID ("velmarin-export-E621…"),
// mode 0700, removed with everything in it when the owner ends. Its owner
// holds the folder's lock meanwhile, so that no start-up sweep of another
// running Velmarin takes it (see StaleTemporaries).
class TemporaryFolder {
public:
    // Throws std::filesystem::filesystem_error when the folder can't be made.
    explicit TemporaryFolder(std::string_view prefix,
                             const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~TemporaryFolder();

    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The folder's lock; a copy kept past release() goes on holding the folder.
    const std::shared_ptr<const FileDescriptor>& lock() const { return lock_; }
    // Gives up ownership and the lock: the folder stays on disk.
    std::filesystem::path release();

private:
    void remove() noexcept;
    std::filesystem::path path_;
    std::shared_ptr<const FileDescriptor> lock_;
};

}  // namespace velmarin
