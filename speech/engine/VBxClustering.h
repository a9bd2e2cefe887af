#pragma once

#include "speech/SpeechLog.h"
#include "speech/engine/EngineRecords.h"
#include "speech/engine/OfflineDiarizerConfig.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace velmarin {

struct SpeakerCountConstraints;

// Refines the agglomerative labels with variational-Bayes clustering of the
// PLDA features: each speaker a Gaussian with the diagonal across-class
// covariance Phi taken from the PLDA psi vector; every row an independent
// observation (no transition model).
class VBxClustering {
public:
    // psi: the PLDA psi vector; replaced by ones when its length does not
    // match the features.
    VBxClustering(OfflineDiarizerConfig config, std::vector<double> psi);
    VBxClustering(OfflineDiarizerConfig config, std::vector<double> psi, Logger logger);

    // Never throws. Labels are expected to be 0 … S − 1.
    VBxOutput refine(const std::vector<std::vector<double>>& rhoFeatures,
                     const std::vector<int>& initialClusters) const;

    struct Result {
        std::vector<double> gamma;  // T × S, row-major
        std::vector<double> pi;     // S
        std::vector<double> elbos;  // one per iteration run
    };
    // Throws OfflineDiarizationError::processingFailed when a size does not
    // fit a 32-bit integer.
    static Result runVBx(const std::vector<double>& features, std::size_t frameCount, std::size_t dimension,
                         const std::vector<double>& phi, const std::vector<double>& initialGamma,
                         std::size_t speakerCount, int maxIterations, double epsilon, double Fa, double Fb,
                         double initSmoothing);

    static std::vector<std::vector<double>> reshapeGamma(const std::vector<double>& gamma, std::size_t frameCount,
                                                         std::size_t speakerCount);

    // Checks the speaker count against the range and, when it falls outside,
    // re-clusters the training embeddings with seeded k-means into the
    // nearest allowed count. Returns the input unchanged without constraints.
    static VBxOutput applyConstraints(const VBxOutput& output,
                                      const std::vector<std::vector<double>>& trainingEmbeddings,
                                      const std::optional<SpeakerCountConstraints>& constraints);

private:
    OfflineDiarizerConfig config_;
    std::vector<double> psi_;
    Logger logger_;
};

}  // namespace velmarin
