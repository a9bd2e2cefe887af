/*
 * Turns an optional JSON text into a parsed URL, and guards an atomic file write with a check that
 * the target folder is there.
 */
#include "packages/PackageJson.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "support/JsonFields.h"
#include "support/JsonFile.h"

namespace velmarin::packagejson {

std::optional<Url> optionalUrl(const nlohmann::json& object, std::string_view key) {
    const auto text = jsonfields::optionalString(object, key);
    if (!text) return std::nullopt;
    auto url = Url::parse(*text);
    if (!url) throw RecordDecodingError(std::string(key), "not a URL");
    return url;
}

void writeIntoExistingFolder(const std::filesystem::path& file, std::string_view bytes) {
    const auto folder = file.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // A path that exists but is no folder sets no error code, so one is supplied for the
        // exception.
        throw std::filesystem::filesystem_error(
            "No folder to write into", folder,
            error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    writeFileAtomically(file, bytes);
}

}  // namespace velmarin::packagejson
