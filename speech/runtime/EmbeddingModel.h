#pragma once

#include "speech/runtime/Gemm.h"
#include "speech/runtime/GgufFile.h"
#include "speech/runtime/Model.h"

namespace velmarin {

// Speaker embedding: a residual 2-D CNN (basic blocks, batch norm folded
// into per-channel scale and shift) over the filter bank seen as one image of
// frequency × time, then statistics pooling weighted by each speaker's frame
// weights (nearest-resampled to the CNN's time axis): per channel and
// frequency the weighted means, then the unbiased weighted deviations; then a
// linear layer. The CNN does not depend on the weights, so
// it runs once per window and every weights row is pooled from it.
// Inputs "fbank_features" [1, frames, mels] and "weights" [S, weightFrames];
// output "embedding" [S, dimension].
class EmbeddingModel final : public Model {
public:
    static constexpr const char* architectureName = "embedding";

    struct Parameters {
        std::int64_t melCount = 80;
        std::int64_t frames = 998;        // filter-bank frames per window
        std::int64_t weightFrames = 589;  // segmentation frames per window
        std::int64_t stemChannels = 32;
        std::int64_t stemStride = 1;
        std::vector<std::int64_t> channels{32, 64, 128, 256};
        std::vector<std::int64_t> blocks{3, 4, 6, 3};
        std::vector<std::int64_t> strides{1, 2, 2, 2};
        std::int64_t dimension = 256;
    };

    // The CNN's output for one window: channels × frequency × time.
    struct FeatureMapValues {
        std::vector<float> values;
        std::int64_t channels = 0, time = 0, frequency = 0;
    };

    explicit EmbeddingModel(const GgufFile& file);
    static void describe(GgufWriter& writer, const Parameters& parameters);
    static std::vector<std::pair<std::string, std::vector<std::int64_t>>> tensorShapes(const Parameters& parameters);

    const Parameters& parameters() const { return parameters_; }

    std::string architecture() const override { return architectureName; }
    std::vector<FeatureDescription> inputDescriptions() const override;
    std::vector<FeatureDescription> outputDescriptions() const override;
    std::int64_t parameterCount() const override { return parameterCount_; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& inputs) const override;

    // `fbank` is frames × mels, as the filter bank writes it.
    FeatureMapValues backbone(const std::vector<float>& fbank, std::int64_t frames) const;
    std::vector<float> pool(const FeatureMapValues& features, const std::vector<float>& weights) const;

private:
    static void shapesOf(const Parameters& p, std::int64_t& time, std::int64_t& frequency);

    Parameters parameters_;
    std::map<std::string, std::vector<float>> weights_;
    std::map<std::string, Gemm::Filters3x3> winograd_;
    std::int64_t parameterCount_ = 0;
};

}  // namespace velmarin
