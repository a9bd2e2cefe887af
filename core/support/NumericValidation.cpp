/*
 * Tests numbers against inclusive bounds and throws InvalidNumericValue, built from the field's
 * name and a text of the expected range. Nothing is clamped or returned, so a caller goes on only
 * with values that passed. A span is checked through its two times first, and the range of a time
 * is left to MediaTime.
 */
#include "support/NumericValidation.h"

#include "support/InvalidNumericValue.h"
#include "support/MediaTime.h"

#include <charconv>
#include <cmath>

namespace velmarin::NumericValidation {

std::string expectationNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // to_chars writes a whole number without a point, so 1 gives "1" and becomes "1.0". "1.01" and
    // "1e+30" stay as they are, and the n in the set does the same for "inf" and "nan".
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

void count(std::int64_t value, std::string_view field, std::int64_t maximum) {
    if (value < 0 || value > maximum)
        throw InvalidNumericValue(std::string(field), "a count from 0 to " + std::to_string(maximum));
}

void fraction(double value, std::string_view field, double lower, double upper) {
    // NaN compares false with both bounds, so without the isfinite test it would pass.
    if (!std::isfinite(value) || value < lower || value > upper)
        throw InvalidNumericValue(std::string(field),
                                  "a number from " + expectationNumber(lower) + " to " + expectationNumber(upper));
}

void embedding(const std::vector<float>& components) {
    const float limit = 1.01f;
    // A vector that is too long fails before its components are read; an empty one passes.
    bool valid = components.size() <= maximumEmbeddingComponents;
    for (std::size_t i = 0; valid && i < components.size(); ++i)
        valid = std::isfinite(components[i]) && std::fabs(components[i]) <= limit;
    if (!valid) throw InvalidNumericValue("voice embedding", "at most 4096 normalized components");
}

void time(double seconds, std::string_view field) {
    if (!MediaTime::isValid(seconds)) throw InvalidNumericValue(std::string(field), std::string(timeExpectation));
}

void span(double start, double end, std::string_view startField, std::string_view endField,
          std::string_view spanField) {
    time(start, startField);
    time(end, endField);
    // Equal ends pass, so a span may have no length.
    if (!(start <= end)) throw InvalidNumericValue(std::string(spanField), std::string(spanExpectation));
}

}  // namespace velmarin::NumericValidation
