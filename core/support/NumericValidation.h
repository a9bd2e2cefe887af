#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Range checks of numbers read back from records. Every check is inclusive at
// both bounds, NaN never passes, and a failure throws InvalidNumericValue.
namespace NumericValidation {

inline constexpr std::size_t maximumEmbeddingComponents = 4096;
inline constexpr std::string_view timeExpectation = "a time from 0 to 7 days";
inline constexpr std::string_view spanExpectation = "an end at or after its start";

// 0 <= value <= maximum; expects "a count from 0 to <maximum>".
void count(std::int64_t value, std::string_view field, std::int64_t maximum);

// finite and lower <= value <= upper; expects "a number from <lower> to <upper>".
void fraction(double value, std::string_view field, double lower, double upper);

// At most 4096 finite components of absolute value up to 1.01.
void embedding(const std::vector<float>& components);

// A media time (seconds, 0 to 7 days).
void time(double seconds, std::string_view field);

// Both ends are times and start <= end, tested in that order.
void span(double start, double end, std::string_view startField, std::string_view endField, std::string_view spanField);

// Shortest text that reads back as the same double, always with a fraction ("0.0", "-1.0", "1.01").
std::string expectationNumber(double value);

}  // namespace NumericValidation
}  // namespace velmarin
