#pragma once

#include <cstdint>
#include <vector>

// Single-precision matrix products for the networks' convolutions: blocked
// for the caches, the inner product held in vector registers. This file's
// source is compiled for the build machine's instructions unless the build
// turns that off (VELMARIN_NATIVE). Row-major arrays; pure and safe from any
// thread (each thread packs into buffers of its own).
namespace velmarin::Gemm {

// What the convolution does to each finished value of output row (channel)
// i, in this order: v · scale[i] + shift[i] (a folded batch norm), + the
// residual's value at the same place (laid out as the output), max(v, 0).
// Null pointers leave their step out. Done as the values leave the
// registers, it costs no pass over the output.
struct Epilogue {
    const float* scale = nullptr;
    const float* shift = nullptr;
    const float* residual = nullptr;
    bool relu = false;
};

// c[m × n] = a[m × k] · b[k × n]; rows of a, b and c are lda, ldb and ldc floats apart.
void multiply(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
              std::int64_t ldb, float* c, std::int64_t ldc);

// c[m × n] = a[m × k] · btᵀ, bt[n × k] (a linear layer's weights as they are stored).
void multiplyTransposed(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                        const float* bt, std::int64_t ldbt, float* c, std::int64_t ldc);

// 2-D convolution with zero padding (stride and padding the same on both
// axes), the patches gathered while the product runs instead of into a patch
// matrix: in[cin × h × w], weight[cout × cin × kernelH × kernelW] → out[cout × oh × ow],
// oh and ow as the caller computed them. A 1-D convolution is one with h = kernelH = 1.
void convolve(const float* in, std::int64_t cin, std::int64_t h, std::int64_t w, const float* weight, std::int64_t cout,
              std::int64_t kernelH, std::int64_t kernelW, std::int64_t stride, std::int64_t padding, std::int64_t oh,
              std::int64_t ow, float* out, const Epilogue& epilogue = {});

// The filters of a 3×3 convolution in the form convolve3x3 multiplies by:
// transformed once (they take four times the weights' room) and read by
// any thread. weight[cout × cin × 3 × 3].
class Filters3x3 {
public:
    Filters3x3(const float* weight, std::int64_t cin, std::int64_t cout);
    std::int64_t inputChannels() const { return cin_; }
    std::int64_t outputChannels() const { return cout_; }
    const float* transformed() const { return u_.data(); }

private:
    std::vector<float> u_;
    std::int64_t cin_ = 0, cout_ = 0;
};

// The same convolution for a 3×3 kernel, stride 1 and padding 1 (out as large
// as in) by Winograd's F(4×4, 3×3): each 4×4 of outputs from 36 products per
// pair of channels where the direct form takes 144. The transforms multiply
// by small whole numbers (the filters' by sixths and twenty-fourths), so its
// values differ from the direct form's only in rounding, a few times larger.
void convolve3x3(const float* in, std::int64_t h, std::int64_t w, const Filters3x3& filters, float* out,
                 const Epilogue& epilogue = {});
// The same, transforming the filters on the way.
void convolve3x3(const float* in, std::int64_t cin, std::int64_t h, std::int64_t w, const float* weight,
                 std::int64_t cout, float* out, const Epilogue& epilogue = {});

// The vector instructions the kernels were compiled for: "avx512", "avx2+fma" or "generic".
const char* instructionSet();

}  // namespace velmarin::Gemm
