/*
 * Reads typed fields out of the JSON of remote records, mostly by handing over to `jsonfields`,
 * with checks of its own for lists and job kinds. A missing or unsuitable value ends in an
 * exception, so callers use the result without testing it.
 */
#include "remote/RemoteJSON.h"

#include "support/JsonFields.h"

#include <nlohmann/json.hpp>

namespace velmarin::RemoteJSON {

Uuid uuidValue(const nlohmann::json& value, std::string_view key) { return jsonfields::uuidValue(value, key); }

Uuid requiredUuid(const nlohmann::json& object, std::string_view key) { return jsonfields::requiredUuid(object, key); }

const nlohmann::json& requiredArray(const nlohmann::json& object, std::string_view key) {
    const auto& value = jsonfields::required(object, key);
    // Remote records word a wrong array as a list.
    if (!value.is_array()) throw RecordDecodingError(std::string(key), "expected a list");
    return value;
}

const nlohmann::json& requiredObject(const nlohmann::json& object, std::string_view key) {
    const auto& value = jsonfields::required(object, key);
    jsonfields::requireObject(value, key);
    return value;
}

RemoteJobKind requiredKind(const nlohmann::json& object, std::string_view key) {
    const auto kind = remoteJobKind(jsonfields::requiredString(object, key));
    if (!kind) throw RecordDecodingError(std::string(key), "not a job kind");
    return *kind;
}

std::vector<std::string> requiredStrings(const nlohmann::json& object, std::string_view key) {
    std::vector<std::string> strings;
    // Elements have no key of their own, so the list's key is passed for each; one rejected
    // element fails the whole list, and an empty list gives an empty vector.
    for (const auto& element : requiredArray(object, key)) strings.push_back(jsonfields::stringValue(element, key));
    return strings;
}

}  // namespace velmarin::RemoteJSON
