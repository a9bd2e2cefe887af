#pragma once

#include "audio/AudioSampleSource.h"

#include <span>

namespace velmarin {

// Samples owned by the caller, read in place: an hour of audio is not copied
// again. The caller keeps them alive and unchanged while the source is used.
class SampleViewSource final : public AudioSampleSource {
public:
    explicit SampleViewSource(std::span<const float> samples) : samples_(samples) {}
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
    // A negative offset counts as 0; nothing past the end is touched.
    std::int64_t copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;

private:
    std::span<const float> samples_;
};

}  // namespace velmarin
