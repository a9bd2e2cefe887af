/*
 * Reads the list of podcasts from a JSON file and writes it back. Loading checks each value's
 * presence and type before using it and reports the first problem with the place where it was
 * found; saving encodes the entries in list order.
 */
#include "library/LibraryIndex.h"

#include "support/IsoDate.h"
#include "support/JsonFile.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using nlohmann::json;

// The result points into object, so it is valid only while the document lives. A missing key
// throws here, which keeps its message apart from the one for a wrong type.
const json& required(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) throw LibraryIndexDecodingError(where + " has no \"" + key + "\".");
    return *found;
}

std::string requiredText(const json& object, const char* key, const std::string& where) {
    const json& value = required(object, key, where);
    if (!value.is_string()) throw LibraryIndexDecodingError(where + ": \"" + key + "\" is not a text.");
    return value.get<std::string>();
}

LibraryEntry decodeEntry(const json& object, std::size_t index) {
    // Messages count from one: the entry at index 0 is "podcast 1".
    const std::string where = "The library index's podcast " + std::to_string(index + 1);
    if (!object.is_object()) throw LibraryIndexDecodingError(where + " is not an object.");
    LibraryEntry entry;
    const auto id = Uuid::parse(requiredText(object, "id", where));
    if (!id) throw LibraryIndexDecodingError(where + ": \"id\" is not a UUID.");
    entry.id = *id;
    entry.slug = requiredText(object, "slug", where);
    entry.title = requiredText(object, "title", where);
    entry.folderPath = requiredText(object, "folderPath", where);
    const auto addedAt = parseIsoDate(requiredText(object, "addedAt", where));
    if (!addedAt) throw LibraryIndexDecodingError(where + ": \"addedAt\" is not a date.");
    entry.addedAt = Instant(*addedAt);
    return entry;
}

json encodeEntry(const LibraryEntry& entry) {
    return json{
        {"id", entry.id.text()},
        {"slug", entry.slug},
        {"title", entry.title},
        {"folderPath", entry.folderPath},
        // Fractions of a second are not kept.
        {"addedAt", formatIsoDate(std::chrono::floor<std::chrono::seconds>(entry.addedAt))},
    };
}

}  // namespace

LibraryIndex LibraryIndex::load(const std::filesystem::path& file) {
    std::error_code error;
    // Only a file known to be missing counts as an empty library. If exists reports an error, the
    // code goes on to readJsonFile, so an index that can't be reached is not mistaken for an empty
    // one.
    if (!std::filesystem::exists(file, error) && !error) return LibraryIndex{};
    const json document = readJsonFile(file);
    const std::string where = "The library index";
    if (!document.is_object()) throw LibraryIndexDecodingError(where + " is not a JSON object.");
    const json& version = required(document, "version", where);
    // is_number_integer also accepts unsigned values, which can be too large for the signed field.
    // 9223372036854775808, one above INT64_MAX, is refused here instead of turning negative in the
    // conversion below.
    if (!version.is_number_integer() || (version.is_number_unsigned() && version.get<std::uint64_t>() > INT64_MAX))
        throw LibraryIndexDecodingError(where + ": \"version\" is not a whole number.");
    const json& podcasts = required(document, "podcasts", where);
    if (!podcasts.is_array()) throw LibraryIndexDecodingError(where + ": \"podcasts\" is not a list.");
    LibraryIndex index;
    index.version = version.get<std::int64_t>();
    index.podcasts.reserve(podcasts.size());
    // One bad entry makes the whole load throw; a partly filled index is never returned.
    for (std::size_t i = 0; i < podcasts.size(); ++i) index.podcasts.push_back(decodeEntry(podcasts[i], i));
    return index;
}

// The version goes out as it stands in memory, not as currentVersion.
void LibraryIndex::save(const std::filesystem::path& file) const {
    json podcastList = json::array();
    for (const auto& entry : podcasts) podcastList.push_back(encodeEntry(entry));
    writeJsonFileAtomically(file, json{{"version", version}, {"podcasts", std::move(podcastList)}});
}

}  // namespace velmarin
