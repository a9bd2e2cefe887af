#include "speech/runtime/Gemm.h"
#include "speech/runtime/Layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace velmarin {
namespace {

std::vector<float> randomValues(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (auto& v : values) v = uniform(engine);
    return values;
}

// A float sum of n products differs from the exact one by a few n·ε of the
// sum of the products' magnitudes; 1e-5 of it leaves room for any order.
void expectCloseTo(const std::vector<float>& actual, const std::vector<double>& exact,
                   const std::vector<double>& magnitude, const std::string& what) {
    ASSERT_EQ(actual.size(), exact.size()) << what;
    int bad = 0;
    for (std::size_t i = 0; i < exact.size() && bad < 5; ++i)
        if (!(std::abs(actual[i] - exact[i]) <= 1e-5 * magnitude[i] + 1e-30)) {
            ADD_FAILURE() << what << " at " << i << ": " << actual[i] << " instead of " << exact[i];
            ++bad;
        }
}

struct ConvolutionCase {
    const char* what;
    std::int64_t cin, h, w, cout, kernel, stride, padding;
};

// Edges of the blocking: rows of weights not filling a tile, output rows
// shorter than a strip of positions (a strip spans several rows), padding on
// every side, strides that skip input, a patch deeper than one depth block
// and more positions than one width block, a kernel wider than the input;
// stride-1 rows wide enough that their middle is read in place, not packed.
const ConvolutionCase convolutionCases[] = {
    {"single input channel (the stem)", 1, 9, 31, 8, 3, 1, 1},
    {"output channels not a multiple of a tile", 3, 7, 20, 13, 3, 1, 1},
    {"output rows shorter than a strip", 4, 11, 3, 6, 3, 1, 1},
    {"one output column", 2, 5, 1, 4, 3, 1, 1},
    {"stride 2, odd sizes", 5, 9, 17, 10, 3, 2, 1},
    {"1x1 shortcut with stride 2", 6, 10, 13, 12, 1, 2, 0},
    {"5x5 kernel, padding 2", 3, 8, 19, 7, 5, 1, 2},
    {"5x5 kernel, rows wide enough to be read in place", 2, 6, 90, 9, 5, 1, 2},
    {"stride 3 without padding", 2, 12, 14, 5, 3, 3, 0},
    {"patch over two depth blocks, positions over two width blocks", 40, 12, 70, 9, 3, 1, 1},
    {"kernel wider than the input", 2, 2, 2, 3, 3, 1, 1},
};

// The exact sums of a convolution and the sums of their terms' magnitudes.
struct DirectSums {
    std::vector<double> exact, magnitude;
};

DirectSums directSums(const ConvolutionCase& c, const std::vector<float>& in, const std::vector<float>& weight,
                      std::int64_t oh, std::int64_t ow) {
    DirectSums sums{std::vector<double>(static_cast<std::size_t>(c.cout * oh * ow)), {}};
    sums.magnitude.resize(sums.exact.size());
    for (std::int64_t o = 0; o < c.cout; ++o)
        for (std::int64_t y = 0; y < oh; ++y)
            for (std::int64_t x = 0; x < ow; ++x) {
                double sum = 0, size = 0;
                for (std::int64_t i = 0; i < c.cin; ++i)
                    for (std::int64_t ky = 0; ky < c.kernel; ++ky)
                        for (std::int64_t kx = 0; kx < c.kernel; ++kx) {
                            const std::int64_t iy = y * c.stride + ky - c.padding;
                            const std::int64_t ix = x * c.stride + kx - c.padding;
                            if (iy < 0 || iy >= c.h || ix < 0 || ix >= c.w) continue;
                            const double term = double{weight[static_cast<std::size_t>(
                                                    ((o * c.cin + i) * c.kernel + ky) * c.kernel + kx)]} *
                                                in[static_cast<std::size_t>((i * c.h + iy) * c.w + ix)];
                            sum += term;
                            size += std::abs(term);
                        }
                sums.exact[static_cast<std::size_t>((o * oh + y) * ow + x)] = sum;
                sums.magnitude[static_cast<std::size_t>((o * oh + y) * ow + x)] = size;
            }
    return sums;
}

// With a batch norm, a residual and the ReLU applied on the way out: once per
// value, after the last depth block, never to partial sums.
struct FinishedCase {
    std::vector<float> scale, shift, residual;
    DirectSums sums;
    Gemm::Epilogue epilogue() const { return {scale.data(), shift.data(), residual.data(), true}; }
};

FinishedCase finished(const DirectSums& plain, std::int64_t cout) {
    const auto positions = plain.exact.size() / static_cast<std::size_t>(cout);
    FinishedCase f{randomValues(static_cast<std::size_t>(cout), 8), randomValues(static_cast<std::size_t>(cout), 9),
                   randomValues(plain.exact.size(), 10), plain};
    for (std::size_t i = 0; i < plain.exact.size(); ++i) {
        const auto channel = i / positions;
        const double value = plain.exact[i] * f.scale[channel] + f.shift[channel] + f.residual[i];
        f.sums.exact[i] = std::max(value, 0.0);
        f.sums.magnitude[i] = plain.magnitude[i] * std::abs(f.scale[channel]) + std::abs(f.shift[channel]) +
                              std::abs(f.residual[i]);
    }
    return f;
}

TEST(GemmTest, ConvolutionMatchesTheDirectSum) {
    for (const auto& c : convolutionCases) {
        const std::int64_t oh = (c.h + 2 * c.padding - c.kernel) / c.stride + 1;
        const std::int64_t ow = (c.w + 2 * c.padding - c.kernel) / c.stride + 1;
        const auto in = randomValues(static_cast<std::size_t>(c.cin * c.h * c.w), 1);
        const auto weight = randomValues(static_cast<std::size_t>(c.cout * c.cin * c.kernel * c.kernel), 2);
        const DirectSums sums = directSums(c, in, weight, oh, ow);
        std::int64_t gotH = 0, gotW = 0;
        const auto out = Layers::conv2d(in, c.cin, c.h, c.w, weight, c.cout, c.kernel, c.stride, c.padding, gotH, gotW);
        EXPECT_EQ(gotH, oh) << c.what;
        EXPECT_EQ(gotW, ow) << c.what;
        expectCloseTo(out, sums.exact, sums.magnitude, c.what);

        const FinishedCase f = finished(sums, c.cout);
        const auto normed = Layers::conv2d(in, c.cin, c.h, c.w, weight, c.cout, c.kernel, c.stride, c.padding, gotH,
                                           gotW, f.epilogue());
        expectCloseTo(normed, f.sums.exact, f.sums.magnitude, std::string(c.what) + ", with the epilogue");
    }
}

// The 3×3 form by 4×4 tiles of outputs: sizes leaving one, two and three rows
// and columns of a tile at the bottom and right, a row of tiles over several
// blocks (and a block reaching past the row's end), output channels not a
// multiple of a strip, filters too large to stay in the cache (blocks then
// span tile rows).
const ConvolutionCase winogradCases[] = {
    {"one input row and column", 3, 1, 1, 4, 3, 1, 1},
    {"sizes leaving two and three of a tile", 5, 7, 10, 13, 3, 1, 1},
    {"whole tiles, one tile row", 16, 4, 68, 6, 3, 1, 1},
    {"a tile row over several blocks, one row and column left", 40, 5, 301, 7, 3, 1, 1},
    {"many channels, tall and narrow", 70, 13, 3, 20, 3, 1, 1},
    {"two rows, one column past a tile", 24, 2, 5, 9, 3, 1, 1},
    {"filters past the cache: blocks of two tile rows, the last one short", 48, 19, 70, 48, 3, 1, 1},
};

TEST(GemmTest, Convolution3x3MatchesTheDirectSum) {
    for (const auto& c : winogradCases) {
        const auto in = randomValues(static_cast<std::size_t>(c.cin * c.h * c.w), 3);
        const auto weight = randomValues(static_cast<std::size_t>(c.cout * c.cin * 9), 4);
        const DirectSums sums = directSums(c, in, weight, c.h, c.w);
        std::vector<float> out(sums.exact.size(), -7.0f);
        Gemm::convolve3x3(in.data(), c.cin, c.h, c.w, weight.data(), c.cout, out.data());
        expectCloseTo(out, sums.exact, sums.magnitude, c.what);

        const FinishedCase f = finished(sums, c.cout);
        Gemm::convolve3x3(in.data(), c.cin, c.h, c.w, weight.data(), c.cout, out.data(), f.epilogue());
        expectCloseTo(out, f.sums.exact, f.sums.magnitude, std::string(c.what) + ", with the epilogue");
    }
}

struct ProductCase {
    const char* what;
    std::int64_t m, n, k;
};

const ProductCase productCases[] = {
    {"one by one", 1, 1, 1},
    {"ragged edges", 7, 29, 5},
    {"depth over several blocks", 9, 40, 700},
    {"width over several blocks", 17, 1100, 12},
    {"tall and thin", 70, 3, 33},
};

// Both forms of the product: b as it is, and b given transposed (a linear
// layer's weights).
TEST(GemmTest, ProductMatchesTheDirectSumInsideWiderArrays) {
    for (const auto& c : productCases)
        for (const bool transposed : {false, true}) {
            const std::string what = std::string(c.what) + (transposed ? ", b transposed" : "");
            // Each matrix sits in a wider array: the row strides are not the widths,
            // and what lies beside c must stay as it was.
            const std::int64_t lda = c.k + 3, ldb = (transposed ? c.k : c.n) + 5, ldc = c.n + 2;
            const auto a = randomValues(static_cast<std::size_t>(c.m * lda), 3);
            const auto b = randomValues(static_cast<std::size_t>((transposed ? c.n : c.k) * ldb), 4);
            const auto bAt = [&](std::int64_t p, std::int64_t j) {
                return double{b[static_cast<std::size_t>(transposed ? j * ldb + p : p * ldb + j)]};
            };
            std::vector<float> out(static_cast<std::size_t>(c.m * ldc), 42.0f);
            if (transposed)
                Gemm::multiplyTransposed(c.m, c.n, c.k, a.data(), lda, b.data(), ldb, out.data(), ldc);
            else
                Gemm::multiply(c.m, c.n, c.k, a.data(), lda, b.data(), ldb, out.data(), ldc);
            std::vector<float> inside;
            std::vector<double> exact, magnitude;
            for (std::int64_t i = 0; i < c.m; ++i)
                for (std::int64_t j = 0; j < ldc; ++j) {
                    if (j >= c.n) {
                        EXPECT_EQ(out[static_cast<std::size_t>(i * ldc + j)], 42.0f) << what << " beside row " << i;
                        continue;
                    }
                    double sum = 0, size = 0;
                    for (std::int64_t p = 0; p < c.k; ++p) {
                        const double term = double{a[static_cast<std::size_t>(i * lda + p)]} * bAt(p, j);
                        sum += term;
                        size += std::abs(term);
                    }
                    inside.push_back(out[static_cast<std::size_t>(i * ldc + j)]);
                    exact.push_back(sum);
                    magnitude.push_back(size);
                }
            expectCloseTo(inside, exact, magnitude, what);
        }
}

struct Convolution1dCase {
    const char* what;
    std::int64_t cin, length, cout, kernel, stride;
};

// The segmentation's front end: long filters with a stride over one channel,
// then short ones over many; a signal shorter than the filter gives nothing.
const Convolution1dCase convolution1dCases[] = {
    {"long filters with a stride", 1, 400, 11, 25, 10},
    {"short filters over channels", 9, 70, 6, 5, 1},
    {"length just the kernel", 3, 5, 4, 5, 2},
    {"shorter than the kernel", 2, 4, 3, 5, 1},
};

TEST(GemmTest, Convolution1dMatchesTheDirectSumPlusBias) {
    for (const auto& c : convolution1dCases) {
        const auto in = randomValues(static_cast<std::size_t>(c.cin * c.length), 5);
        const auto weight = randomValues(static_cast<std::size_t>(c.cout * c.cin * c.kernel), 6);
        const auto bias = randomValues(static_cast<std::size_t>(c.cout), 7);
        const std::int64_t outLength = c.length >= c.kernel ? (c.length - c.kernel) / c.stride + 1 : 0;
        std::vector<double> exact, magnitude;
        for (std::int64_t o = 0; o < c.cout; ++o)
            for (std::int64_t t = 0; t < outLength; ++t) {
                double sum = bias[static_cast<std::size_t>(o)], size = std::abs(sum);
                for (std::int64_t i = 0; i < c.cin; ++i)
                    for (std::int64_t q = 0; q < c.kernel; ++q) {
                        const double term = double{weight[static_cast<std::size_t>((o * c.cin + i) * c.kernel + q)]} *
                                            in[static_cast<std::size_t>(i * c.length + t * c.stride + q)];
                        sum += term;
                        size += std::abs(term);
                    }
                exact.push_back(sum);
                magnitude.push_back(size);
            }
        std::int64_t gotLength = -1;
        const auto out = Layers::conv1d(in, c.cin, c.length, weight, bias, c.cout, c.kernel, c.stride, gotLength);
        EXPECT_EQ(gotLength, outLength) << c.what;
        expectCloseTo(out, exact, magnitude, c.what);
    }
}

// Within one depth block every value is the fused multiply-add chain over
// the depth in order from zero, then the epilogue, fused as well: whatever
// the tile's shape, wherever its edges fall and whether its strip was packed
// or read in place, the bits are those of this scalar sum.
float fusedChain(const std::vector<float>& a, const std::vector<float>& b, std::int64_t depth) {
    float sum = 0.0f;
    for (std::int64_t p = 0; p < depth; ++p)
        sum = std::fma(a[static_cast<std::size_t>(p)], b[static_cast<std::size_t>(p)], sum);
    return sum;
}

int bitsDiffering(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what) {
    int differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0 && ++differing <= 3)
            ADD_FAILURE() << what << " at " << i << ": " << actual[i] << " instead of " << expected[i];
    return differing;
}

