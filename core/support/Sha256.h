#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmarin {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// Lower-case hex, 64 characters.
std::string sha256Hex(std::string_view bytes);

// Digest of a file's contents, read in chunks.
// Throws std::filesystem::filesystem_error when the file can't be read.
std::array<std::uint8_t, 32> sha256File(const std::filesystem::path& path);

// Lower-case hex of a file's contents, read in chunks.
// Throws std::filesystem::filesystem_error when the file can't be read.
std::string sha256FileHex(const std::filesystem::path& path);

// Lower-case hex of any byte sequence.
std::string hexString(const std::uint8_t* bytes, std::size_t count);

}  // namespace velmarin
