/*
 * Turns raw audio into log-mel features in plain code, with no learned weights. Both constructors
 * end in prepare(), which builds the window, the mel triangles and each triangle's bin range once;
 * after that the tables are only read. predict() splits a batch into items and runs compute() on
 * each in parallel, and compute() keeps its working buffers local, so the calls share no written
 * state. The number of frames depends on the configured window, not on the input's length, so
 * shorter audio still gives a full-size output.
 */
#include "speech/runtime/FbankModel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velmarin {
namespace {

// The networks were trained on 16-bit sample values, not on [-1, 1].
constexpr double sampleScale = 32768.0;

// Gives 0 at 0 Hz and about 1000 at 1000 Hz. With the default parameters the filters span about
// 31.7 (20 Hz) to 2840 (8000 Hz).
double melScale(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

// In-place radix-2 transform; size a power of two.
void fft(std::vector<std::complex<double>>& data) {
    const std::size_t n = data.size();
    // Puts the values in bit-reversed order, which the in-place passes below need. j is the
    // reversal of i, counted up by carrying from the top bit down: for n = 8, i = 1, 2, 3 give j =
    // 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    // Each pass joins pairs of finished transforms of length / 2 into one of length; w steps
    // through the roots of unity for that length.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

}  // namespace

FbankModel::FbankModel(const GgufFile& file) {
    Parameters p;
    p.sampleRate = file.integer("fbank.sample_rate", 8000, 48000);
    p.windowSamples = file.integer("fbank.window_samples", 400, 48000 * 60);
    p.melCount = file.integer("fbank.mel_count", 1, 256);
    p.frameLength = file.integer("fbank.frame_length", 16, 4096);
    p.frameShift = file.integer("fbank.frame_shift", 1, 4096);
    p.fftSize = file.integer("fbank.fft_size", 16, 8192);
    // fft() works only on powers of two, a frame must fit in the transform, and the window must
    // hold at least one frame, or frameCount() would not be a usable size.
    if ((p.fftSize & (p.fftSize - 1)) != 0 || p.fftSize < p.frameLength || p.windowSamples < p.frameLength)
        throw ModelLoadError(ModelLoadError::Kind::badMetadata, file.path(), "inconsistent filter-bank sizes");
    parameters_ = p;
    prepare();
}

// The caller's sizes must meet the same conditions that the constructor above checks for a file.
FbankModel::FbankModel(Parameters parameters) : parameters_(parameters) { prepare(); }

// Writes the same keys, with the same meaning, as the file constructor reads; change both
// together.
void FbankModel::describe(GgufWriter& writer, const Parameters& p) {
    writer.set("general.architecture", std::string(architectureName));
    writer.set("fbank.sample_rate", p.sampleRate);
    writer.set("fbank.window_samples", p.windowSamples);
    writer.set("fbank.mel_count", p.melCount);
    writer.set("fbank.frame_length", p.frameLength);
    writer.set("fbank.frame_shift", p.frameShift);
    writer.set("fbank.fft_size", p.fftSize);
}

void FbankModel::prepare() {
    const auto& p = parameters_;
    window_.resize(static_cast<std::size_t>(p.frameLength));
    for (std::int64_t i = 0; i < p.frameLength; ++i)
        window_[static_cast<std::size_t>(i)] = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                                      static_cast<double>(p.frameLength - 1));
    // The triangles are computed in float32, as the networks were trained on
    // them, and the Nyquist bin has no weight in any of them.
    const std::int64_t bins = p.fftSize / 2 + 1;
    melWeights_.assign(static_cast<std::size_t>(p.melCount * bins), 0.0f);
    const double low = melScale(p.lowFrequency);
    const double high = melScale(static_cast<double>(p.sampleRate) / 2.0);
    // melCount triangles need melCount + 2 evenly spaced edges, hence melCount + 1 gaps. By
    // default the gap is about 34.67 mel, so triangle 0 rises from 31.7 to 66.4 and falls to
    // 101.1, where triangle 2 starts.
    const auto delta = static_cast<float>((high - low) / static_cast<double>(p.melCount + 1));
    const auto binWidth = static_cast<float>(static_cast<double>(p.sampleRate) / static_cast<double>(p.fftSize));
    std::vector<float> binMel(static_cast<std::size_t>(bins - 1));
    for (std::int64_t k = 0; k + 1 < bins; ++k)
        binMel[static_cast<std::size_t>(k)] = 1127.0f * std::log(1.0f + binWidth * static_cast<float>(k) / 700.0f);
    for (std::int64_t m = 0; m < p.melCount; ++m) {
        const float left = static_cast<float>(m) * delta + static_cast<float>(low);
        const float centre = static_cast<float>(m + 1) * delta + static_cast<float>(low);
        const float right = static_cast<float>(m + 2) * delta + static_cast<float>(low);
        for (std::int64_t k = 0; k + 1 < bins; ++k) {
            const float mel = binMel[static_cast<std::size_t>(k)];
            const float rising = (mel - left) / (centre - left);
            const float falling = (right - mel) / (right - centre);
            melWeights_[static_cast<std::size_t>(m * bins + k)] = std::max(0.0f, std::min(rising, falling));
        }
        // An end of 0 means no weight found yet. By default triangle 0 holds bins 1 and 2 (49.2
        // and 96.4 mel), giving the range (1, 3). A triangle narrower than the bin spacing may
        // hold no bin: its range stays (0, 0) and its energy is 0.
        std::int64_t first = 0, end = 0;
        for (std::int64_t k = 0; k < bins; ++k)
            if (melWeights_[static_cast<std::size_t>(m * bins + k)] != 0.0f) {
                first = end == 0 ? k : first;
                end = k + 1;
            }
        melBins_.emplace_back(first, end);
    }
}

std::int64_t FbankModel::frameCount() const {
    // Only whole frames count. The defaults give 1 + 159600 / 160 = 998 by integer division, and
    // the last 80 samples fall in no frame.
    return 1 + (parameters_.windowSamples - parameters_.frameLength) / parameters_.frameShift;
}

std::vector<FeatureDescription> FbankModel::inputDescriptions() const {
    MultiArrayConstraint audio{{1, 1, parameters_.windowSamples},
                               ElementType::float32,
                               {},
                               {{1, 32}, {1, 1}, {parameters_.windowSamples, parameters_.windowSamples}}};
    return {{"audio", true, audio}};
}

std::vector<FeatureDescription> FbankModel::outputDescriptions() const {
    MultiArrayConstraint features{{1, frameCount(), parameters_.melCount}, ElementType::float32, {}, {}};
    return {{"fbank_features", true, features}};
}

std::vector<float> FbankModel::compute(const float* samples, std::int64_t count) const {
    const auto& p = parameters_;
    const std::int64_t frames = frameCount();
    const std::int64_t bins = p.fftSize / 2 + 1;
    std::vector<float> out(static_cast<std::size_t>(frames * p.melCount));
    std::vector<double> frame(static_cast<std::size_t>(p.frameLength));
    std::vector<std::complex<double>> spectrum(static_cast<std::size_t>(p.fftSize));
    std::vector<double> power(static_cast<std::size_t>(bins));
    for (std::int64_t t = 0; t < frames; ++t) {
        double mean = 0;
        for (std::int64_t i = 0; i < p.frameLength; ++i) {
            const std::int64_t at = t * p.frameShift + i;
            frame[static_cast<std::size_t>(i)] = at < count ? sampleScale * samples[at] : 0.0;
            mean += frame[static_cast<std::size_t>(i)];
        }
        mean /= static_cast<double>(p.frameLength);
        for (auto& v : frame) v -= mean;
        // The previous frame's transform was done in place, so all entries are cleared; those from
        // frameLength to fftSize must be zero as padding.
        std::fill(spectrum.begin(), spectrum.end(), std::complex<double>());
        for (std::int64_t i = p.frameLength; i-- > 0;) {
            // The first sample has no predecessor and uses itself, which leaves 0.03 of its value.
            const double previous = frame[static_cast<std::size_t>(i > 0 ? i - 1 : 0)];
            spectrum[static_cast<std::size_t>(i)] = (frame[static_cast<std::size_t>(i)] - 0.97 * previous) *
                                                    window_[static_cast<std::size_t>(i)];
        }
        fft(spectrum);
        // The input is real, so the upper half of the spectrum mirrors the lower and fftSize / 2 +
        // 1 bins are enough.
        for (std::int64_t k = 0; k < bins; ++k)
            power[static_cast<std::size_t>(k)] = std::norm(spectrum[static_cast<std::size_t>(k)]);
        for (std::int64_t m = 0; m < p.melCount; ++m) {
            double energy = 0;
            const float* weights = &melWeights_[static_cast<std::size_t>(m * bins)];
            // Each triangle covers a few bins; the rest of its row is zero.
            const auto [first, end] = melBins_[static_cast<std::size_t>(m)];
            for (std::int64_t k = first; k < end; ++k) energy += weights[k] * power[static_cast<std::size_t>(k)];
            // The floor keeps silent or fully padded frames at about -15.94 instead of minus
            // infinity.
            out[static_cast<std::size_t>(t * p.melCount + m)] = static_cast<float>(
                std::log(std::max(energy, 1.1920929e-7)));
        }
    }
    // Frames made of padding count towards the mean too, so a short input's features depend on how
    // much of the window it fills.
    for (std::int64_t m = 0; m < p.melCount; ++m) {
        double sum = 0;
        for (std::int64_t t = 0; t < frames; ++t) sum += out[static_cast<std::size_t>(t * p.melCount + m)];
        const auto mean = static_cast<float>(sum / static_cast<double>(frames));
        for (std::int64_t t = 0; t < frames; ++t) out[static_cast<std::size_t>(t * p.melCount + m)] -= mean;
    }
    return out;
}

FeatureMap FbankModel::predict(const ZeroCopyDiarizerFeatureProvider& inputs) const {
    const Tensor audio = requireInput(inputs, "audio", 3);
    const auto& shape = audio.shape();
    if (shape[1] != 1 || shape[2] < 1) throw ModelPredictionError("input audio must be [batch, 1, samples]");
    const std::vector<float> samples = audio.toFloats();
    const std::int64_t batch = shape[0];
    const std::int64_t frames = frameCount();
    Tensor features = Tensor::make({batch, frames, parameters_.melCount}, ElementType::float32);
    const std::int64_t perItem = frames * parameters_.melCount;
    RuntimeThreads::parallelFor(batch, [&](std::int64_t b) {
        // Items lie shape[2] apart even when only the first windowSamples of each are used; each
        // one writes its own perItem values.
        const auto values = compute(samples.data() + b * shape[2], std::min(shape[2], parameters_.windowSamples));
        std::copy(values.begin(), values.end(), features.floats() + b * perItem);
    });
    return {{"fbank_features", features}};
}

}  // namespace velmarin
