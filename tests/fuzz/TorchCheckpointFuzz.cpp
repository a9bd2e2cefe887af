#include "FuzzInput.h"

#include "../speech/WeightsFileBytes.h"
#include "speech/runtime/TorchCheckpoint.h"

// Small limits: the fuzzer looks for crashes, not for the cost of large files.
static velmarin::CheckpointLimits fuzzLimits() {
    velmarin::CheckpointLimits limits;
    limits.fileBytes = 1 << 20;
    limits.entries = 64;
    limits.entryBytes = 1 << 20;
    limits.tensorElements = 1 << 16;
    limits.totalElements = 1 << 18;
    limits.pickleBytes = 1 << 16;
    limits.stackItems = 1 << 12;
    limits.memoEntries = 1 << 12;
    return limits;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A zip is read as it is; anything else is taken for the pickle of an
    // archive holding four 256-byte storages, so that the fuzzer reaches the
    // pickle reader without having to forge checksums.
    std::string bytes(velmarin::fuzz::text(data, size));
    if (bytes.rfind("PK", 0) != 0) {
        std::string storage(256, '\0');
        for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<char>(i * 37);
        bytes = velmarin::testing::checkpointZip(
            bytes, {{"0", storage}, {"1", storage}, {"2", storage}, {"3", storage}}, "archive");
    }
    try {
        velmarin::TorchCheckpoint::parse(velmarin::testing::bytesOf(bytes), "fuzz.bin", fuzzLimits());
    } catch (const velmarin::CheckpointError&) {}
    return 0;
}
