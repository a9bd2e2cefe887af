/*
 * Turns the error code of a failed save into a sentence the user can act on. The constructor asks
 * describe for the words and falls back to the base class's message for codes that have none;
 * isWriteOnly tests a narrower set, without the permission codes.
 */
#include "support/FileWriteError.h"

#include <cerrno>

namespace velmarin {

namespace {

std::string quoted(const std::filesystem::path& path) { return "\u201C" + path.string() + "\u201D"; }

bool isCode(std::error_code code, std::initializer_list<int> values) {
    // The numbers compared are errno values; in another category the same number would mean a
    // different error.
    if (code.category() != std::generic_category() && code.category() != std::system_category()) return false;
    for (const int value : values)
        if (code.value() == value) return true;
    return false;
}

}  // namespace

std::optional<std::string> FileWriteError::describe(const std::filesystem::path& target, std::error_code code) {
    const auto name = quoted(target.filename());
    if (isCode(code, {ENOSPC, EDQUOT}))
        return "There isn't enough space on the disk to save " + name + ": free some space and try again.";
    if (isCode(code, {EROFS}))
        return "The disk that holds " + name +
               " can only be read, so it couldn't be saved: make the disk "
               "writable and try again.";
    if (isCode(code, {EACCES, EPERM}))
        return "Velmarin may not write " + name + " in the folder " + quoted(target.parent_path()) +
               ": check the folder's permissions and try again.";
    return std::nullopt;
}

bool FileWriteError::isWriteOnly(std::error_code code) { return isCode(code, {ENOSPC, EDQUOT, EROFS}); }

// The base class is built before text_, so its what() is ready as the fallback.
FileWriteError::FileWriteError(const std::filesystem::path& target, std::error_code code)
    : std::filesystem::filesystem_error("Can't save file", target, code),
      text_(describe(target, code).value_or(std::filesystem::filesystem_error::what())) {}

}  // namespace velmarin
