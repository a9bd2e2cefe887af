/*
 * Projects rows of embeddings to "rho" through two rounds of centring and scaling and two matrix
 * products. tensorShapes is the single list of weights: the constructor loads by it, and predict
 * looks tensors up under the same names, so a renamed tensor must change in both places. predict
 * writes only to buffers of its own and reads the weights through at(), which lets calls run side
 * by side.
 */
#include "speech/runtime/PldaRhoModel.h"

#include "speech/runtime/Layers.h"

#include <cmath>

namespace velmarin {
namespace {

// Scales a row to the length sqrt(size), not 1: {3, 4} has norm 5 and factor sqrt(2) / 5, about
// 0.283, which gives about {0.849, 1.131}. The floor of 1e-12 avoids a division by zero, so a row
// of zeros stays zero.
void lengthNormalise(float* row, std::int64_t size) {
    double norm = 0;
    for (std::int64_t i = 0; i < size; ++i) norm += static_cast<double>(row[i]) * row[i];
    const double factor = std::sqrt(static_cast<double>(size)) / std::max(std::sqrt(norm), 1e-12);
    for (std::int64_t i = 0; i < size; ++i) row[i] = static_cast<float>(row[i] * factor);
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::int64_t>>> PldaRhoModel::tensorShapes(const Parameters& p) {
    return {
        {"mean1", {p.inputDimension}},
        {"lda", {p.ldaDimension, p.inputDimension}},
        {"mean2", {p.ldaDimension}},
        {"plda.mean", {p.ldaDimension}},
        {"plda.transform", {p.outputDimension, p.ldaDimension}},
    };
}

void PldaRhoModel::describe(GgufWriter& writer, const Parameters& p) {
    writer.set("general.architecture", std::string(architectureName));
    writer.set("plda_rho.input_dimension", p.inputDimension);
    writer.set("plda_rho.output_dimension", p.outputDimension);
    writer.set("plda_rho.lda_dimension", p.ldaDimension);
}

PldaRhoModel::PldaRhoModel(const GgufFile& file) {
    parameters_.inputDimension = file.integer("plda_rho.input_dimension", 1, 8192);
    parameters_.outputDimension = file.integer("plda_rho.output_dimension", 1, 8192);
    // Read after the output size, which is its lower bound: with an output of 128, a value of 127
    // is out of range.
    parameters_.ldaDimension = file.integer("plda_rho.lda_dimension", parameters_.outputDimension, 8192,
                                            parameters_.outputDimension);
    for (const auto& [name, shape] : tensorShapes(parameters_)) {
        weights_[name] = file.weights(name, shape);
        parameterCount_ += static_cast<std::int64_t>(weights_[name].size());
    }
}

std::vector<FeatureDescription> PldaRhoModel::inputDescriptions() const {
    const auto d = parameters_.inputDimension;
    // The first dimension is declared as 1 to 32 rows; predict itself checks the column count and
    // takes the row count from the input.
    return {{"embeddings", true, MultiArrayConstraint{{1, d}, ElementType::float32, {}, {{1, 32}, {d, d}}}}};
}

std::vector<FeatureDescription> PldaRhoModel::outputDescriptions() const {
    return {{"rho", true, MultiArrayConstraint{{1, parameters_.outputDimension}, ElementType::float32, {}, {}}}};
}

FeatureMap PldaRhoModel::predict(const ZeroCopyDiarizerFeatureProvider& inputs) const {
    const auto in = parameters_.inputDimension;
    const auto out = parameters_.outputDimension;
    const Tensor embeddings = requireInput(inputs, "embeddings", 2);
    if (embeddings.shape()[1] != in)
        throw ModelPredictionError("input embeddings must have " + std::to_string(in) + " columns");
    const std::int64_t rows = embeddings.shape()[0];
    // A vector of this call's own, since the centring and scaling below overwrite it in place.
    std::vector<float> x = embeddings.toFloats();
    const auto& mean1 = weights_.at("mean1");
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t i = 0; i < in; ++i)
            x[static_cast<std::size_t>(r * in + i)] -= mean1[static_cast<std::size_t>(i)];
        lengthNormalise(&x[static_cast<std::size_t>(r * in)], in);
    }
    const auto lda = parameters_.ldaDimension;
    std::vector<float> projected(static_cast<std::size_t>(rows * lda));
    // The empty argument is the bias: neither matrix product in this model has one.
    Layers::linear(x.data(), rows, in, weights_.at("lda"), {}, lda, projected.data());
    const auto& mean2 = weights_.at("mean2");
    const auto& pldaMean = weights_.at("plda.mean");
    for (std::int64_t r = 0; r < rows; ++r) {
        float* row = &projected[static_cast<std::size_t>(r * lda)];
        // mean2 goes before the scaling and plda.mean after it. As the scale differs from row to
        // row, the two subtractions cannot be merged or swapped.
        for (std::int64_t i = 0; i < lda; ++i) row[i] -= mean2[static_cast<std::size_t>(i)];
        lengthNormalise(row, lda);
        for (std::int64_t i = 0; i < lda; ++i) row[i] -= pldaMean[static_cast<std::size_t>(i)];
    }
    Tensor rho = Tensor::make({rows, out}, ElementType::float32);
    Layers::linear(projected.data(), rows, lda, weights_.at("plda.transform"), {}, out, rho.floats());
    return {{"rho", rho}};
}

}  // namespace velmarin
