/*
 * Copies a clamped range out of samples held elsewhere.
 */
#include "audio/SampleViewSource.h"

#include <algorithm>
#include <cstring>

namespace velmarin {

std::int64_t SampleViewSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const {
    const std::int64_t total = sampleCount();
    offset = std::max<std::int64_t>(offset, 0);
    if (count <= 0 || offset >= total) return 0;
    // With 100 samples, offset 90 and count 20, 10 are copied; subtracting avoids overflow in
    // offset + count.
    const std::int64_t copied = std::min(count, total - offset);
    std::memcpy(destination, samples_.data() + offset, static_cast<std::size_t>(copied) * sizeof(float));
    return copied;
}

}  // namespace velmarin
