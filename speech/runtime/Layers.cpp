/*
 * CPU kernels that work on packed float arrays and keep no state between calls. The linear layer
 * and both convolutions leave the multiplying to Gemm, while pooling, normalization and activation
 * are plain loops. Convolutions and pooling return a new buffer and report its size through
 * reference parameters; instanceNorm and leakyRelu overwrite their input. Array sizes are not
 * compared with the dimensions passed, so callers must make them agree.
 */
#include "speech/runtime/Layers.h"

#include <algorithm>
#include <cmath>

namespace velmarin::Layers {

void linear(const float* in, std::int64_t n, std::int64_t k, const std::vector<float>& weight,
            const std::vector<float>& bias, std::int64_t m, float* out) {
    Gemm::multiplyTransposed(n, m, k, in, k, weight.data(), k, out, m);
    // The map is a view of `out`, so the bias lands in the caller's buffer, once per row.
    if (!bias.empty()) MatrixMap(out, n, m).rowwise() += Eigen::Map<const Eigen::RowVectorXf>(bias.data(), m);
}

std::vector<float> conv1d(const std::vector<float>& in, std::int64_t cin, std::int64_t length,
                          const std::vector<float>& weight, const std::vector<float>& bias, std::int64_t cout,
                          std::int64_t kernel, std::int64_t stride, std::int64_t& outLength) {
    // The guard matters because integer division truncates toward zero: length 3, kernel 5, stride
    // 3 would otherwise give -2 / 3 + 1 = 1 instead of 0.
    outLength = length >= kernel ? (length - kernel) / stride + 1 : 0;
    std::vector<float> out(static_cast<std::size_t>(cout * outLength));
    // The signal goes in as an image of height 1 with a 1 × kernel filter and no padding.
    Gemm::convolve(in.data(), cin, 1, length, weight.data(), cout, 1, kernel, stride, 0, 1, outLength, out.data());
    // Channels are rows here, so the bias is added down each column, unlike in linear().
    if (!bias.empty())
        MatrixMap(out.data(), cout, outLength).colwise() += Eigen::Map<const Eigen::VectorXf>(bias.data(), cout);
    return out;
}

std::vector<float> conv2d(const std::vector<float>& in, std::int64_t cin, std::int64_t h, std::int64_t w,
                          const std::vector<float>& weight, std::int64_t cout, std::int64_t kernel, std::int64_t stride,
                          std::int64_t padding, std::int64_t& oh, std::int64_t& ow, const Gemm::Epilogue& epilogue) {
    // For example, h 224, padding 3, kernel 7 and stride 2 give 223 / 2 + 1 = 112.
    oh = (h + 2 * padding - kernel) / stride + 1;
    ow = (w + 2 * padding - kernel) / stride + 1;
    std::vector<float> out(static_cast<std::size_t>(cout * oh * ow));
    Gemm::convolve(in.data(), cin, h, w, weight.data(), cout, kernel, kernel, stride, padding, oh, ow, out.data(),
                   epilogue);
    return out;
}

std::vector<float> maxPool1d(const std::vector<float>& in, std::int64_t channels, std::int64_t length,
                             std::int64_t size, std::int64_t& outLength) {
    // A tail shorter than `size` is dropped: length 7 with size 3 gives 2 outputs and ignores the
    // last sample.
    outLength = length / size;
    std::vector<float> out(static_cast<std::size_t>(channels * outLength));
    for (std::int64_t c = 0; c < channels; ++c)
        for (std::int64_t t = 0; t < outLength; ++t) {
            const float* run = &in[static_cast<std::size_t>(c * length + t * size)];
            out[static_cast<std::size_t>(c * outLength + t)] = *std::max_element(run, run + size);
        }
    return out;
}

void instanceNorm(std::vector<float>& x, std::int64_t channels, std::int64_t length, const std::vector<float>& scale,
                  const std::vector<float>& shift, float eps) {
    for (std::int64_t c = 0; c < channels; ++c) {
        float* row = &x[static_cast<std::size_t>(c * length)];
        // Summing in double limits the rounding error that builds up over long rows.
        double mean = 0;
        for (std::int64_t t = 0; t < length; ++t) mean += row[t];
        mean /= static_cast<double>(length);
        double variance = 0;
        for (std::int64_t t = 0; t < length; ++t) variance += (row[t] - mean) * (row[t] - mean);
        variance /= static_cast<double>(length);
        // With eps inside the root, a constant row has a finite factor and comes out as just the
        // shift.
        const double factor = 1.0 / std::sqrt(variance + eps);
        const float a = scale.empty() ? 1.0f : scale[static_cast<std::size_t>(c)];
        const float b = shift.empty() ? 0.0f : shift[static_cast<std::size_t>(c)];
        for (std::int64_t t = 0; t < length; ++t) row[t] = static_cast<float>((row[t] - mean) * factor) * a + b;
    }
}

void leakyRelu(float* x, std::int64_t count, float slope) {
    for (std::int64_t i = 0; i < count; ++i) x[i] = x[i] >= 0 ? x[i] : x[i] * slope;
}

}  // namespace velmarin::Layers
