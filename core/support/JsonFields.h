#pragma once

// The one set of JSON member readers. Every record family runs the same checks
// and words its own errors: a JsonFieldReader is given the family's way of
// failing. The jsonfields functions are the wording most records share: a
// member that holds null counts as absent, and a present member of the wrong
// type fails the record with a RecordDecodingError naming the key.

#include "support/IsoDate.h"
#include "support/RecordDecodingError.h"
#include "support/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

enum class JsonFieldProblem {
    missing,
    notObject,
    notArray,
    notString,
    notBoolean,
    notNumber,
    notInteger,  // a fraction, or beyond 64 bits
    tooLarge,    // an unsigned integer above the signed 64-bit range
    notDate,
    notUuid,
};

class JsonFieldReader {
public:
    // Must throw; a family's wording of a problem with the member `key`.
    using Fail = void (*)(std::string_view key, JsonFieldProblem problem);

    explicit constexpr JsonFieldReader(Fail fail) : fail_(fail) {}

    // nullptr when the key is absent or holds null.
    static const nlohmann::json* member(const nlohmann::json& object, std::string_view key);
    // Absent or null: missing.
    const nlohmann::json& required(const nlohmann::json& object, std::string_view key) const;
    // Absent: missing; a null is returned for the type check to refuse.
    const nlohmann::json& present(const nlohmann::json& object, std::string_view key) const;

    const nlohmann::json& object(const nlohmann::json& value, std::string_view key) const;
    const nlohmann::json& array(const nlohmann::json& value, std::string_view key) const;
    std::string string(const nlohmann::json& value, std::string_view key) const;
    bool boolean(const nlohmann::json& value, std::string_view key) const;
    // Any JSON number; its range is the caller's to check.
    double number(const nlohmann::json& value, std::string_view key) const;
    // Integers only; a whole-valued number written with a fraction ("1.0", "1e0") is one.
    std::int64_t integer(const nlohmann::json& value, std::string_view key) const;
    // An ISO 8601 date-time with whole seconds.
    TimePoint date(const nlohmann::json& value, std::string_view key) const;
    Uuid uuid(const nlohmann::json& value, std::string_view key) const;

private:
    [[noreturn]] void fail(std::string_view key, JsonFieldProblem problem) const;

    Fail fail_;
};

namespace jsonfields {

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
Uuid uuidValue(const nlohmann::json& value, std::string_view key);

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
Uuid requiredUuid(const nlohmann::json& object, std::string_view key);

void requireObject(const nlohmann::json& value, std::string_view what);

}  // namespace jsonfields
}  // namespace velmarin
