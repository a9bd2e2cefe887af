#pragma once

#include "speech/runtime/GgufFile.h"
#include "speech/runtime/Model.h"

namespace velmarin {

// Log-mel filter bank computed in code: input "audio" [B, 1, samples],
// output "fbank_features" [B, frames, mels]. Samples are scaled to 16-bit
// values first. Each frame: mean removed,
// pre-emphasis 0.97, Hamming window, power spectrum, triangular mel filters
// (HTK mel scale), natural log with a floor; then each bin's mean over the
// window is removed.
class FbankModel final : public Model {
public:
    static constexpr const char* architectureName = "fbank";

    struct Parameters {
        std::int64_t sampleRate = 16000;
        std::int64_t windowSamples = 160000;  // samples per input
        std::int64_t melCount = 80;
        std::int64_t frameLength = 400;  // samples (25 ms)
        std::int64_t frameShift = 160;   // samples (10 ms)
        std::int64_t fftSize = 512;
        double lowFrequency = 20;  // Hz
    };

    explicit FbankModel(const GgufFile& file);
    explicit FbankModel(Parameters parameters);
    static void describe(GgufWriter& writer, const Parameters& parameters);

    std::int64_t frameCount() const;
    const Parameters& parameters() const { return parameters_; }

    std::string architecture() const override { return architectureName; }
    std::vector<FeatureDescription> inputDescriptions() const override;
    std::vector<FeatureDescription> outputDescriptions() const override;
    std::int64_t parameterCount() const override { return 0; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& inputs) const override;

    // Features of one run of samples (shorter runs are padded with zeros): frames × mels.
    std::vector<float> compute(const float* samples, std::int64_t count) const;

private:
    void prepare();

    Parameters parameters_;
    std::vector<double> window_;
    std::vector<float> melWeights_;                               // mels × (fftSize/2 + 1)
    std::vector<std::pair<std::int64_t, std::int64_t>> melBins_;  // per mel: first and end of its non-zero bins
};

}  // namespace velmarin
