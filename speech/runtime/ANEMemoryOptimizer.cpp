/*
 * Lays out and pools the arrays used as model input, looks up named inputs and builds the default
 * models path. Strides follow from the shape, and the pool allocates through the same aligned
 * layout only when it holds no matching array.
 */
#include "speech/runtime/ANEMemoryOptimizer.h"

#include "library/AppPaths.h"

namespace velmarin {

std::vector<std::int64_t> ANEMemoryUtils::calculateOptimalStrides(const std::vector<std::int64_t>& shape) {
    std::vector<std::int64_t> strides(shape.size());
    if (shape.empty()) return strides;
    strides.back() = 1;
    if (shape.size() >= 2) {
        const std::int64_t last = std::max<std::int64_t>(shape.back(), 0);
        // Shape {2, 3, 20} gives strides {96, 32, 1}: 20 is rounded up to 32, and 32 * 3 is 96.
        // The loop below starts at the third dimension from the end and does not run for two.
        strides[shape.size() - 2] = (last + aneTileSize - 1) / aneTileSize * aneTileSize;
        for (std::size_t i = shape.size() - 2; i-- > 0;)
            strides[i] = strides[i + 1] * std::max<std::int64_t>(shape[i + 1], 0);
    }
    return strides;
}

Tensor ANEMemoryUtils::createAlignedArray(const std::vector<std::int64_t>& shape, ElementType type) {
    // Checked before the strides are computed, so rounding up the last dimension cannot overflow.
    for (auto dimension : shape)
        if (dimension < 0 || dimension > (std::int64_t{1} << 40)) throw DiarizerError::memoryAllocationFailed();
    return Tensor::make(shape, type, calculateOptimalStrides(shape));
}

Tensor ANEMemoryOptimizer::getPooledBuffer(const std::string& key, const std::vector<std::int64_t>& shape,
                                           ElementType type) {
    // Held during the allocation too, so two callers asking for one new key do not both create an
    // array.
    std::lock_guard lock(bufferLock_);
    auto found = bufferPool_.find(key);
    if (found != bufferPool_.end() && found->second.shape() == shape && found->second.type() == type)
        return found->second;
    Tensor fresh = createAlignedArray(shape, type);
    bufferPool_[key] = fresh;
    return fresh;
}

std::vector<std::string> ZeroCopyDiarizerFeatureProvider::featureNames() const {
    std::vector<std::string> names;
    // Names come out in the map's sorted order.
    for (const auto& [name, value] : features_) names.push_back(name);
    return names;
}

std::optional<Tensor> ZeroCopyDiarizerFeatureProvider::featureValue(const std::string& name) const {
    auto found = features_.find(name);
    if (found == features_.end()) return std::nullopt;
    return found->second;
}

std::filesystem::path MLModelConfigurationUtils::defaultModelsDirectory(const std::optional<Repo>& repo) {
    auto folder = AppPaths::applicationSupport() / "Sonquill" / "Models";
    if (repo) folder /= repo->folderName();
    return folder;
}

}  // namespace velmarin
