/*
 * Reads typed values out of parsed JSON and turns each mismatch into an exception. A lookup finds
 * the member, a type check converts it, and both report through the reader's failure callback, so
 * the same checks serve different error wordings. The jsonfields functions share one constant
 * reader whose callback throws RecordDecodingError. Their required forms chain lookup and check,
 * while their optional forms return none before the check when the member is absent or null.
 */
#include "support/JsonFields.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmarin {

// find() on a value that isn't an object gives end(), so that case also reads as absent. The
// pointer refers into object and is valid only while that member lives.
const nlohmann::json* JsonFieldReader::member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// The throw after the callback keeps the noreturn promise even if a callback returns. Callers rely
// on it: required() dereferences its pointer straight after the check.
void JsonFieldReader::fail(std::string_view key, JsonFieldProblem problem) const {
    fail_(key, problem);
    throw std::logic_error("JSON field reader did not throw");
}

const nlohmann::json& JsonFieldReader::required(const nlohmann::json& object, std::string_view key) const {
    const auto* value = member(object, key);
    if (value == nullptr) fail(key, JsonFieldProblem::missing);
    return *value;
}

// A null under the key then fails as, say, notString, where required() would report missing.
const nlohmann::json& JsonFieldReader::present(const nlohmann::json& object, std::string_view key) const {
    const auto found = object.find(key);
    if (found == object.end()) fail(key, JsonFieldProblem::missing);
    return *found;
}

// Returns the reference it was given, so the check can be chained; it doesn't extend the value's
// life.
const nlohmann::json& JsonFieldReader::object(const nlohmann::json& value, std::string_view key) const {
    if (!value.is_object()) fail(key, JsonFieldProblem::notObject);
    return value;
}

const nlohmann::json& JsonFieldReader::array(const nlohmann::json& value, std::string_view key) const {
    if (!value.is_array()) fail(key, JsonFieldProblem::notArray);
    return value;
}

std::string JsonFieldReader::string(const nlohmann::json& value, std::string_view key) const {
    if (!value.is_string()) fail(key, JsonFieldProblem::notString);
    return value.get<std::string>();
}

bool JsonFieldReader::boolean(const nlohmann::json& value, std::string_view key) const {
    if (!value.is_boolean()) fail(key, JsonFieldProblem::notBoolean);
    return value.get<bool>();
}

// JSON integers are converted as well, and those beyond 2^53 may be rounded.
double JsonFieldReader::number(const nlohmann::json& value, std::string_view key) const {
    if (!value.is_number()) fail(key, JsonFieldProblem::notNumber);
    return value.get<double>();
}

std::int64_t JsonFieldReader::integer(const nlohmann::json& value, std::string_view key) const {
    // Unsigned comes first because is_number_integer() is true for unsigned values too, and
    // reading one above the signed maximum as a signed number would wrap. So 9223372036854775807
    // passes and 9223372036854775808 is tooLarge.
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(key, JsonFieldProblem::tooLarge);
        }
        return static_cast<std::int64_t>(raw);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double raw = value.get<double>();
        // 2^63 itself is out of range, so compare with a strict bound.
        constexpr double limit = 9223372036854775808.0;
        // The range is checked before the cast, which is undefined for a double that doesn't fit.
        // The lower bound is inclusive since -2^63 fits exactly. So 1e3 gives 1000, while 1.5 and
        // 1e19 fall through to notInteger.
        if (std::isfinite(raw) && std::trunc(raw) == raw && raw >= -limit && raw < limit) {
            return static_cast<std::int64_t>(raw);
        }
    }
    fail(key, JsonFieldProblem::notInteger);
}

TimePoint JsonFieldReader::date(const nlohmann::json& value, std::string_view key) const {
    // string() runs first, so a JSON number here fails as notString and only text that doesn't
    // parse fails as notDate.
    const auto parsed = parseIsoDate(string(value, key));
    if (!parsed) fail(key, JsonFieldProblem::notDate);
    return *parsed;
}

