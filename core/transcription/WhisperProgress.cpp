#include "transcription/WhisperProgress.h"

#include <algorithm>

namespace velmarin {

WhisperProgress::WhisperProgress(std::int64_t frames) : frames_(frames) {}

std::optional<double> WhisperProgress::windowStarted(int percent) {
    // The library's percentage is rounded down, so this is the earliest the
    // window can start; the library counts past 100 when its last window
    // overruns the audio.
    const double start = std::clamp(percent, 0, 100) / 100.0;
    windowStart_ = start;
    return raisedTo(start);
}

std::optional<double> WhisperProgress::reached(std::int64_t offset) {
    if (!windowStart_ || frames_ <= 0 || offset <= 0) return std::nullopt;
    const double position = *windowStart_ + static_cast<double>(offset) / static_cast<double>(frames_);
    return raisedTo(std::min(position, ceiling));
}

std::optional<double> WhisperProgress::raisedTo(double fraction) {
    if (reported_ && fraction <= *reported_) return std::nullopt;
    reported_ = fraction;
    return fraction;
}

}  // namespace velmarin
