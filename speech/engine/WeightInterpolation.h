#pragma once

#include <cstdint>
#include <vector>

namespace velmarin::WeightInterpolation {

// Linear resampling of a speaker mask from n to m frames with half-sample
// alignment and clamped ends, in single precision.
struct InterpolationCoefficients {
    // Both lengths at least 1 (std::invalid_argument otherwise).
    InterpolationCoefficients(std::int64_t inputLength, std::int64_t outputLength);

    // Empty in, empty out; otherwise the input must be longer than
    // maxUpperIndex (std::invalid_argument otherwise).
    std::vector<float> interpolate(const std::vector<float>& input) const;

    std::vector<std::int64_t> lowerIndices;
    std::vector<std::int64_t> upperIndices;
    std::vector<float> lowerWeights;
    std::vector<float> upperWeights;
    std::int64_t maxUpperIndex = 0;
    std::int64_t outputCount = 0;
};

}  // namespace velmarin::WeightInterpolation
