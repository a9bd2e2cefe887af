#pragma once

#include "speech/runtime/CheckpointError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

struct zip;

namespace velmarin {

// The whole file in memory, refused when larger than limits.fileBytes.
// Throws CheckpointError (unreadable, tooLarge).
std::vector<std::byte> readWeightsFile(const std::filesystem::path& path, const CheckpointLimits& limits);

// A zip archive in memory, read through libzip with its consistency checks.
// The directory is checked on opening: at most limits.entries entries, no two of
// one name. Reading an entry verifies its checksum and its declared size.
class WeightsZip {
public:
    struct Entry {
        std::uint64_t index = 0;
        std::string name;
        std::uint64_t size = 0;  // bytes, expanded, as the directory declares
    };

    // Throws CheckpointError (damagedArchive, tooLarge, duplicateEntry).
    WeightsZip(std::span<const std::byte> bytes, const std::filesystem::path& path, const CheckpointLimits& limits);
    ~WeightsZip();
    WeightsZip(const WeightsZip&) = delete;
    WeightsZip& operator=(const WeightsZip&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    // Null when absent.
    const Entry* find(const std::string& name) const;
    // Throws CheckpointError (tooLarge beyond limits.entryBytes, corruptEntry).
    std::vector<std::byte> read(const Entry& entry) const;

    [[noreturn]] void fail(CheckpointError::Kind kind, const std::string& detail) const;

private:
    std::filesystem::path path_;
    CheckpointLimits limits_;
    zip* archive_ = nullptr;
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t> byName_;
};

// Calls visit(sourceIndex) for every element of a strided view, in row-major
// order of `shape`. The caller has checked that every index lies in its source.
template <class Visit>
void forEachStrided(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides,
                    std::int64_t offset, Visit&& visit) {
    for (auto extent : shape)
        if (extent == 0) return;
    const std::size_t rank = shape.size();
    std::vector<std::int64_t> at(rank, 0);
    std::int64_t source = offset;
    for (;;) {
        visit(source);
        std::size_t axis = rank;
        for (;;) {
            if (axis == 0) return;
            --axis;
            if (++at[axis] < shape[axis]) {
                source += strides[axis];
                break;
            }
            source -= (shape[axis] - 1) * strides[axis];
            at[axis] = 0;
        }
    }
}

}  // namespace velmarin
