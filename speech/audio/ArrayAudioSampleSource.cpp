/*
 * Copies samples through a temporary SampleViewSource over the stored array, so that class's
 * handling of offset and count applies.
 */
#include "speech/audio/ArrayAudioSampleSource.h"

#include "speech/audio/SampleViewSource.h"

namespace velmarin {

std::int64_t ArrayAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const {
    return SampleViewSource(*samples_).copySamples(destination, offset, count);
}

}  // namespace velmarin
