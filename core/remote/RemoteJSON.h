#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pipeline/RemoteJobKind.h"
#include "support/IsoDate.h"
#include "support/JsonFile.h"
#include "support/Uuid.h"

namespace velmarin {

// The one JSON form of every record that crosses the remote job interface and
// of the job folders' record files: compact, keys sorted, dates as ISO 8601
// UTC with whole seconds, UUIDs upper-case. No "version" field: both sides
// must speak exactly this form.
//
// Readers treat a missing or null optional key as absent, ignore keys they do
// not know, and fail the whole record (RecordDecodingError, or the JSON
// parser's error) on a missing required key, a wrong type or an unknown
// enumeration text.
namespace RemoteJSON {

// Throws JsonWriteError for a non-finite number or text that is not UTF-8.
template <typename Record>
std::string encode(const Record& record) {
    return compactJson(record.toJson());
}

// Throws nlohmann::json::parse_error for text that is not JSON (numbers too
// large to hold included), and whatever the record's own reader throws.
template <typename Record>
Record decode(std::string_view text) {
    return Record::fromJson(parseJson(text));
}

// Field readers shared by the remote records.
Uuid uuidValue(const nlohmann::json& value, std::string_view key);
Uuid requiredUuid(const nlohmann::json& object, std::string_view key);
std::vector<std::string> requiredStrings(const nlohmann::json& object, std::string_view key);
const nlohmann::json& requiredArray(const nlohmann::json& object, std::string_view key);
const nlohmann::json& requiredObject(const nlohmann::json& object, std::string_view key);
RemoteJobKind requiredKind(const nlohmann::json& object, std::string_view key);

}  // namespace RemoteJSON
}  // namespace velmarin
