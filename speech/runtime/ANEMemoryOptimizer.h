#pragma once

#include "speech/models/Repo.h"
#include "speech/runtime/Tensor.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmarin {

namespace ANEMemoryUtils {
inline constexpr std::size_t aneAlignment = 64;  // bytes
inline constexpr std::int64_t aneTileSize = 16;  // elements

// Last stride 1; the next-to-last the last dimension rounded up to a
// multiple of 16; each further one the stride to its right times the
// dimension to its right.
std::vector<std::int64_t> calculateOptimalStrides(const std::vector<std::int64_t>& shape);

// Zero-filled, 64-byte aligned, laid out by calculateOptimalStrides. Throws
// DiarizerError::memoryAllocationFailed.
Tensor createAlignedArray(const std::vector<std::int64_t>& shape, ElementType type);
}  // namespace ANEMemoryUtils

// Model input arrays kept by key so that repeated predictions reuse them.
// Thread-safe; the arrays themselves carry no lock, so concurrent users take
// their own keys.
class ANEMemoryOptimizer {
public:
    Tensor createAlignedArray(const std::vector<std::int64_t>& shape, ElementType type) const {
        return ANEMemoryUtils::createAlignedArray(shape, type);
    }
    // The array held under `key` when its shape and type match (with what its
    // last user wrote), else a new zero-filled one that replaces it. A failed
    // allocation leaves the pool as it was.
    Tensor getPooledBuffer(const std::string& key, const std::vector<std::int64_t>& shape, ElementType type);

private:
    std::mutex bufferLock_;
    std::map<std::string, Tensor> bufferPool_;
};

// Named model inputs handed over without copying.
class ZeroCopyDiarizerFeatureProvider {
public:
    explicit ZeroCopyDiarizerFeatureProvider(std::map<std::string, Tensor> features) : features_(std::move(features)) {}
    std::vector<std::string> featureNames() const;
    // None for a name not held.
    std::optional<Tensor> featureValue(const std::string& name) const;

private:
    std::map<std::string, Tensor> features_;
};

namespace MLModelConfigurationUtils {
// "Sonquill/Models" in the application-support folder, then the repository's
// folder name when one is given. Creates nothing.
std::filesystem::path defaultModelsDirectory(const std::optional<Repo>& repo = std::nullopt);
}  // namespace MLModelConfigurationUtils

}  // namespace velmarin
