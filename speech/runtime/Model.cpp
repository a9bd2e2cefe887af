/*
 * Turns a model file into a running model and holds the steps the model classes share. loadModel
 * reads the file, checks its tensor values and hands the parsed file to the constructor of the
 * class whose architecture name matches. At prediction time requireInput vets one named input for
 * a model's predict, while predictBatch spreads whole predictions over the runtime's threads.
 */
#include "speech/runtime/Model.h"

#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/FbankModel.h"
#include "speech/runtime/Finite.h"
#include "speech/runtime/GgufFile.h"
#include "speech/runtime/PldaRhoModel.h"
#include "speech/runtime/SegmentationModel.h"

namespace velmarin {

std::vector<FeatureMap> Model::predictBatch(const std::vector<ZeroCopyDiarizerFeatureProvider>& inputs) const {
    // Sized before the threads start, so an item writes its own element without a lock and the
    // vector does not grow under the other threads.
    std::vector<FeatureMap> results(inputs.size());
    RuntimeThreads::parallelFor(static_cast<std::int64_t>(inputs.size()), [&](std::int64_t i) {
        results[static_cast<std::size_t>(i)] = predict(inputs[static_cast<std::size_t>(i)]);
    });
    return results;
}

Tensor Model::requireInput(const ZeroCopyDiarizerFeatureProvider& inputs, const std::string& name, std::size_t rank) {
    auto value = inputs.featureValue(name);
    if (!value || value->empty()) throw ModelPredictionError("missing input " + name);
    if (value->shape().size() != rank)
        throw ModelPredictionError("input " + name + " must have " + std::to_string(rank) + " dimensions");
    // Only int32 is refused here; another element type passes, and a caller such as
    // PldaRhoModel::predict turns the values into floats with toFloats.
    if (value->type() == ElementType::int32) throw ModelPredictionError("input " + name + " must hold floats");
    return *value;
}

std::shared_ptr<const Model> loadModel(const std::filesystem::path& path) {
    const GgufFile file = GgufFile::read(path);
    // Damaged data the header can't show: one such weight turns every output
    // into NaN, read downstream as silence or as one speaker.
    for (const auto& [name, tensor] : file.tensors())
        if (!allFinite(tensor.values))
            throw ModelLoadError(ModelLoadError::Kind::nonFiniteWeight, path,
                                 "tensor " + name + " holds a value that is not a finite number");
    // The name picks the class: "plda_rho" builds a PldaRhoModel, whose constructor then reads its
    // own sizes and weights from the same parsed file.
    const std::string architecture = file.architecture();
    if (architecture == FbankModel::architectureName) return std::make_shared<FbankModel>(file);
    if (architecture == SegmentationModel::architectureName) return std::make_shared<SegmentationModel>(file);
    if (architecture == EmbeddingModel::architectureName) return std::make_shared<EmbeddingModel>(file);
    if (architecture == PldaRhoModel::architectureName) return std::make_shared<PldaRhoModel>(file);
    throw ModelLoadError(ModelLoadError::Kind::unknownArchitecture, path,
                         architecture.empty() ? "no architecture named" : "unknown architecture " + architecture);
}

}  // namespace velmarin
