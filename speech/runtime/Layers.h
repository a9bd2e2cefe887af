#pragma once

#include "speech/runtime/Gemm.h"

#include <Eigen/Core>

#include <cstdint>
#include <vector>

// Dense kernels shared by the architectures. All arrays are packed
// row-major float32; every function is pure and safe from any thread.
namespace velmarin::Layers {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using MatrixMap = Eigen::Map<Matrix>;
using ConstMatrixMap = Eigen::Map<const Matrix>;

// out[n × m] = in[n × k] · weight[m × k]ᵀ + bias[m] (bias may be empty).
void linear(const float* in, std::int64_t n, std::int64_t k, const std::vector<float>& weight,
            const std::vector<float>& bias, std::int64_t m, float* out);

// Valid 1-D convolution: in[cin × length], weight[cout × cin × kernel] → [cout × outLength].
std::vector<float> conv1d(const std::vector<float>& in, std::int64_t cin, std::int64_t length,
                          const std::vector<float>& weight, const std::vector<float>& bias, std::int64_t cout,
                          std::int64_t kernel, std::int64_t stride, std::int64_t& outLength);

// 2-D convolution with zero padding: in[cin × h × w], weight[cout × cin × k × k] → [cout × oh × ow],
// then the epilogue's per-channel affine, residual and ReLU (see Gemm::Epilogue).
std::vector<float> conv2d(const std::vector<float>& in, std::int64_t cin, std::int64_t h, std::int64_t w,
                          const std::vector<float>& weight, std::int64_t cout, std::int64_t kernel, std::int64_t stride,
                          std::int64_t padding, std::int64_t& oh, std::int64_t& ow,
                          const Gemm::Epilogue& epilogue = {});

// Max over non-overlapping runs of `size` along the last axis of [channels × length].
std::vector<float> maxPool1d(const std::vector<float>& in, std::int64_t channels, std::int64_t length,
                             std::int64_t size, std::int64_t& outLength);

// Per channel of [channels × length]: (x − mean) / sqrt(var + eps) · scale + shift.
void instanceNorm(std::vector<float>& x, std::int64_t channels, std::int64_t length, const std::vector<float>& scale,
                  const std::vector<float>& shift, float eps = 1e-5f);

void leakyRelu(float* x, std::int64_t count, float slope = 0.01f);

}  // namespace velmarin::Layers
