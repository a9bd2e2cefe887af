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
// many as the registers hold beside one row of b and a broadcast value: with
// 16 vector registers (AVX2) 6 × 2 accumulators leave 3 for b and the
// broadcast; a wider tile would have the compiler reload b for every row.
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
constexpr int rowsPerTile = 6;
constexpr int vectorsPerRow = 2;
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

using TileSums = Vec[tileRows][vectorsPerRow];

inline void clear(TileSums& sum) {
#pragma GCC unroll 8
    for (int r = 0; r < tileRows; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < vectorsPerRow; ++v) sum[r][v] = zero();
}

// sum += aColumn[tileRows] · bRow[tileColumns]
inline void addOuterProduct(TileSums& sum, const float* a, const float* b) {
    Vec row[vectorsPerRow];
#pragma GCC unroll 4
    for (int v = 0; v < vectorsPerRow; ++v) row[v] = load(b + v * lanes);
#pragma GCC unroll 8
    for (int r = 0; r < tileRows; ++r) {
        const Vec value = broadcast(a[r]);
#pragma GCC unroll 4
        for (int v = 0; v < vectorsPerRow; ++v) sum[r][v] = multiplyAdd(value, row[v], sum[r][v]);
    }
}

// Inline: a call spills the twelve sums to the stack and reads them back.
[[gnu::always_inline]] inline void storeTile(const TileSums& sum, float* c, std::int64_t ldc, std::int64_t rows,
                                             std::int64_t columns, const TilePlace& place, const Epilogue& epilogue);

// c[rows × columns] = (or +=) aStrip[depth × tileRows] · bStrip[depth × tileColumns].
void tile(std::int64_t depth, const float* a, const float* b, float* c, std::int64_t ldc, std::int64_t rows,
          std::int64_t columns, const TilePlace& place, const Epilogue& epilogue) {
    TileSums sum;
    clear(sum);
    for (std::int64_t k = 0; k < depth; ++k) {
        addOuterProduct(sum, a, b);
        a += tileRows;
        b += tileColumns;
    }
    storeTile(sum, c, ldc, rows, columns, place, epilogue);
}

inline void storeTile(const TileSums& sum, float* c, std::int64_t ldc, std::int64_t rows, std::int64_t columns,
                      const TilePlace& place, const Epilogue& epilogue) {
    const bool finish = place.last && (epilogue.scale || epilogue.shift || epilogue.residual || epilogue.relu);
    const float* residual = epilogue.residual ? epilogue.residual + place.row * ldc + place.column : nullptr;
    // One vector of row r: out (and the residual) as laid out in c.
    const auto finished = [&](int r, Vec value, const float* out, const float* extra) {
        if (place.accumulate) value = add(load(out), value);
        if (finish) {
            const float scale = epilogue.scale ? epilogue.scale[place.row + r] : 1.0f;
            const float shift = epilogue.shift ? epilogue.shift[place.row + r] : 0.0f;
            value = multiplyAdd(value, broadcast(scale), broadcast(shift));
            if (extra) value = add(value, load(extra));
            if (epilogue.relu) value = positivePart(value);
        }
        return value;
    };
    if (rows == tileRows && columns == tileColumns) {
#pragma GCC unroll 8
        for (int r = 0; r < tileRows; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < vectorsPerRow; ++v) {
                float* out = c + r * ldc + v * lanes;
                store(out, finished(r, sum[r][v], out, residual ? residual + r * ldc + v * lanes : nullptr));
            }
        return;
    }
    // An edge tile: the packing padded a and b with zeros, only the real part
    // is written. Its values go through the same vector steps as a whole
    // tile's, so a value's bits do not depend on where the tiles fall.
    alignas(64) float old[tileColumns], extra[tileColumns], part[tileColumns];
    for (int r = 0; r < rows; ++r) {
        std::fill(old, old + tileColumns, 0.0f);
        std::fill(extra, extra + tileColumns, 0.0f);
        if (place.accumulate) std::copy(c + r * ldc, c + r * ldc + columns, old);
        if (residual) std::copy(residual + r * ldc, residual + r * ldc + columns, extra);
        for (int v = 0; v < vectorsPerRow; ++v)
            store(part + v * lanes, finished(r, sum[r][v], old + v * lanes, residual ? extra + v * lanes : nullptr));
        std::copy(part, part + columns, c + r * ldc);
    }
}

