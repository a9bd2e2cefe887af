/*
 * Works out once, for a given pair of lengths, which two input frames and weights make up each
 * output frame; interpolate then applies that table to a mask as a weighted sum.
 */
#include "speech/engine/WeightInterpolation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmarin::WeightInterpolation {

InterpolationCoefficients::InterpolationCoefficients(std::int64_t n, std::int64_t m) : outputCount(m) {
    if (n < 1 || m < 1) throw std::invalid_argument("interpolation lengths must be at least 1");
    const float scale = static_cast<float>(m) / static_cast<float>(n);
    for (std::int64_t i = 0; i < m; ++i) {
        // Maps the centre of output frame i to an input position. From 4 frames to 2, frame 0
        // falls at 0.5 and mixes inputs 0 and 1 equally.
        float x = (static_cast<float>(i) + 0.5f) / scale - 0.5f;
        // When stretching, the outer positions fall outside the input: 2 to 4 frames gives −0.25
        // and 1.25, clamped to 0 and 1.
        if (x > static_cast<float>(n - 1)) x = static_cast<float>(n - 1);
        if (x <= 0) x = 0;
        const auto lower = static_cast<std::int64_t>(std::floor(x));
        const auto upper = std::min(n - 1, lower + 1);
        const float fraction = x - static_cast<float>(lower);
        lowerIndices.push_back(lower);
        upperIndices.push_back(upper);
        lowerWeights.push_back(1.0f - fraction);
        upperWeights.push_back(fraction);
        maxUpperIndex = std::max(maxUpperIndex, upper);
    }
}

std::vector<float> InterpolationCoefficients::interpolate(const std::vector<float>& input) const {
    if (input.empty()) return {};
    // Guards the unchecked indexing below.
    if (static_cast<std::int64_t>(input.size()) <= maxUpperIndex)
        throw std::invalid_argument("mask shorter than the interpolation expects");
    std::vector<float> output(static_cast<std::size_t>(outputCount));
    for (std::size_t i = 0; i < output.size(); ++i)
        output[i] = input[static_cast<std::size_t>(lowerIndices[i])] * lowerWeights[i] +
                    input[static_cast<std::size_t>(upperIndices[i])] * upperWeights[i];
    return output;
}

}  // namespace velmarin::WeightInterpolation
