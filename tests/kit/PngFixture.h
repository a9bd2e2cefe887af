#pragma once

#include <cstdint>
#include <string>

namespace velmarin::testkit {

// A PNG of one grey, 8-bit, no alpha, written row by row: a picture of many
// pixels costs one row of memory to make and a few hundred bytes per
// thousand rows to store. `interlaced` writes the seven passes of Adam7.
std::string greyPng(int width, int height, std::uint8_t grey = 0x80, bool interlaced = false);

// The same for pixels of a pattern: pixel (x, y) has grey (x * 7 + y * 13) % 256.
std::string patternPng(int width, int height, bool interlaced);

}  // namespace velmarin::testkit
