#include "FuzzInput.h"

#include "speech/runtime/NpzArchive.h"

#include <cstddef>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small limits: the fuzzer looks for crashes, not for the cost of large files.
    velmarin::CheckpointLimits limits;
    limits.fileBytes = 1 << 20;
    limits.entries = 64;
    limits.entryBytes = 1 << 20;
    limits.tensorElements = 1 << 16;
    limits.totalElements = 1 << 18;
    const std::span bytes(reinterpret_cast<const std::byte*>(data), size);
    // The same bytes as one array and as an archive: the array header is
    // hard to reach through the archive's checksums.
    try {
        velmarin::parseNpy(bytes, "fuzz.npy", limits);
    } catch (const velmarin::CheckpointError&) {}
    try {
        velmarin::NpzArchive::parse(bytes, "fuzz.npz", limits);
    } catch (const velmarin::CheckpointError&) {}
    return 0;
}
