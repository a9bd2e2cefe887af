#pragma once

#include "speech/runtime/GgufFile.h"
#include "speech/runtime/Model.h"

namespace velmarin {

// Speaker segmentation over raw 16 kHz samples: the waveform normalised per
// window, a convolutional front end (learned filters, max pooling, instance
// norm, leaky ReLU; the first stage rectified), bidirectional LSTM layers, a
// feed-forward head and log-softmax scores over the powerset classes.
// Input "audio" [B, 1, samples], output "segments" [B, frames, classes].
class SegmentationModel final : public Model {
public:
    static constexpr const char* architectureName = "segmentation";

    struct Parameters {
        std::int64_t windowSamples = 160000;
        std::vector<std::int64_t> channels{80, 60, 60};
        std::vector<std::int64_t> kernels{251, 5, 5};
        std::vector<std::int64_t> strides{10, 1, 1};
        std::int64_t pool = 3;
        std::int64_t hidden = 128;
        std::int64_t layers = 4;
        std::vector<std::int64_t> head{128, 128};
        std::int64_t classes = 7;
    };

    explicit SegmentationModel(const GgufFile& file);
    // Writes the hyper-parameters; `weights` gives each tensor's values by name and shape.
    static void describe(GgufWriter& writer, const Parameters& parameters);
    // Every tensor the parameters call for, with its row-major shape, in file order.
    static std::vector<std::pair<std::string, std::vector<std::int64_t>>> tensorShapes(const Parameters& parameters);
    static std::int64_t frameCount(const Parameters& parameters);

    const Parameters& parameters() const { return parameters_; }
    std::int64_t frameCount() const { return frameCount(parameters_); }

    std::string architecture() const override { return architectureName; }
    std::vector<FeatureDescription> inputDescriptions() const override;
    std::vector<FeatureDescription> outputDescriptions() const override;
    std::int64_t parameterCount() const override { return parameterCount_; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& inputs) const override;

    // Scores of one window: frames × classes.
    std::vector<float> forward(const float* samples, std::int64_t count) const;

private:
    Parameters parameters_;
    std::map<std::string, std::vector<float>> weights_;
    std::int64_t parameterCount_ = 0;
};

}  // namespace velmarin
