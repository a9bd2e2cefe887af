#pragma once

#include <cstdint>

namespace velmarin {

// A read-only view of mono 32-bit float samples at the engine's sample rate.
// Sources are immutable and may be read from several threads at once.
class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;
    virtual std::int64_t sampleCount() const = 0;
    // Copies up to count samples from offset into destination, only what lies
    // inside the source; returns the number copied.
    virtual std::int64_t copySamples(float* destination, std::int64_t offset, std::int64_t count) const = 0;
};

}  // namespace velmarin
