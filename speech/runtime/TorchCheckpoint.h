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

// The element type of a tensor's storage in the checkpoint.
enum class StorageType { float32, float16, bfloat16, float64, int64, int32 };

// "FloatStorage", "HalfStorage", ... as the checkpoint names them.
std::string storageTypeName(StorageType type);

struct CheckpointTensor {
    std::vector<std::int64_t> shape;  // outermost first; empty for a scalar
    StorageType storedType = StorageType::float32;
    // Contiguous, row-major, converted to float32 whatever the storage type:
    // integer tensors (batch norm's num_batches_tracked) are widened too, exact up to 2^24.
    std::vector<float> values;
};

// A PyTorch zip checkpoint (torch.save). The pickle inside is read by a
// restricted interpreter that executes nothing: it understands tensors
// (torch._utils._rebuild_tensor_v2 over a persistent storage) and
// collections.OrderedDict, and keeps every other class, call or object state
// as an opaque value. Strided views and shared storages come out as
// independent contiguous tensors. Every malformed input throws
// CheckpointError. Any thread may call; nothing is shared.
class TorchCheckpoint {
public:
    // Throws CheckpointError.
    static TorchCheckpoint read(const std::filesystem::path& path, const CheckpointLimits& limits = {});
    static TorchCheckpoint parse(std::span<const std::byte> bytes, const std::filesystem::path& nameForMessages,
                                 const CheckpointLimits& limits = {});

    const std::filesystem::path& path() const { return path_; }
    // The tensors of the checkpoint's "state_dict" entry, or of the top
    // dictionary itself when it has none, by name; entries that are not
    // tensors are left out.
    const std::map<std::string, CheckpointTensor>& tensors() const { return tensors_; }

private:
    std::filesystem::path path_;
    std::map<std::string, CheckpointTensor> tensors_;
};

}  // namespace velmarin