// Depths within one block; rows past the last whole strip of six and of
// four, columns past the last whole strip of sixteen and of twenty-four, the
// output's row edge inside a strip, stride 2, and rows wide enough to be read
// in place; 32 output channels as the network's first stage has.
const ConvolutionCase bitExactConvolutionCases[] = {
    {"one input channel, 8 outputs", 1, 9, 31, 8, 3, 1, 1},
    {"13 outputs over 3 channels", 3, 7, 40, 13, 3, 1, 1},
    {"32 outputs over 28 channels, rows read in place", 28, 5, 50, 32, 3, 1, 1},
    {"5x5 kernel, rows read in place", 2, 6, 90, 9, 5, 1, 2},
    {"stride 2, odd sizes", 5, 9, 17, 10, 3, 2, 1},
    {"1x1 with stride 2", 6, 10, 13, 7, 1, 2, 0},
};

TEST(GemmTest, ConvolutionIsTheFusedChainBitForBit) {
    if (std::string(Gemm::instructionSet()) == "generic") GTEST_SKIP() << "the generic kernels need not fuse";
    for (const auto& c : bitExactConvolutionCases) {
        const std::int64_t oh = (c.h + 2 * c.padding - c.kernel) / c.stride + 1;
        const std::int64_t ow = (c.w + 2 * c.padding - c.kernel) / c.stride + 1;
        const std::int64_t depth = c.cin * c.kernel * c.kernel;
        const auto in = randomValues(static_cast<std::size_t>(c.cin * c.h * c.w), 11);
        const auto weight = randomValues(static_cast<std::size_t>(c.cout * depth), 12);
        const auto scale = randomValues(static_cast<std::size_t>(c.cout), 13);
        const auto shift = randomValues(static_cast<std::size_t>(c.cout), 14);
        const auto residual = randomValues(static_cast<std::size_t>(c.cout * oh * ow), 15);
        std::vector<float> plain(residual.size()), finished(residual.size());
        std::vector<float> row(static_cast<std::size_t>(depth)), patch(row.size());
        for (std::int64_t o = 0; o < c.cout; ++o)
            for (std::int64_t y = 0; y < oh; ++y)
                for (std::int64_t x = 0; x < ow; ++x) {
                    for (std::int64_t i = 0, p = 0; i < c.cin; ++i)
                        for (std::int64_t ky = 0; ky < c.kernel; ++ky)
                            for (std::int64_t kx = 0; kx < c.kernel; ++kx, ++p) {
                                const std::int64_t iy = y * c.stride + ky - c.padding;
                                const std::int64_t ix = x * c.stride + kx - c.padding;
                                const bool inside = iy >= 0 && iy < c.h && ix >= 0 && ix < c.w;
                                patch[static_cast<std::size_t>(p)] =
                                    inside ? in[static_cast<std::size_t>((i * c.h + iy) * c.w + ix)] : 0.0f;
                                row[static_cast<std::size_t>(p)] = weight[static_cast<std::size_t>(o * depth + p)];
                            }
                    const auto at = static_cast<std::size_t>((o * oh + y) * ow + x);
                    const auto channel = static_cast<std::size_t>(o);
                    plain[at] = fusedChain(row, patch, depth);
                    finished[at] = std::max(std::fma(plain[at], scale[channel], shift[channel]) + residual[at], 0.0f);
                }
        std::vector<float> out(plain.size(), 42.0f);
        Gemm::convolve(in.data(), c.cin, c.h, c.w, weight.data(), c.cout, c.kernel, c.kernel, c.stride, c.padding, oh,
                       ow, out.data());
        EXPECT_EQ(bitsDiffering(out, plain, c.what), 0) << c.what;
        Gemm::convolve(in.data(), c.cin, c.h, c.w, weight.data(), c.cout, c.kernel, c.kernel, c.stride, c.padding, oh,
                       ow, out.data(), Gemm::Epilogue{scale.data(), shift.data(), residual.data(), true});
        EXPECT_EQ(bitsDiffering(out, finished, std::string(c.what) + ", with the epilogue"), 0) << c.what;
    }
}

