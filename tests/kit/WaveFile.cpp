#include "WaveFile.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace velmarin::testkit {

void writeWave(const std::filesystem::path& file, std::uint32_t count,
               const std::function<double(std::uint32_t)>& sample, std::uint32_t rate) {
    std::ofstream out(file, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    // WAV is little-endian, as is every machine the tests run on.
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + count * 2);
    out.write("WAVEfmt ", 8);
    u32(16);        // format chunk size
    u16(1);         // PCM
    u16(1);         // mono
    u32(rate);      // samples per second
    u32(rate * 2);  // bytes per second
    u16(2);         // bytes per frame
    u16(16);        // bits per sample
    out.write("data", 4);
    u32(count * 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const double value = std::clamp(sample(i), -1.0, 1.0);
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767)));
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace velmarin::testkit
