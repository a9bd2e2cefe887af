#include "speech/runtime/Gemm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__AVX512F__) || (defined(__AVX2__) && defined(__FMA__))
#include <immintrin.h>
#endif

namespace velmarin::Gemm {
namespace {

// One tile of c is rowsPerTile × (lanes · vectorsPerRow) accumulators, as
// many as the registers hold beside one row of b and a broadcast value.
#if defined(__AVX512F__)
using Vec = __m512;
constexpr int lanes = 16;
constexpr int rowsPerTile = 8;
constexpr int vectorsPerRow = 2;
constexpr const char* setName = "avx512";
inline Vec zero() { return _mm512_setzero_ps(); }
inline Vec load(const float* p) { return _mm512_loadu_ps(p); }
inline void store(float* p, Vec v) { _mm512_storeu_ps(p, v); }
inline Vec broadcast(float x) { return _mm512_set1_ps(x); }
inline Vec multiplyAdd(Vec a, Vec b, Vec c) { return _mm512_fmadd_ps(a, b, c); }
inline Vec add(Vec a, Vec b) { return _mm512_add_ps(a, b); }
// The masked form: GCC 12 warns of the undefined source _mm512_max_ps passes.
inline Vec positivePart(Vec a) { return _mm512_maskz_max_ps(static_cast<__mmask16>(0xFFFF), a, _mm512_setzero_ps()); }
#elif defined(__AVX2__) && defined(__FMA__)
using Vec = __m256;
constexpr int lanes = 8;
constexpr int rowsPerTile = 4;
constexpr int vectorsPerRow = 3;
constexpr const char* setName = "avx2+fma";
inline Vec zero() { return _mm256_setzero_ps(); }
inline Vec load(const float* p) { return _mm256_loadu_ps(p); }
inline void store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
inline Vec broadcast(float x) { return _mm256_set1_ps(x); }
inline Vec multiplyAdd(Vec a, Vec b, Vec c) { return _mm256_fmadd_ps(a, b, c); }
inline Vec add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
inline Vec positivePart(Vec a) { return _mm256_max_ps(a, _mm256_setzero_ps()); }
#else
// The compiler's own vectors: whatever the target has, or plain floats.
using Vec = float __attribute__((vector_size(16)));
constexpr int lanes = 4;
constexpr int rowsPerTile = 4;
constexpr int vectorsPerRow = 4;
constexpr const char* setName = "generic";
inline Vec zero() { return Vec{}; }
inline Vec load(const float* p) {
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, Vec v) { std::memcpy(p, &v, sizeof v); }
inline Vec broadcast(float x) { return Vec{x, x, x, x}; }
inline Vec multiplyAdd(Vec a, Vec b, Vec c) { return a * b + c; }
inline Vec add(Vec a, Vec b) { return a + b; }
inline Vec positivePart(Vec a) {
    for (int i = 0; i < lanes; ++i) a[i] = a[i] > 0.0f ? a[i] : 0.0f;
    return a;
}
#endif

constexpr int tileRows = rowsPerTile;
constexpr int tileColumns = lanes * vectorsPerRow;
// A block of a (all its rows × depthBlock) stays in the second-level cache
// while the strips of b pass through the first.
constexpr std::int64_t depthBlock = 256;
constexpr std::int64_t widthBlock = tileColumns * 16;

// Where a tile of the output is: its first row and column, for the epilogue's
// per-row values and its residual (laid out as the output).
struct TilePlace {
    std::int64_t row, column;
    bool accumulate;  // add to what earlier depth blocks left in c
    bool last;        // the last depth block: apply the epilogue
};

// c[rows × columns] = (or +=) aStrip[depth × tileRows] · bStrip[depth × tileColumns].
void tile(std::int64_t depth, const float* a, const float* b, float* c, std::int64_t ldc, std::int64_t rows,
          std::int64_t columns, const TilePlace& place, const Epilogue& epilogue) {
    Vec sum[tileRows][vectorsPerRow];
#pragma GCC unroll 8
    for (int r = 0; r < tileRows; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < vectorsPerRow; ++v) sum[r][v] = zero();
    for (std::int64_t k = 0; k < depth; ++k) {
        Vec row[vectorsPerRow];
#pragma GCC unroll 4
        for (int v = 0; v < vectorsPerRow; ++v) row[v] = load(b + v * lanes);
#pragma GCC unroll 8
        for (int r = 0; r < tileRows; ++r) {
            const Vec value = broadcast(a[r]);
#pragma GCC unroll 4
            for (int v = 0; v < vectorsPerRow; ++v) sum[r][v] = multiplyAdd(value, row[v], sum[r][v]);
        }
        a += tileRows;
        b += tileColumns;
    }
    const bool finish = place.last && (epilogue.scale || epilogue.shift || epilogue.residual || epilogue.relu);
    const float* residual = epilogue.residual ? epilogue.residual + place.row * ldc + place.column : nullptr;
    if (rows == tileRows && columns == tileColumns) {
#pragma GCC unroll 8
        for (int r = 0; r < tileRows; ++r) {
            const float scale = epilogue.scale ? epilogue.scale[place.row + r] : 1.0f;
            const float shift = epilogue.shift ? epilogue.shift[place.row + r] : 0.0f;
#pragma GCC unroll 4
            for (int v = 0; v < vectorsPerRow; ++v) {
                float* out = c + r * ldc + v * lanes;
                Vec value = place.accumulate ? add(load(out), sum[r][v]) : sum[r][v];
                if (finish) {
                    value = multiplyAdd(value, broadcast(scale), broadcast(shift));
                    if (residual) value = add(value, load(residual + r * ldc + v * lanes));
                    if (epilogue.relu) value = positivePart(value);
                }
                store(out, value);
            }
        }
        return;
    }
    // An edge tile: the packing padded a and b with zeros, only the real part is written.
    alignas(64) float part[tileRows][tileColumns];
    for (int r = 0; r < tileRows; ++r)
        for (int v = 0; v < vectorsPerRow; ++v) store(&part[r][v * lanes], sum[r][v]);
    for (std::int64_t r = 0; r < rows; ++r) {
        const float scale = epilogue.scale ? epilogue.scale[place.row + r] : 1.0f;
        const float shift = epilogue.shift ? epilogue.shift[place.row + r] : 0.0f;
        for (std::int64_t j = 0; j < columns; ++j) {
            float value = place.accumulate ? c[r * ldc + j] + part[r][j] : part[r][j];
            if (finish) {
                value = value * scale + shift;
                if (residual) value += residual[r * ldc + j];
                if (epilogue.relu) value = value > 0.0f ? value : 0.0f;
            }
            c[r * ldc + j] = value;
        }
    }
}

// Columns k0 … k0 + depth of a in strips of tileRows rows, each strip depth-major.
void packA(const float* a, std::int64_t lda, std::int64_t m, std::int64_t k0, std::int64_t depth, float* dest) {
    for (std::int64_t i0 = 0; i0 < m; i0 += tileRows)
        for (std::int64_t k = 0; k < depth; ++k)
            for (std::int64_t r = 0; r < tileRows; ++r)
                *dest++ = i0 + r < m ? a[(i0 + r) * lda + k0 + k] : 0.0f;
}

// The blocked product. packB(k0, depth, n0, width, dest) writes rows k0 … k0 + depth,
// columns n0 … n0 + width of b as strips of tileColumns columns (zeros past the
// width), each strip depth-major.
template <class PackB>
void product(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const PackB& packB,
             float* c, std::int64_t ldc, const Epilogue& epilogue = {}) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) {
                float value = epilogue.shift ? epilogue.shift[i] : 0.0f;
                if (epilogue.residual) value += epilogue.residual[i * ldc + j];
                c[i * ldc + j] = epilogue.relu && value < 0.0f ? 0.0f : value;
            }
        return;
    }
    const std::int64_t strips = (m + tileRows - 1) / tileRows;
    const std::int64_t blocks = (k + depthBlock - 1) / depthBlock;
    const std::int64_t depth = (k + blocks - 1) / blocks;  // even blocks: no short last pass
    thread_local std::vector<float> packedA, packedB;
    packedA.resize(static_cast<std::size_t>(strips * tileRows * k));
    packedB.resize(static_cast<std::size_t>(depth * widthBlock));
    for (std::int64_t k0 = 0; k0 < k; k0 += depth)
        packA(a, lda, m, k0, std::min(depth, k - k0), packedA.data() + strips * tileRows * k0);
    for (std::int64_t n0 = 0; n0 < n; n0 += widthBlock) {
        const std::int64_t width = std::min(widthBlock, n - n0);
        for (std::int64_t k0 = 0; k0 < k; k0 += depth) {
            const std::int64_t kc = std::min(depth, k - k0);
            packB(k0, kc, n0, width, packedB.data());
            const float* blockA = packedA.data() + strips * tileRows * k0;
            for (std::int64_t j0 = 0; j0 < width; j0 += tileColumns) {
                const float* stripB = packedB.data() + (j0 / tileColumns) * kc * tileColumns;
                const std::int64_t columns = std::min<std::int64_t>(tileColumns, width - j0);
                for (std::int64_t s = 0; s < strips; ++s)
                    tile(kc, blockA + s * tileRows * kc, stripB, c + s * tileRows * ldc + n0 + j0, ldc,
                         std::min<std::int64_t>(tileRows, m - s * tileRows), columns,
                         {s * tileRows, n0 + j0, k0 > 0, k0 + kc == k}, epilogue);
            }
        }
    }
}

