#pragma once

#include <cstdint>

namespace velmarin {

// Byte tests on eight bytes of text at once, for scans that skip plain text a
// word at a time. A result has the high bit of each matching byte set.

// The byte `c` in each of the word's eight bytes.
constexpr std::uint64_t eachByte(unsigned char c) { return 0x0101010101010101ull * c; }

// The bytes of `word` equal to `c`; exact for every byte, no carry crosses one.
constexpr std::uint64_t bytesEqual(std::uint64_t word, char c) {
    const std::uint64_t x = word ^ eachByte(static_cast<unsigned char>(c));
    return ~(((x & eachByte(0x7F)) + eachByte(0x7F)) | x) & eachByte(0x80);
}

}  // namespace velmarin