// Columns k0 … k0 + depth of a in strips of tileRows rows, each strip depth-major.
void packA(const float* a, std::int64_t lda, std::int64_t m, std::int64_t k0, std::int64_t depth, float* dest) {
    for (std::int64_t i0 = 0; i0 < m; i0 += tileRows)
        for (std::int64_t k = 0; k < depth; ++k)
            for (std::int64_t r = 0; r < tileRows; ++r) *dest++ = i0 + r < m ? a[(i0 + r) * lda + k0 + k] : 0.0f;
}

// The blocked product. source.pack(k0, depth, n0, columns, dest) writes rows
// k0 … k0 + depth, columns n0 … n0 + columns (at most tileColumns) of b as one
// strip, depth-major, zeros past the columns. source.direct(k0, depth, n0, columns)
// says whether source.directTile() can read such a strip where it lies
// instead. Depth blocks are multiples of depthStep.
template <class Source>
void product(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const Source& source,
             float* c, std::int64_t ldc, const Epilogue& epilogue = {}, std::int64_t depthStep = 1) {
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
    // Even blocks (no short last pass), whole steps each.
    const std::int64_t depth = ((k + blocks - 1) / blocks + depthStep - 1) / depthStep * depthStep;
    thread_local std::vector<float> packedA, packedB;
    packedA.resize(static_cast<std::size_t>(strips * tileRows * k));
    packedB.resize(static_cast<std::size_t>(depth * tileColumns));
    for (std::int64_t k0 = 0; k0 < k; k0 += depth)
        packA(a, lda, m, k0, std::min(depth, k - k0), packedA.data() + strips * tileRows * k0);
    for (std::int64_t n0 = 0; n0 < n; n0 += widthBlock) {
        const std::int64_t width = std::min(widthBlock, n - n0);
        for (std::int64_t k0 = 0; k0 < k; k0 += depth) {
            const std::int64_t kc = std::min(depth, k - k0);
            const float* blockA = packedA.data() + strips * tileRows * k0;
            for (std::int64_t j0 = 0; j0 < width; j0 += tileColumns) {
                const std::int64_t columns = std::min<std::int64_t>(tileColumns, width - j0);
                const bool direct = source.direct(k0, kc, n0 + j0, columns);
                if (!direct) source.pack(k0, kc, n0 + j0, columns, packedB.data());
                for (std::int64_t s = 0; s < strips; ++s) {
                    const TilePlace place{s * tileRows, n0 + j0, k0 > 0, k0 + kc == k};
                    const std::int64_t rows = std::min<std::int64_t>(tileRows, m - s * tileRows);
                    float* out = c + s * tileRows * ldc + n0 + j0;
                    if (direct)
                        source.directTile(k0, kc, n0 + j0, blockA + s * tileRows * kc, out, ldc, rows, place, epilogue);
                    else
                        tile(kc, blockA + s * tileRows * kc, packedB.data(), out, ldc, rows, columns, place, epilogue);
                }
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
                 float* dest);

// A stride-1 convolution's strips that lie in one output row, away from the
// left and right padding, are read from the input where they are: for each
// kernel offset the strip is a contiguous run of an input row. This saves
// the packing, which costs as much as the product where there are few
// output channels. Kernel rows above or below the image add nothing: their
// weights are skipped.
struct PatchSource {
    Patches p;

    bool direct(std::int64_t k0, std::int64_t depth, std::int64_t n0, std::int64_t columns) const {
        const std::int64_t area = p.kernelH * p.kernelW;
        if (p.stride != 1 || columns != tileColumns || k0 % area != 0 || depth % area != 0) return false;
        const std::int64_t x = n0 % p.ow;
        return x + tileColumns <= p.ow && x >= p.padding && x + tileColumns - 1 + p.kernelW - 1 - p.padding < p.w;
    }

    void pack(std::int64_t k0, std::int64_t depth, std::int64_t n0, std::int64_t columns, float* dest) const {
        packPatches(p, k0, depth, n0, columns, dest);
    }

    void directTile(std::int64_t k0, std::int64_t depth, std::int64_t n0, const float* a, float* c, std::int64_t ldc,
                    std::int64_t rows, const TilePlace& place, const Epilogue& epilogue) const {
        const std::int64_t area = p.kernelH * p.kernelW;
        const std::int64_t y = n0 / p.ow, x = n0 % p.ow;
        const bool prefetch = place.row == 0 && x + 2 * tileColumns - 1 + p.kernelW - 1 - p.padding < p.w;
        TileSums sum;
        clear(sum);
        for (std::int64_t channel = k0 / area; channel < (k0 + depth) / area; ++channel) {
            const float* plane = p.in + channel * p.h * p.w;
            for (std::int64_t ky = 0; ky < p.kernelH; ++ky) {
                const std::int64_t iy = y + ky - p.padding;
                if (iy < 0 || iy >= p.h) {
                    a += p.kernelW * tileRows;
                    continue;
                }
                const float* line = plane + iy * p.w + x - p.padding;
                if (prefetch) {
                    // The next strip's run of this row: too many rows at once for the hardware to guess.
                    __builtin_prefetch(line + tileColumns + p.kernelW - 1);
                    __builtin_prefetch(line + 2 * tileColumns - 1);
                }
                for (std::int64_t kx = 0; kx < p.kernelW; ++kx) {
                    addOuterProduct(sum, a, line + kx);
                    a += tileRows;
                }
            }
        }
        storeTile(sum, c, ldc, rows, tileColumns, place, epilogue);
    }
};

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

// Sources of b for product() that are always packed.
template <class Pack>
struct PackedSource {
    Pack pack;
    bool direct(std::int64_t, std::int64_t, std::int64_t, std::int64_t) const { return false; }
    void directTile(std::int64_t, std::int64_t, std::int64_t, const float*, float*, std::int64_t, std::int64_t,
                    const TilePlace&, const Epilogue&) const {}
};
template <class Pack>
PackedSource(Pack) -> PackedSource<Pack>;

void multiply(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
              std::int64_t ldb, float* c, std::int64_t ldc) {
    const PackedSource source{
        [&](std::int64_t k0, std::int64_t depth, std::int64_t n0, std::int64_t columns, float* dest) {
            for (std::int64_t kk = 0; kk < depth; ++kk) {
                const float* row = b + (k0 + kk) * ldb + n0;
                std::copy(row, row + columns, dest);
                std::fill(dest + columns, dest + tileColumns, 0.0f);
                dest += tileColumns;
            }
        }};
    product(m, n, k, a, lda, source, c, ldc);
}

void multiplyTransposed(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                        const float* bt, std::int64_t ldbt, float* c, std::int64_t ldc) {
    const PackedSource source{
        [&](std::int64_t k0, std::int64_t depth, std::int64_t n0, std::int64_t columns, float* dest) {
            for (std::int64_t j = 0; j < tileColumns; ++j) {
                float* column = dest + j;
                if (j >= columns) {
                    for (std::int64_t kk = 0; kk < depth; ++kk) column[kk * tileColumns] = 0.0f;
                    continue;
                }
                const float* row = bt + (n0 + j) * ldbt + k0;
                for (std::int64_t kk = 0; kk < depth; ++kk) column[kk * tileColumns] = row[kk];
            }
        }};
    product(m, n, k, a, lda, source, c, ldc);
}

void convolve(const float* in, std::int64_t cin, std::int64_t h, std::int64_t w, const float* weight, std::int64_t cout,
              std::int64_t kernelH, std::int64_t kernelW, std::int64_t stride, std::int64_t padding, std::int64_t oh,
              std::int64_t ow, float* out, const Epilogue& epilogue) {
    const std::int64_t patch = cin * kernelH * kernelW;
    const PatchSource source{{in, h, w, kernelH, kernelW, stride, padding, ow}};
    product(cout, oh * ow, patch, weight, patch, source, out, oh * ow, epilogue, kernelH * kernelW);
}

const char* instructionSet() { return setName; }

}  // namespace velmarin::Gemm
