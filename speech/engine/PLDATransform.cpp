/*
 * Feeds speaker embeddings to the rho model in bounded batches and turns its flat float output
 * back into one row of doubles per input row. The public transform() checks row lengths, runs a
 * warm-up, then cuts the rows into batches for transformBatch(). Warm-up and batches both reach
 * the model through predictObserved(), so the observer sees each prediction. score() stands apart
 * and compares two finished rows.
 */
#include "speech/engine/PLDATransform.h"

#include "speech/engine/OfflineDiarizationError.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"

#include <cmath>
#include <cstring>

namespace velmarin {

PLDATransform::PLDATransform(std::shared_ptr<const Model> pldaRhoModel, std::vector<double> psi)
    : model_(std::move(pldaRhoModel)), psi_(std::move(psi)), memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {}

// The observer runs on the calling thread before the model. If it throws, that prediction is not
// made.
FeatureMap PLDATransform::predictObserved(const ZeroCopyDiarizerFeatureProvider& inputs, std::int64_t rows) const {
    if (observer_) observer_(rows);
    return model_->predict(inputs);
}

void PLDATransform::performWarmup() const {
    const Tensor buffer = memoryOptimizer_->getPooledBuffer(
        "offline_plda_warmup_embedding_" + std::to_string(embeddingDimension), {1, embeddingDimension},
        ElementType::float32);
    // A pooled buffer may still hold earlier contents, so it is cleared before use.
    buffer.zero();
    predictObserved(ZeroCopyDiarizerFeatureProvider({{"embeddings", buffer}}), 1);
}

std::vector<std::vector<double>> PLDATransform::transform(const std::vector<std::vector<float>>& rows,
                                                          std::stop_token stop) const {
    if (rows.empty()) return {};
    // All rows are checked before the first prediction, because transformBatch() copies a fixed
    // 256 floats from each row without looking at its size.
    for (const auto& row : rows)
        if (row.size() != embeddingDimension)
            throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                                "-dim embeddings, got " + std::to_string(row.size()));
    // Warm-up is best effort: a failure is logged and the real batches still run, so a lasting
    // model error surfaces from them.
    try {
        performWarmup();
    } catch (...) {
        logger_.debug("PLDA warmup skipped due to error: " + errorText(std::current_exception(), "unknown error"));
    }
    std::vector<std::vector<double>> result;
    result.reserve(rows.size());
    // 40 rows become batches of 32 and 8, and the observer sees 1, 32, 8. A stop request takes
    // effect between batches; a running prediction is not interrupted.
    for (std::size_t start = 0; start < rows.size(); start += maxBatchSize) {
        if (stop.stop_requested()) throw CancellationError();
        auto batch = transformBatch(rows, start, std::min<std::size_t>(maxBatchSize, rows.size() - start));
        for (auto& row : batch) result.push_back(std::move(row));
    }
    return result;
}

// Each call pays for its own warm-up, so many rows are cheaper through the overload that takes
// them together.
std::vector<double> PLDATransform::transform(const std::vector<float>& row, std::stop_token stop) const {
    if (row.size() != embeddingDimension)
        throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                            "-dim embedding, got " + std::to_string(row.size()));
    auto result = transform(std::vector<std::vector<float>>{row}, stop);
    return result.empty() ? std::vector<double>{} : std::move(result.front());
}

// The caller must keep start + count within rows and every row 256 long; only the batch size is
// checked here.
std::vector<std::vector<double>> PLDATransform::transformBatch(const std::vector<std::vector<float>>& rows,
                                                               std::size_t start, std::size_t count) const {
    if (count == 0) return {};
    if (count > maxBatchSize)
        throw OfflineDiarizationError::invalidBatchSize(
            "PldaRho batch size must be <= " + std::to_string(maxBatchSize) + ", got " + std::to_string(count));
    const auto n = static_cast<std::int64_t>(count);
    const Tensor input = ANEMemoryUtils::createAlignedArray({n, embeddingDimension}, ElementType::float32);
    // Each row is placed by the tensor's own stride, which need not equal 256.
    for (std::int64_t i = 0; i < n; ++i)
        std::memcpy(input.floats() + i * input.strides()[0], rows[start + static_cast<std::size_t>(i)].data(),
                    embeddingDimension * sizeof(float));
    const FeatureMap output = predictObserved(ZeroCopyDiarizerFeatureProvider({{"embeddings", input}}), n);
    const auto rho = output.find("rho");
    // The size check keeps the slicing below in range: 8 rows need at least 1024 values, and row 1
    // takes values 128 to 255.
    if (rho == output.end() || rho->second.empty() || rho->second.type() != ElementType::float32 ||
        rho->second.elementCount() < n * rhoDimension)
        throw OfflineDiarizationError::processingFailed("PldaRho model did not produce rho output");
    const std::vector<float> values = rho->second.toFloats();
    std::vector<std::vector<double>> result(count);
    for (std::int64_t i = 0; i < n; ++i)
        result[static_cast<std::size_t>(i)].assign(values.begin() + i * rhoDimension,
                                                   values.begin() + (i + 1) * rhoDimension);
    return result;
}

double PLDATransform::score(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != rhoDimension || b.size() != a.size()) return 0;
    double dot = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    const double denominator = std::sqrt(aa) * std::sqrt(bb);
    // A zero row, or a NaN in the denominator, fails this test and gives 0 instead of a division.
    return denominator > 0 ? dot / denominator : 0;
}

}  // namespace velmarin
