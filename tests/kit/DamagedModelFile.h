#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "speech/runtime/GgufFile.h"

namespace velmarin::testkit {

// Overwrites every tensor's data in a model file, four bytes at a time, with
// what `next` gives, and leaves the header as it is: damage that every check
// of the header and of the values' finiteness lets through.
inline void overwriteTensorData(const std::filesystem::path& file, const std::function<float()>& next) {
    const auto header = GgufFile::readHeader(file);
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(header.dataStart));
    for (std::uint64_t at = header.dataStart; at + 4 <= header.requiredBytes; at += 4) {
        const float value = next();
        out.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
}

inline void overwriteTensorData(const std::filesystem::path& file, float value) {
    overwriteTensorData(file, [value] { return value; });
}

// Random bytes that happen to hold no NaN or infinity: a float with every bit
// pattern but an all-ones exponent (F16 tensors read them as finite halves too).
inline std::function<float()> randomFiniteBytes(std::uint32_t seed) {
    return [state = seed]() mutable {
        for (;;) {
            state = state * 1664525u + 1013904223u;
            std::uint32_t bits = state;
            // Neither half an F16 infinity or NaN, nor the whole an F32 one.
            if ((bits & 0x7c00u) == 0x7c00u || (bits & 0x7c000000u) == 0x7c000000u) continue;
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    };
}

}  // namespace velmarin::testkit
