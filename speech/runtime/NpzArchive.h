#pragma once

#include "speech/runtime/CheckpointError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace velmarin {

struct NpyArray {
    std::vector<std::int64_t> shape;  // outermost first; empty for a scalar
    bool storedAsFloat32 = false;     // "<f4"; otherwise "<f8"
    std::vector<double> values;       // row-major (a Fortran-order array is transposed)
};

// One .npy array: little-endian float32 or float64, header versions 1 to 3.
// Throws CheckpointError; `nameForMessages` names the file in its message.
NpyArray parseNpy(std::span<const std::byte> bytes, const std::filesystem::path& nameForMessages,
                  const CheckpointLimits& limits = {});

// A NumPy .npz archive: a zip of <name>.npy entries, stored or deflated, read
// with checksums. Entries not ending in ".npy" are left alone.
// Any thread may call; nothing is shared.
class NpzArchive {
public:
    // Throws CheckpointError.
    static NpzArchive read(const std::filesystem::path& path, const CheckpointLimits& limits = {});
    static NpzArchive parse(std::span<const std::byte> bytes, const std::filesystem::path& nameForMessages,
                            const CheckpointLimits& limits = {});

    const std::filesystem::path& path() const { return path_; }
    // By name, without ".npy".
    const std::map<std::string, NpyArray>& arrays() const { return arrays_; }

private:
    std::filesystem::path path_;
    std::map<std::string, NpyArray> arrays_;
};

}  // namespace velmarin
