#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/Url.h"

// JSON details shared by the package's own files.
namespace velmarin::packagejson {

// A URL text; absent or null gives none, a text that is not a URL reference
// throws RecordDecodingError.
std::optional<Url> optionalUrl(const nlohmann::json& object, std::string_view key);

// Writes `bytes` atomically into a folder that must exist already: a package's
// files are only ever written into a folder made beforehand, so a missing one
// means the caller went wrong. Throws std::filesystem::filesystem_error.
void writeIntoExistingFolder(const std::filesystem::path& file, std::string_view bytes);

}  // namespace velmarin::packagejson
