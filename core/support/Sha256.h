#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace velmarin {

// SHA-256 over pieces fed in order, for data that never sits in memory whole.
class Sha256Hasher {
public:
    Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    void update(const void* data, std::size_t count);
    // The digest of everything fed; the hasher is used up.
    std::array<std::uint8_t, 32> finish();
    std::string finishHex();

private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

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
