#pragma once

#include "speech/SpeechLog.h"
#include "speech/runtime/Model.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace velmarin {

// Projects 256-value speaker embeddings to 128-value PLDA rho vectors through
// the rho model, at most 32 rows per prediction. Copies share the model and
// the buffer pool; calls from several threads at once are safe.
class PLDATransform {
public:
    static constexpr int embeddingDimension = 256;
    static constexpr int rhoDimension = 128;
    static constexpr int maxBatchSize = 32;

    PLDATransform(std::shared_ptr<const Model> pldaRhoModel, std::vector<double> psi);

    const std::vector<double>& phiParameters() const { return psi_; }

    // One rho row per input row, in order. Throws OfflineDiarizationError
    // (invalidConfiguration for a row that is not 256 long, processingFailed
    // without a "rho" output), the model's errors, and CancellationError
    // before a batch once `stop` is requested.
    std::vector<std::vector<double>> transform(const std::vector<std::vector<float>>& rows,
                                               std::stop_token stop = {}) const;
    std::vector<double> transform(const std::vector<float>& row, std::stop_token stop = {}) const;

    // Cosine similarity of two 128-value rows; 0 for other lengths or a zero row.
    static double score(const std::vector<double>& a, const std::vector<double>& b);

    // At most 32 rows; throws invalidBatchSize beyond that.
    std::vector<std::vector<double>> transformBatch(const std::vector<std::vector<float>>& rows, std::size_t start,
                                                    std::size_t count) const;

    // Called before every prediction with its row count (the warm-up's 1
    // included); lets tests see how the rows were cut.
    void setPredictionObserver(std::function<void(std::int64_t rows)> observer) { observer_ = std::move(observer); }

private:
    void performWarmup() const;
    FeatureMap predictObserved(const ZeroCopyDiarizerFeatureProvider& inputs, std::int64_t rows) const;

    std::shared_ptr<const Model> model_;
    std::vector<double> psi_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    Logger logger_ = speechLogger("OfflinePLDA");
    std::function<void(std::int64_t)> observer_;
};

}  // namespace velmarin