// Runs here are shorter than a tile row: inline stores, not a library call each.
inline void fillZeros(float* out, std::int64_t from, std::int64_t to) {
    for (; from + lanes <= to; from += lanes) store(out + from, zero());
    for (; from < to; ++from) out[from] = 0.0f;
}

struct Patches {
    const float* in;
    std::int64_t h, w, kernelH, kernelW, stride, padding, ow;
};

// The patch matrix's rows k0 … k0 + depth (input channel, kernel row, kernel
// column) at output positions n0 … n0 + width, packed as product() wants them.
// Positions of one output row read one input row: with stride 1 each kernel
// offset is a contiguous copy between zeros of the padding.
void packPatches(const Patches& p, std::int64_t k0, std::int64_t depth, std::int64_t n0, std::int64_t width,
                 float* dest) {
    struct Run {
        std::int64_t offset, length, y, x;
    };
    const std::int64_t area = p.kernelH * p.kernelW;
    for (std::int64_t j0 = 0; j0 < width; j0 += tileColumns) {
        const std::int64_t columns = std::min<std::int64_t>(tileColumns, width - j0);
        Run runs[tileColumns];
        int runCount = 0;
        for (std::int64_t j = 0; j < columns;) {
            const std::int64_t position = n0 + j0 + j;
            const std::int64_t y = position / p.ow, x = position % p.ow;
            const std::int64_t length = std::min(columns - j, p.ow - x);
            runs[runCount++] = {j, length, y, x};
            j += length;
        }
        std::int64_t channel = k0 / area, ky = (k0 % area) / p.kernelW, kx = k0 % p.kernelW;
        for (std::int64_t k = 0; k < depth; ++k) {
            const float* plane = p.in + channel * p.h * p.w;
            for (int r = 0; r < runCount; ++r) {
                const Run& run = runs[r];
                float* out = dest + run.offset;
                const std::int64_t iy = run.y * p.stride + ky - p.padding;
                if (iy < 0 || iy >= p.h) {
                    fillZeros(out, 0, run.length);
                    continue;
                }
                const float* line = plane + iy * p.w;
                const std::int64_t ix0 = run.x * p.stride + kx - p.padding;
                if (p.stride == 1) {
                    const std::int64_t low = std::clamp<std::int64_t>(-ix0, 0, run.length);
                    const std::int64_t high = std::clamp<std::int64_t>(p.w - ix0, low, run.length);
                    fillZeros(out, 0, low);
                    std::int64_t t = low;
                    for (; t + lanes <= high; t += lanes) store(out + t, load(line + ix0 + t));
                    for (; t < high; ++t) out[t] = line[ix0 + t];
                    fillZeros(out, high, run.length);
                } else {
                    for (std::int64_t t = 0; t < run.length; ++t) {
                        const std::int64_t ix = ix0 + t * p.stride;
                        out[t] = ix >= 0 && ix < p.w ? line[ix] : 0.0f;
                    }
                }
            }
            fillZeros(dest, columns, tileColumns);
            dest += tileColumns;
            if (++kx == p.kernelW) {
                kx = 0;
                if (++ky == p.kernelH) {
                    ky = 0;
                    ++channel;
                }
            }
        }
    }
}

}  // namespace

