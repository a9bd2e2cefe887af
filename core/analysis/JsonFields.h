#pragma once

// Reading helpers shared by the analysis records: a member that holds null
// counts as absent, and a present member of the wrong type fails the record
// with an error naming the key.

#include "analysis/RecordDecodingError.h"
#include "support/IsoDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin::jsonfields {

// nullptr when the key is absent or holds null.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

const nlohmann::json& required(const nlohmann::json& object, std::string_view key);

std::string stringValue(const nlohmann::json& value, std::string_view key);
bool boolValue(const nlohmann::json& value, std::string_view key);
// Integers only (a whole-valued JSON number written with a fraction is accepted).
std::int64_t integerValue(const nlohmann::json& value, std::string_view key);
// Any JSON number; its range is the caller's to check.
double numberValue(const nlohmann::json& value, std::string_view key);
// An ISO 8601 date-time with whole seconds.
TimePoint dateValue(const nlohmann::json& value, std::string_view key);

std::string requiredString(const nlohmann::json& object, std::string_view key);
std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key);
bool requiredBool(const nlohmann::json& object, std::string_view key);
std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key);
std::int64_t requiredInteger(const nlohmann::json& object, std::string_view key);
std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, std::string_view key);

double requiredNumber(const nlohmann::json& object, std::string_view key);
std::optional<double> optionalNumber(const nlohmann::json& object, std::string_view key);
TimePoint requiredDate(const nlohmann::json& object, std::string_view key);
std::optional<TimePoint> optionalDate(const nlohmann::json& object, std::string_view key);

void requireObject(const nlohmann::json& value, std::string_view what);

}  // namespace velmarin::jsonfields
