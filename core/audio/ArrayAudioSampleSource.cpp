/*
 * Copies samples out of the shared array through a temporary SampleViewSource, which handles the
 * bounds.
 */
#include "audio/ArrayAudioSampleSource.h"

#include "audio/SampleViewSource.h"

namespace velmarin {

std::int64_t ArrayAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const {
    return SampleViewSource(*samples_).copySamples(destination, offset, count);
}

}  // namespace velmarin
