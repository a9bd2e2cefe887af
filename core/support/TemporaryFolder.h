#pragma once

#include <filesystem>
#include <string_view>

namespace velmarin {

// A private working folder named prefix + UUID ("velmarin-export-E621…"),
// mode 0700, removed with everything in it when the owner ends.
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

    // Gives up ownership: the folder stays on disk.
    std::filesystem::path release();

private:
    void remove() noexcept;
    std::filesystem::path path_;
};

}  // namespace velmarin
