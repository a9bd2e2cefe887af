#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "audio/AudioDecoder.h"

namespace velmarin {

// A step's progress: a fraction from 0 to 1 or none, and a detail text or none.
// Called from whatever thread the services report on.
using StepReport = std::function<void(std::optional<double> fraction, std::optional<std::string> detail)>;

// How a step decodes its audio file; the real decoder unless a test swaps it.
using AudioDecoding =
    std::function<DecodedAudio(const std::filesystem::path&, const AudioDecodeProgress&, std::stop_token)>;

namespace StepProgress {

// The whole-number percentage of a service's progress (truncated), followed by
// "%". A value that is not finite shows as 0, and values are held to 0...1.
std::string percent(double fraction);
// The same value held to 0...1, 0 when not finite, for computing fractions.
double clamped(double fraction);

// The decoder every step uses by default.
DecodedAudio decodeWholeFile(const std::filesystem::path& file, const AudioDecodeProgress& progress,
                             std::stop_token stop);

// Throws CancellationError when `stop` is stopped.
void checkCancellation(const std::stop_token& stop);

}  // namespace StepProgress

}  // namespace velmarin