TEST(GemmTest, ProductIsTheFusedChainBitForBit) {
    if (std::string(Gemm::instructionSet()) == "generic") GTEST_SKIP() << "the generic kernels need not fuse";
    const ProductCase cases[] = {
        {"one by one", 1, 1, 1}, {"ragged edges", 7, 29, 5}, {"a whole block deep", 13, 33, 256}, {"tall", 70, 3, 33}};
    for (const auto& c : cases)
        for (const bool transposed : {false, true}) {
            const std::string what = std::string(c.what) + (transposed ? ", b transposed" : "");
            const auto a = randomValues(static_cast<std::size_t>(c.m * c.k), 16);
            const auto b = randomValues(static_cast<std::size_t>(c.k * c.n), 17);
            std::vector<float> expected(static_cast<std::size_t>(c.m * c.n));
            std::vector<float> row(static_cast<std::size_t>(c.k)), column(row.size());
            for (std::int64_t i = 0; i < c.m; ++i)
                for (std::int64_t j = 0; j < c.n; ++j) {
                    for (std::int64_t p = 0; p < c.k; ++p) {
                        row[static_cast<std::size_t>(p)] = a[static_cast<std::size_t>(i * c.k + p)];
                        column[static_cast<std::size_t>(p)] =
                            b[static_cast<std::size_t>(transposed ? j * c.k + p : p * c.n + j)];
                    }
                    expected[static_cast<std::size_t>(i * c.n + j)] = fusedChain(row, column, c.k);
                }
            std::vector<float> out(expected.size());
            if (transposed)
                Gemm::multiplyTransposed(c.m, c.n, c.k, a.data(), c.k, b.data(), c.k, out.data(), c.n);
            else
                Gemm::multiply(c.m, c.n, c.k, a.data(), c.k, b.data(), c.n, out.data(), c.n);
            EXPECT_EQ(bitsDiffering(out, expected, what), 0) << what;
        }
}

TEST(GemmTest, AnEmptyDepthGivesZeros) {
    std::vector<float> out(6, 7.0f);
    Gemm::multiply(2, 3, 0, nullptr, 0, nullptr, 3, out.data(), 3);
    EXPECT_EQ(out, std::vector<float>(6, 0.0f));
}

}  // namespace
}  // namespace velmarin
