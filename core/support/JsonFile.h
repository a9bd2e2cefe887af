#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/IsoDate.h"

namespace velmarin {

// A value that cannot be written faithfully as JSON: a NaN or infinite number
// (which would silently become null) or a string that is not valid UTF-8.
class JsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that exists and was read but does not hold valid JSON.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pretty-printed (two-space indent), keys sorted, ending in a newline.
// Throws JsonWriteError for non-finite numbers and invalid UTF-8.
std::string prettyJson(const nlohmann::json& value);
// One line, keys sorted, no trailing newline; refuses what prettyJson refuses.
std::string compactJson(const nlohmann::json& value);

// Replaces the file in one step: creates the folder, writes a temporary file
// beside the target, syncs it to disk and renames it over the target, so a
// reader sees the old or the new contents, never a mixture.
// Throws std::filesystem::filesystem_error on I/O failure; the target is then untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// writeFileAtomically without making the folder.
void replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// replaceFileAtomically without the folder's sync that makes the rename
// durable, for a caller replacing several files of one folder: it calls
// syncFolder() once after the last of them (and after a failure).
void replaceFileBeforeFolderSync(const std::filesystem::path& path, std::string_view bytes);
// Makes the renames into the folder durable. A failure loses nothing already written and is ignored.
void syncFolder(const std::filesystem::path& folder) noexcept;

// Copies `from` over `to` the same way (temporary beside `to`, sync, rename):
// `to` holds its old contents or all of the new ones. The folder must exist.
void copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts `staged` (a file or a folder, in the same folder as `destination`) at
// `destination` in one step; whatever was there (a file, a folder, a link)
// then goes. When the step fails both stay as they were. Throws
// std::filesystem::filesystem_error.
void replaceWithStaged(const std::filesystem::path& staged, const std::filesystem::path& destination);

// ".<name>.tmp-<UUID>", the hidden temporary these writers use; a crash can
// leave one behind, which isTemporaryFileName recognises.
std::string temporaryFileName(std::string_view name);
bool isTemporaryFileName(std::string_view name);

// prettyJson + writeFileAtomically. Nothing is written when the value is refused.
void writeJsonFileAtomically(const std::filesystem::path& path, const nlohmann::json& value);

// Whole file as bytes. Throws std::filesystem::filesystem_error (a missing file
// has error code no_such_file_or_directory).
std::string readFile(const std::filesystem::path& path);

// The bytes of a regular file of at most `maximumBytes`; none for anything
// else (a folder, a pipe, a device) and for a larger file, which is refused
// before it is read and never read past the limit should it grow meanwhile.
// Opening never waits. Throws std::filesystem::filesystem_error when the file
// can't be opened or read.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::uintmax_t maximumBytes);

// nlohmann::json::parse, except that a number too large to hold ("1e400") is
// a nlohmann::json::parse_error like any other text that is not JSON.
nlohmann::json parseJson(std::string_view text);

// Throws std::filesystem::filesystem_error when the file can't be read and
// JsonReadError when its contents are not JSON (numbers too large included).
nlohmann::json readJsonFile(const std::filesystem::path& path);

// Renames a file that could not be read to "<name>.unreadable-<UTC time>"
// beside it ("-2", "-3" ... when taken), so that a writer never replaces what
// may still hold someone's data. Returns the new path; throws
// std::filesystem::filesystem_error when the rename fails.
std::filesystem::path moveAside(const std::filesystem::path& file, TimePoint now);

}  // namespace velmarin
