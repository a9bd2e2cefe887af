#pragma once

#include <algorithm>
#include <cmath>

namespace velmarin {

// True when no value is NaN or infinite: one such weight or embedding value
// turns every output computed from it into NaN.
template <typename Range>
bool allFinite(const Range& values) {
    return std::all_of(std::begin(values), std::end(values), [](auto x) { return std::isfinite(x); });
}

}  // namespace velmarin
