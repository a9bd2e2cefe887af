#pragma once

#include "speech/runtime/ANEMemoryOptimizer.h"
#include "speech/runtime/RuntimeThreads.h"
#include "speech/runtime/Tensor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmarin {

// What a model declares about one array input or output.
struct MultiArrayConstraint {
    std::vector<std::int64_t> shape;  // the default shape
    ElementType dataType = ElementType::float32;
    std::vector<std::vector<std::int64_t>> enumeratedShapes;
    std::vector<std::pair<std::int64_t, std::int64_t>> sizeRanges;  // per dimension, inclusive
};

struct FeatureDescription {
    std::string name;
    bool isMultiArray = true;
    std::optional<MultiArrayConstraint> constraint;
};

using FeatureMap = std::map<std::string, Tensor>;

// A missing or misshapen input. Not retryable.
class ModelPredictionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A loaded model. Immutable once loaded: predict may run from any number of
// threads at once, each prediction with its own scratch memory.
class Model {
public:
    virtual ~Model() = default;

    virtual std::string architecture() const = 0;
    virtual std::vector<FeatureDescription> inputDescriptions() const = 0;
    virtual std::vector<FeatureDescription> outputDescriptions() const = 0;
    virtual std::int64_t parameterCount() const = 0;

    // Throws ModelPredictionError.
    virtual FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& inputs) const = 0;
    // One result per input, in input order; items run on all cores.
    virtual std::vector<FeatureMap> predictBatch(const std::vector<ZeroCopyDiarizerFeatureProvider>& inputs) const;

protected:
    // The named float input with its rank checked; throws ModelPredictionError.
    static Tensor requireInput(const ZeroCopyDiarizerFeatureProvider& inputs, const std::string& name,
                               std::size_t rank);
};

// Reads a model file and builds the architecture it names; every tensor
// value must be finite. Throws ModelLoadError.
std::shared_ptr<const Model> loadModel(const std::filesystem::path& path);

}  // namespace velmarin
