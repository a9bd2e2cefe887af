/*
 * Turns raw progress values into bounded fractions and percentages, and gives steps their default
 * decoder and cancellation check.
 */
#include "pipeline/StepProgress.h"

#include <cmath>

#include "support/CancellationError.h"

namespace velmarin::StepProgress {

double clamped(double fraction) {
    // Infinity also gives 0, not 1, and NaN never reaches the integer conversion in percent().
    if (!std::isfinite(fraction)) return 0;
    return std::min(std::max(fraction, 0.0), 1.0);
}

std::string percent(double fraction) {
    // Truncation means 0.999 shows as 99%.
    return std::to_string(static_cast<int>(std::trunc(100 * clamped(fraction)))) + "%";
}

DecodedAudio decodeWholeFile(const std::filesystem::path& file, const AudioDecodeProgress& progress,
                             std::stop_token stop) {
    return AudioDecoder::decode(file, std::nullopt, progress, std::move(stop));
}

void checkCancellation(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

}  // namespace velmarin::StepProgress
