/*
 * Reads typed values out of JSON for the speaker records and prepares voice vectors for storage.
 * The readers share one JsonFieldReader, whose failed checks go to malformed() and leave as
 * SpeakerRecordFormatError. Vectors are narrowed to float on reading and widened through their
 * decimal text on writing. The readers leave bounds to their callers; the VoiceEmbedding functions
 * test a vector against them and scale it when it does not fit.
 */
#include "speakers/SpeakerRecordFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "support/JsonFields.h"

namespace velmarin {

namespace SpeakerRecordFormat {

namespace {

// Throws for every problem, so a failed check never yields a value. A missing "stem" gives: The
// file is not readable: key "stem" is missing.
void malformed(std::string_view key, JsonFieldProblem problem) {
    const char* text = "";
    switch (problem) {
    case JsonFieldProblem::missing: text = "is missing"; break;
    case JsonFieldProblem::notObject: text = "is not an object"; break;
    case JsonFieldProblem::notArray: text = "is not an array"; break;
    case JsonFieldProblem::notString: text = "is not a string"; break;
    case JsonFieldProblem::notBoolean: text = "is not a Boolean"; break;
    case JsonFieldProblem::notNumber: text = "is not a number"; break;
    case JsonFieldProblem::notInteger: text = "is not an integer"; break;
    case JsonFieldProblem::tooLarge: text = "is too large"; break;
    case JsonFieldProblem::notDate: text = "is not an ISO 8601 date"; break;
    case JsonFieldProblem::notUuid: text = "is not a UUID"; break;
    }
    std::string message = "The file is not readable: key \"";
    message += key;
    message += "\" ";
    message += text;
    message += ".";
    throw SpeakerRecordFormatError(message);
}

// A compile-time constant, so it is ready before any static initialiser that might read a record.
constexpr JsonFieldReader reader(malformed);

}  // namespace

// A null member is present here; its type check refuses it.
const nlohmann::json& required(const nlohmann::json& object, const char* key) { return reader.present(object, key); }
const nlohmann::json& object(const nlohmann::json& value, const char* where) { return reader.object(value, where); }
std::string string(const nlohmann::json& value, const char* key) { return reader.string(value, key); }
double number(const nlohmann::json& value, const char* key) { return reader.number(value, key); }
std::int64_t integer(const nlohmann::json& value, const char* key) { return reader.integer(value, key); }
bool boolean(const nlohmann::json& value, const char* key) { return reader.boolean(value, key); }
Uuid uuid(const nlohmann::json& value, const char* key) { return reader.uuid(value, key); }
TimePoint date(const nlohmann::json& value, const char* key) { return reader.date(value, key); }
const nlohmann::json& array(const nlohmann::json& value, const char* key) { return reader.array(value, key); }

std::vector<float> embedding(const nlohmann::json& value, const char* key) {
    const auto& items = array(value, key);
    std::vector<float> components;
    components.reserve(items.size());
    for (const auto& item : items) {
        // A bad item is reported under the array's key, without its position.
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

// 0.1f cast straight to double is 0.10000000149011612, which would be written in full. By way of
// the text "0.1" it becomes the double 0.1, and casting that back gives 0.1f again.
double widened(float component) {
    char buffer[64];
    // The buffer has room for any float's shortest text. to_chars writes no terminator, so its end
    // pointer has to bound the parse below.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, component).ptr;
    double result = 0;
    std::from_chars(buffer, end, result);
    return result;
}

nlohmann::json embeddingJson(const std::vector<float>& components) {
    auto result = nlohmann::json::array();
    for (float component : components) result.push_back(widened(component));
    return result;
}

}  // namespace SpeakerRecordFormat

namespace VoiceEmbedding {

bool hasStorableComponents(const std::vector<float>& components) {
    // NaN needs the isfinite test, since comparing it with 1.01 is false and would let it pass. An
    // empty vector is storable.
    for (float component : components)
        if (!std::isfinite(component) || std::fabs(component) > 1.01f) return false;
    return true;
}

std::vector<float> unitLength(const std::vector<float>& components) {
    double squares = 0;
    // Squared in double: a component of 1e30 squares to 1e60, which a float cannot hold.
    for (float component : components) squares += static_cast<double>(component) * component;
    const double norm = std::sqrt(squares);
    // Zero, empty and NaN input fail norm > 0. Dividing by an infinite norm would turn finite
    // components into 0 and infinite ones into NaN.
    if (!(norm > 0) || !std::isfinite(norm)) return components;
    std::vector<float> scaled;
    scaled.reserve(components.size());
    for (float component : components) scaled.push_back(static_cast<float>(component / norm));
    return scaled;
}

std::vector<float> storable(const std::vector<float>& components) {
    // {0.5, 0.5} is kept although its length is about 0.71, while {3, 4} has norm 5 and becomes
    // {0.6, 0.8}. A vector with NaN or infinity comes back as it was, so the caller still has to
    // validate the result.
    if (hasStorableComponents(components)) return components;
    return unitLength(components);
}

}  // namespace VoiceEmbedding

}  // namespace velmarin