Uuid JsonFieldReader::uuid(const nlohmann::json& value, std::string_view key) const {
    const auto parsed = Uuid::parse(string(value, key));
    if (!parsed) fail(key, JsonFieldProblem::notUuid);
    return *parsed;
}

namespace jsonfields {

namespace {

void recordError(std::string_view key, JsonFieldProblem problem) {
    const char* text = "";
    switch (problem) {
    case JsonFieldProblem::missing: text = "missing"; break;
    case JsonFieldProblem::notObject: text = "expected an object"; break;
    case JsonFieldProblem::notArray: text = "expected an array"; break;
    case JsonFieldProblem::notString: text = "expected a string"; break;
    case JsonFieldProblem::notBoolean: text = "expected true or false"; break;
    case JsonFieldProblem::notNumber: text = "expected a number"; break;
    case JsonFieldProblem::notInteger:
    case JsonFieldProblem::tooLarge: text = "expected a whole number"; break;
    case JsonFieldProblem::notDate: text = "not an ISO 8601 date"; break;
    case JsonFieldProblem::notUuid: text = "not a UUID"; break;
    }
    throw RecordDecodingError(std::string(key), text);
}

constexpr JsonFieldReader reader(recordError);

// The call inside decltype is never run; it only names the type that read returns. A present value
// of the wrong type still throws from read rather than giving none.
template <class Read>
auto optional(const nlohmann::json& object, std::string_view key, Read read)
    -> std::optional<decltype(read(object, key))> {
    const auto* value = JsonFieldReader::member(object, key);
    if (value == nullptr) return std::nullopt;
    return read(*value, key);
}

}  // namespace

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    return JsonFieldReader::member(object, key);
}

const nlohmann::json& required(const nlohmann::json& object, std::string_view key) {
    return reader.required(object, key);
}

// These are free functions over the shared reader, so optional() can take them as its read
// argument.
std::string stringValue(const nlohmann::json& value, std::string_view key) { return reader.string(value, key); }
bool boolValue(const nlohmann::json& value, std::string_view key) { return reader.boolean(value, key); }
std::int64_t integerValue(const nlohmann::json& value, std::string_view key) { return reader.integer(value, key); }
double numberValue(const nlohmann::json& value, std::string_view key) { return reader.number(value, key); }
TimePoint dateValue(const nlohmann::json& value, std::string_view key) { return reader.date(value, key); }
Uuid uuidValue(const nlohmann::json& value, std::string_view key) { return reader.uuid(value, key); }

// required() refuses null before the type check, so a null is reported as missing, not as a wrong
// type.
std::string requiredString(const nlohmann::json& object, std::string_view key) {
    return stringValue(required(object, key), key);
}

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key) {
    return optional(object, key, stringValue);
}

bool requiredBool(const nlohmann::json& object, std::string_view key) { return boolValue(required(object, key), key); }

std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key) {
    return optional(object, key, boolValue);
}

std::int64_t requiredInteger(const nlohmann::json& object, std::string_view key) {
    return integerValue(required(object, key), key);
}

std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, std::string_view key) {
    return optional(object, key, integerValue);
}

double requiredNumber(const nlohmann::json& object, std::string_view key) {
    return numberValue(required(object, key), key);
}

std::optional<double> optionalNumber(const nlohmann::json& object, std::string_view key) {
    return optional(object, key, numberValue);
}

TimePoint requiredDate(const nlohmann::json& object, std::string_view key) {
    return dateValue(required(object, key), key);
}

std::optional<TimePoint> optionalDate(const nlohmann::json& object, std::string_view key) {
    return optional(object, key, dateValue);
}

Uuid requiredUuid(const nlohmann::json& object, std::string_view key) { return uuidValue(required(object, key), key); }

// The error carries what in the key's place, so the value need not be a member of anything.
void requireObject(const nlohmann::json& value, std::string_view what) { reader.object(value, what); }

}  // namespace jsonfields
}  // namespace velmarin
