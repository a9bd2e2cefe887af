#include "speakers/SpeakerRecordFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

namespace velmarin {

namespace SpeakerRecordFormat {

namespace {

[[noreturn]] void malformed(std::string_view key, std::string_view problem) {
    std::string message = "The file is not readable: key \"";
    message += key;
    message += "\" ";
    message += problem;
    message += ".";
    throw SpeakerRecordFormatError(message);
}

}  // namespace

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) malformed(key, "is missing");
    return *found;
}

const nlohmann::json& object(const nlohmann::json& value, const char* where) {
    if (!value.is_object()) malformed(where, "is not an object");
    return value;
}

std::string string(const nlohmann::json& value, const char* key) {
    if (!value.is_string()) malformed(key, "is not a string");
    return value.get<std::string>();
}

double number(const nlohmann::json& value, const char* key) {
    if (!value.is_number()) malformed(key, "is not a number");
    return value.get<double>();
}

std::int64_t integer(const nlohmann::json& value, const char* key) {
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) malformed(key, "is too large");
        return static_cast<std::int64_t>(raw);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Writers may spell a whole number as "1.0" or "1e0"; a fraction or a
        // value beyond 64 bits is not an integer.
        const double raw = value.get<double>();
        constexpr double limit = 9223372036854775808.0;  // 2^63
        if (std::isfinite(raw) && raw == std::trunc(raw) && raw >= -limit && raw < limit)
            return static_cast<std::int64_t>(raw);
    }
    malformed(key, "is not an integer");
}

bool boolean(const nlohmann::json& value, const char* key) {
    if (!value.is_boolean()) malformed(key, "is not a Boolean");
    return value.get<bool>();
}

Uuid uuid(const nlohmann::json& value, const char* key) {
    auto parsed = Uuid::parse(string(value, key));
    if (!parsed) malformed(key, "is not a UUID");
    return *parsed;
}

TimePoint date(const nlohmann::json& value, const char* key) {
    auto parsed = parseIsoDate(string(value, key));
    if (!parsed) malformed(key, "is not an ISO 8601 date");
    return *parsed;
}

const nlohmann::json& array(const nlohmann::json& value, const char* key) {
    if (!value.is_array()) malformed(key, "is not an array");
    return value;
}

std::vector<float> embedding(const nlohmann::json& value, const char* key) {
    const auto& items = array(value, key);
    std::vector<float> components;
    components.reserve(items.size());
    for (const auto& item : items) {
        const double component = number(item, key);
        // Beyond the float range the component is infinite (and fails the bounds
        // check); converting it directly would be undefined.
        if (std::fabs(component) > std::numeric_limits<float>::max())
            components.push_back(std::signbit(component) ? -std::numeric_limits<float>::infinity()
                                                         : std::numeric_limits<float>::infinity());
        else
            components.push_back(static_cast<float>(component));
    }
    return components;
}

nlohmann::json embeddingJson(const std::vector<float>& components) {
    auto result = nlohmann::json::array();
    char buffer[64];
    for (float component : components) {
        // The float's own shortest text, widened so the writer keeps it short.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer - 1, component).ptr;
        *end = '\0';
        result.push_back(std::strtod(buffer, nullptr));
    }
    return result;
}

}  // namespace SpeakerRecordFormat

namespace VoiceEmbedding {

bool hasStorableComponents(const std::vector<float>& components) {
    for (float component : components)
        if (!std::isfinite(component) || std::fabs(component) > 1.01f) return false;
    return true;
}

std::vector<float> unitLength(const std::vector<float>& components) {
    double squares = 0;
    for (float component : components) squares += static_cast<double>(component) * component;
    const double norm = std::sqrt(squares);
    if (!(norm > 0) || !std::isfinite(norm)) return components;
    std::vector<float> scaled;
    scaled.reserve(components.size());
    for (float component : components) scaled.push_back(static_cast<float>(component / norm));
    return scaled;
}

std::vector<float> storable(const std::vector<float>& components) {
    if (hasStorableComponents(components)) return components;
    return unitLength(components);
}

}  // namespace VoiceEmbedding

}  // namespace velmarin
