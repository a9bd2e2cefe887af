#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process for targets whose reader takes a file; in memory
// where the system offers it, so that a busy disk is not taken for a hang.
inline const std::filesystem::path& scratch() {
    static const TemporaryFolder folder("velmarin-fuzz-", std::filesystem::is_directory("/dev/shm")
                                                              ? std::filesystem::path("/dev/shm")
                                                              : std::filesystem::temp_directory_path());
    return folder.path();
}

// The bytes as the file `name` in the scratch folder (no sync: it is thrown away).
inline std::filesystem::path file(std::string_view name, const std::uint8_t* data, std::size_t size) {
    const auto path = scratch() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// Runs a record reader over the bytes when they are JSON. Readers may refuse
// a record with any exception; crashes, leaks and undefined behaviour are what
// the fuzzer looks for.
template <class Read>
void jsonRecord(const std::uint8_t* data, std::size_t size, Read&& read) {
    const auto json = nlohmann::json::parse(text(data, size), nullptr, false);
    if (json.is_discarded()) return;
    try {
        read(json);
    } catch (const std::exception&) {}
}

}  // namespace velmarin::fuzz
