#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace velmarin {

// A file could not be saved for a reason the person can act on: the disk is
// full (ENOSPC, EDQUOT), can only be read (EROFS) or may not be written there
// (EACCES, EPERM). what() says so in words and names the file being saved,
// never the temporary one it was being written through; code() and path1()
// (the file being saved) stay for callers that tell errors apart.
class FileWriteError : public std::filesystem::filesystem_error {
public:
    FileWriteError(const std::filesystem::path& target, std::error_code code);
    const char* what() const noexcept override { return text_.c_str(); }

    // The words for a failure to save `target`; none for other errors.
    static std::optional<std::string> describe(const std::filesystem::path& target, std::error_code code);
    // Whether the error is a full disk (ENOSPC, EDQUOT) or a read-only one
    // (EROFS), which only writes meet.
    static bool isWriteOnly(std::error_code code);

private:
    std::string text_;
};

}  // namespace velmarin
