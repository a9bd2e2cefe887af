/*
 * Reads typed fields from decoded JSON records and reports a bad one as a RecordDecodingError
 * naming its key. The work is in two layers: member() and required() find the value, and the
 * functions ending in Value check and convert it. The required and optional readers join the two,
 * so a type rule changed in one converter applies to both. An optional field may be absent or
 * null, but a present value of the wrong type still throws.
 */
#include "analysis/JsonFields.h"

#include <cmath>
#include <limits>

namespace velmarin::jsonfields {

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    // Null counts as absent. find() also gives end() for a value that isn't an object, so an array
    // or a string looks like a record without the key; call requireObject() first to get the
    // clearer error. The returned pointer leads into the given object and lasts no longer than it.
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const nlohmann::json& required(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    // A null value is reported as missing too, since member() doesn't tell the two apart.
    if (value == nullptr) throw RecordDecodingError(std::string(key), "missing");
    return *value;
}

// The key serves just the error message here and in the other converters, so a value that isn't an
// object member, such as an array element, can be checked under any name.
std::string stringValue(const nlohmann::json& value, std::string_view key) {
    if (!value.is_string()) throw RecordDecodingError(std::string(key), "expected a string");
    return value.get<std::string>();
}

bool boolValue(const nlohmann::json& value, std::string_view key) {
    if (!value.is_boolean()) throw RecordDecodingError(std::string(key), "expected true or false");
    return value.get<bool>();
}

std::int64_t integerValue(const nlohmann::json& value, std::string_view key) {
    // is_number_integer() holds for unsigned values as well, so they are excluded here and
    // range-checked below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // A larger number, such as 9223372036854775808, leaves this branch and reaches the throw
        // at the end.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself is out of range, so compare with a strict bound.
        if (std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
    }
    throw RecordDecodingError(std::string(key), "expected a whole number");
}

double numberValue(const nlohmann::json& value, std::string_view key) {
    if (!value.is_number()) throw RecordDecodingError(std::string(key), "expected a number");
    // Integers are accepted and converted, so those beyond 2^53 may lose their last digits.
    return value.get<double>();
}

TimePoint dateValue(const nlohmann::json& value, std::string_view key) {
    // A value that isn't a string throws from stringValue() with its own message, before any date
    // is parsed.
    const auto parsed = parseIsoDate(stringValue(value, key));
    if (!parsed) throw RecordDecodingError(std::string(key), "not an ISO 8601 date");
    return *parsed;
}

std::string requiredString(const nlohmann::json& object, std::string_view key) {
    return stringValue(required(object, key), key);
}

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    // Absence ends here; from this point on, a value of the wrong type throws instead of giving
    // nullopt.
    if (value == nullptr) return std::nullopt;
    return stringValue(*value, key);
}

bool requiredBool(const nlohmann::json& object, std::string_view key) {
    return boolValue(required(object, key), key);
}

std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return boolValue(*value, key);
}

std::int64_t requiredInteger(const nlohmann::json& object, std::string_view key) {
    return integerValue(required(object, key), key);
}

std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return integerValue(*value, key);
}

double requiredNumber(const nlohmann::json& object, std::string_view key) {
    return numberValue(required(object, key), key);
}

std::optional<double> optionalNumber(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return numberValue(*value, key);
}

TimePoint requiredDate(const nlohmann::json& object, std::string_view key) {
    return dateValue(required(object, key), key);
}

std::optional<TimePoint> optionalDate(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return dateValue(*value, key);
}

// The second argument names the record itself, not a key in it, and takes the key's place in the
// error.
void requireObject(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) throw RecordDecodingError(std::string(what), "expected an object");
}

}  // namespace velmarin::jsonfields