void multiply(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
              std::int64_t ldb, float* c, std::int64_t ldc) {
    const auto packB = [&](std::int64_t k0, std::int64_t depth, std::int64_t n0, std::int64_t width, float* dest) {
        for (std::int64_t j0 = 0; j0 < width; j0 += tileColumns) {
            const std::int64_t columns = std::min<std::int64_t>(tileColumns, width - j0);
            for (std::int64_t kk = 0; kk < depth; ++kk) {
                const float* row = b + (k0 + kk) * ldb + n0 + j0;
                std::copy(row, row + columns, dest);
                std::fill(dest + columns, dest + tileColumns, 0.0f);
                dest += tileColumns;
            }
        }
    };
    product(m, n, k, a, lda, packB, c, ldc);
}

void multiplyTransposed(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                        const float* bt, std::int64_t ldbt, float* c, std::int64_t ldc) {
    const auto packB = [&](std::int64_t k0, std::int64_t depth, std::int64_t n0, std::int64_t width, float* dest) {
        for (std::int64_t j0 = 0; j0 < width; j0 += tileColumns) {
            const std::int64_t columns = std::min<std::int64_t>(tileColumns, width - j0);
            for (std::int64_t j = 0; j < tileColumns; ++j) {
                float* column = dest + j;
                if (j >= columns) {
                    for (std::int64_t kk = 0; kk < depth; ++kk) column[kk * tileColumns] = 0.0f;
                    continue;
                }
                const float* row = bt + (n0 + j0 + j) * ldbt + k0;
                for (std::int64_t kk = 0; kk < depth; ++kk) column[kk * tileColumns] = row[kk];
            }
            dest += depth * tileColumns;
        }
    };
    product(m, n, k, a, lda, packB, c, ldc);
}

void convolve(const float* in, std::int64_t cin, std::int64_t h, std::int64_t w, const float* weight,
              std::int64_t cout, std::int64_t kernelH, std::int64_t kernelW, std::int64_t stride,
              std::int64_t padding, std::int64_t oh, std::int64_t ow, float* out, const Epilogue& epilogue) {
    const std::int64_t patch = cin * kernelH * kernelW;
    const Patches patches{in, h, w, kernelH, kernelW, stride, padding, ow};
    const auto packB = [&](std::int64_t k0, std::int64_t depth, std::int64_t n0, std::int64_t width, float* dest) {
        packPatches(patches, k0, depth, n0, width, dest);
    };
    product(cout, oh * ow, patch, weight, patch, packB, out, oh * ow, epilogue);
}

const char* instructionSet() { return setName; }

}  // namespace velmarin::Gemm
