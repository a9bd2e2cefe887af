#pragma once

#include "audio/AudioSampleSource.h"

#include <memory>
#include <vector>

namespace velmarin {

// Samples held in memory. Copies of the source share the one array.
class ArrayAudioSampleSource final : public AudioSampleSource {
public:
    explicit ArrayAudioSampleSource(std::vector<float> samples)
        : samples_(std::make_shared<const std::vector<float>>(std::move(samples))) {}

    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_->size()); }
    // A negative offset counts as 0; nothing past the end is touched.
    std::int64_t copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;

    const std::vector<float>& samples() const { return *samples_; }

private:
    std::shared_ptr<const std::vector<float>> samples_;
};

}  // namespace velmarin
