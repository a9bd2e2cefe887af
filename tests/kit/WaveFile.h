#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace velmarin::testkit {

// Writes a mono 16-bit PCM WAV file of `count` samples at `rate` per second.
// `sample(i)` gives sample i from -1 to 1; values beyond are clipped.
void writeWave(const std::filesystem::path& file, std::uint32_t count,
               const std::function<double(std::uint32_t)>& sample, std::uint32_t rate = 16000);

}  // namespace velmarin::testkit
