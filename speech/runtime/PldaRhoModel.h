#pragma once

#include "speech/runtime/GgufFile.h"
#include "speech/runtime/Model.h"

namespace velmarin {

// PLDA projection of speaker embeddings: centre, length-normalise, LDA,
// centre again, length-normalise, then the PLDA transform into the space
// where the across-class covariance is diagonal (its diagonal, psi, is kept
// beside the model in the parameters file). The LDA space may be wider than
// the output, which keeps the transform's leading rows. Input "embeddings"
// [n, input], output "rho" [n, output].
class PldaRhoModel final : public Model {
public:
    static constexpr const char* architectureName = "plda_rho";

    struct Parameters {
        std::int64_t inputDimension = 256;
        std::int64_t outputDimension = 128;
        std::int64_t ldaDimension = 128;  // at least the output
    };

    explicit PldaRhoModel(const GgufFile& file);
    static void describe(GgufWriter& writer, const Parameters& parameters);
    static std::vector<std::pair<std::string, std::vector<std::int64_t>>> tensorShapes(const Parameters& parameters);

    std::string architecture() const override { return architectureName; }
    std::vector<FeatureDescription> inputDescriptions() const override;
    std::vector<FeatureDescription> outputDescriptions() const override;
    std::int64_t parameterCount() const override { return parameterCount_; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& inputs) const override;

private:
    Parameters parameters_;
    std::map<std::string, std::vector<float>> weights_;
    std::int64_t parameterCount_ = 0;
};

}  // namespace velmarin
