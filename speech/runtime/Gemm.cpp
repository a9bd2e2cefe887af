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
inline Vec subtract(Vec a, Vec b) { return _mm512_sub_ps(a, b); }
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
inline Vec subtract(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
// p[0 … 2·lanes) apart into its even and odd places, and back.
inline void deinterleave(const float* p, Vec& even, Vec& odd) {
    const Vec a = load(p), b = load(p + lanes);
    even = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xD8));
    odd = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8));
}
inline void interleave(Vec even, Vec odd, float* p) {
    const Vec low = _mm256_unpacklo_ps(even, odd), high = _mm256_unpackhi_ps(even, odd);
    store(p, _mm256_permute2f128_ps(low, high, 0x20));
    store(p + lanes, _mm256_permute2f128_ps(low, high, 0x31));
}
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
inline Vec subtract(Vec a, Vec b) { return a - b; }
inline Vec positivePart(Vec a) {
    for (int i = 0; i < lanes; ++i) a[i] = a[i] > 0.0f ? a[i] : 0.0f;
    return a;
}
#endif

#if defined(__AVX512F__) || !(defined(__AVX2__) && defined(__FMA__))
// Where no shuffles are written for the vectors: element by element.
inline void deinterleave(const float* p, Vec& even, Vec& odd) {
    alignas(64) float e[lanes], o[lanes];
    for (int i = 0; i < lanes; ++i) {
        e[i] = p[2 * i];
        o[i] = p[2 * i + 1];
    }
    even = load(e);
    odd = load(o);
}
inline void interleave(Vec even, Vec odd, float* p) {
    alignas(64) float e[lanes], o[lanes];
    store(e, even);
    store(o, odd);
    for (int i = 0; i < lanes; ++i) {
        p[2 * i] = e[i];
        p[2 * i + 1] = o[i];
    }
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

inline bool finishes(const Epilogue& epilogue) {
    return epilogue.scale || epilogue.shift || epilogue.residual || epilogue.relu;
}

// The epilogue on one vector of output row `row`; `extra` is the residual's
// vector at the same place, or null.
inline Vec finished(Vec value, const Epilogue& epilogue, std::int64_t row, const float* extra) {
    const float scale = epilogue.scale ? epilogue.scale[row] : 1.0f;
    const float shift = epilogue.shift ? epilogue.shift[row] : 0.0f;
    value = multiplyAdd(value, broadcast(scale), broadcast(shift));
    if (extra) value = add(value, load(extra));
    if (epilogue.relu) value = positivePart(value);
    return value;
}

inline void storeTile(const TileSums& sum, float* c, std::int64_t ldc, std::int64_t rows, std::int64_t columns,
                      const TilePlace& place, const Epilogue& epilogue) {
    const bool finish = place.last && finishes(epilogue);
    const float* residual = epilogue.residual ? epilogue.residual + place.row * ldc + place.column : nullptr;
    // One vector of row r: out (and the residual) as laid out in c.
    const auto finishedHere = [&](int r, Vec value, const float* out, const float* extra) {
        if (place.accumulate) value = add(load(out), value);
        return finish ? finished(value, epilogue, place.row + r, extra) : value;
    };
    if (rows == tileRows && columns == tileColumns) {
#pragma GCC unroll 8
        for (int r = 0; r < tileRows; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < vectorsPerRow; ++v) {
                float* out = c + r * ldc + v * lanes;
                store(out, finishedHere(r, sum[r][v], out, residual ? residual + r * ldc + v * lanes : nullptr));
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
            store(part + v * lanes,
                  finishedHere(r, sum[r][v], old + v * lanes, residual ? extra + v * lanes : nullptr));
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
                    std::int64_t t = 0;
                    if (p.stride == 2) {
                        // The even places of a run read whole vectors at a time, and what lies
                        // past them stays inside the row.
                        for (; t < run.length && ix0 + 2 * t < 0; ++t) out[t] = 0.0f;
                        for (; t + lanes <= run.length && ix0 + 2 * (t + lanes) <= p.w; t += lanes) {
                            Vec even, odd;
                            deinterleave(line + ix0 + 2 * t, even, odd);
                            store(out + t, even);
                        }
                    }
                    for (; t < run.length; ++t) {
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

namespace {

// Winograd's F(2×2, 3×3): V = Bᵀ d B of each 4×4 tile of the input (tiles two
// apart, so each covers a 2×2 of outputs), U = G g Gᵀ of each filter, for each
// of the 16 points the product M = U · V over the channels, and Y = Aᵀ M A.
constexpr int points = 16;

// U of every filter, each point's as product() packs a: strips of tileRows
// output channels, depth (input channel) major, zero rows past cout.
void transformFilters(const float* weight, std::int64_t cin, std::int64_t cout, std::int64_t strips, float* u) {
    const std::int64_t pointSize = strips * tileRows * cin;
    std::fill(u, u + points * pointSize, 0.0f);
    for (std::int64_t o = 0; o < cout; ++o)
        for (std::int64_t i = 0; i < cin; ++i) {
            const float* g = weight + (o * cin + i) * 9;
            float rows[4][3];  // G g: the kernel rows combined
            for (int x = 0; x < 3; ++x) {
                rows[0][x] = g[x];
                rows[1][x] = 0.5f * (g[x] + g[3 + x] + g[6 + x]);
                rows[2][x] = 0.5f * (g[x] - g[3 + x] + g[6 + x]);
                rows[3][x] = g[6 + x];
            }
            float* at = u + ((o / tileRows) * cin + i) * tileRows + o % tileRows;
            for (int r = 0; r < 4; ++r) {
                const float value[4] = {rows[r][0], 0.5f * (rows[r][0] + rows[r][1] + rows[r][2]),
                                        0.5f * (rows[r][0] - rows[r][1] + rows[r][2]), rows[r][2]};
                for (int q = 0; q < 4; ++q) at[(r * 4 + q) * pointSize] = value[q];
            }
        }
}

// V of the tiles tx0 … tx0 + 16·groups of tile row ty, each point's and
// group's as product() packs b: v[point][group][channel][16]. Tiles past the
// input's edge read zeros.
void transformInput(const float* in, std::int64_t cin, std::int64_t h, std::int64_t w, std::int64_t ty,
                    std::int64_t tx0, std::int64_t groups, float* v, std::vector<float>& scratch) {
    const std::int64_t tiles = groups * tileColumns;
    const std::int64_t width = 2 * tiles + 2;  // input columns 2·tx0 − 1 …
    const std::int64_t half = tiles + 1;       // even and odd columns apart
    scratch.resize(static_cast<std::size_t>(5 * width + 8 * half));
    float* zeros = scratch.data();
    float* padded = zeros + width;
    float* split = padded + 4 * width;
    std::fill(zeros, zeros + width, 0.0f);
    const std::int64_t x0 = 2 * tx0 - 1;
    const std::int64_t low = std::max<std::int64_t>(0, -x0), high = std::clamp<std::int64_t>(w - x0, low, width);
    const bool inside = low == 0 && high == width;
    const std::int64_t step = groups * cin * tileColumns;  // from one point to the next
    for (std::int64_t k = 0; k < cin; ++k) {
        const float* plane = in + k * h * w;
        const float* d[4];
        for (int r = 0; r < 4; ++r) {
            const std::int64_t iy = 2 * ty - 1 + r;
            if (iy < 0 || iy >= h) {
                d[r] = zeros;
            } else if (inside) {
                d[r] = plane + iy * w + x0;
            } else {
                // Near the left or right edge: the row between zeros.
                float* row = padded + r * width;
                const float* from = plane + iy * w + x0;
                for (std::int64_t c = 0; c < low; ++c) row[c] = 0.0f;
                for (std::int64_t c = low; c < high; ++c) row[c] = from[c];
                for (std::int64_t c = high; c < width; ++c) row[c] = 0.0f;
                d[r] = row;
            }
        }
        // Bᵀ d: the rows combined, even and odd columns apart.
        float* e[4];
        float* o[4];
        for (int r = 0; r < 4; ++r) {
            e[r] = split + 2 * r * half;
            o[r] = e[r] + half;
        }
        for (std::int64_t j = 0; j < tiles; j += lanes) {
            Vec de[4], dO[4];
            for (int r = 0; r < 4; ++r) deinterleave(d[r] + 2 * j, de[r], dO[r]);
            store(e[0] + j, subtract(de[0], de[2]));
            store(o[0] + j, subtract(dO[0], dO[2]));
            store(e[1] + j, add(de[1], de[2]));
            store(o[1] + j, add(dO[1], dO[2]));
            store(e[2] + j, subtract(de[2], de[1]));
            store(o[2] + j, subtract(dO[2], dO[1]));
            store(e[3] + j, subtract(de[1], de[3]));
            store(o[3] + j, subtract(dO[1], dO[3]));
        }
        // The last two columns: the right half of the last tile's window.
        {
            const std::int64_t c = 2 * tiles;
            e[0][tiles] = d[0][c] - d[2][c];
            o[0][tiles] = d[0][c + 1] - d[2][c + 1];
            e[1][tiles] = d[1][c] + d[2][c];
            o[1][tiles] = d[1][c + 1] + d[2][c + 1];
            e[2][tiles] = d[2][c] - d[1][c];
            o[2][tiles] = d[2][c + 1] - d[1][c + 1];
            e[3][tiles] = d[1][c] - d[3][c];
            o[3][tiles] = d[1][c + 1] - d[3][c + 1];
        }
        // · B: the columns of each tile (2j … 2j + 3) combined.
        for (int r = 0; r < 4; ++r) {
            const float* even = e[r];
            const float* odd = o[r];
            for (std::int64_t g = 0; g < groups; ++g) {
                float* out = v + ((r * 4 * groups + g) * cin + k) * tileColumns;
                const std::int64_t j0 = g * tileColumns;
                for (int j = 0; j < tileColumns; j += lanes) {
                    const Vec c0 = load(even + j0 + j), c1 = load(odd + j0 + j), c2 = load(even + j0 + j + 1),
                              c3 = load(odd + j0 + j + 1);
                    store(out + j, subtract(c0, c2));
                    store(out + step + j, add(c1, c2));
                    store(out + 2 * step + j, subtract(c2, c1));
                    store(out + 3 * step + j, subtract(c1, c3));
                }
            }
        }
    }
}

// Aᵀ M A for output channel o of a block: the 2×2 outputs of each tile j as
// top[2j], top[2j + 1], bottom[2j], bottom[2j + 1].
void transformOutput(const float* mo, std::int64_t step, std::int64_t tiles, float* top, float* bottom) {
    for (std::int64_t j = 0; j < tiles; j += lanes) {
        Vec s0[4], s1[4];
        for (int q = 0; q < 4; ++q) {
            const Vec p0 = load(mo + q * step + j), p1 = load(mo + (4 + q) * step + j),
                      p2 = load(mo + (8 + q) * step + j), p3 = load(mo + (12 + q) * step + j);
            s0[q] = add(add(p0, p1), p2);
            s1[q] = subtract(subtract(p1, p2), p3);
        }
        interleave(add(add(s0[0], s0[1]), s0[2]), subtract(subtract(s0[1], s0[2]), s0[3]), top + 2 * j);
        interleave(add(add(s1[0], s1[1]), s1[2]), subtract(subtract(s1[1], s1[2]), s1[3]), bottom + 2 * j);
    }
}

}  // namespace

void convolve3x3(const float* in, std::int64_t cin, std::int64_t h, std::int64_t w, const float* weight,
                 std::int64_t cout, float* out, const Epilogue& epilogue) {
    if (cin <= 0 || cout <= 0 || h <= 0 || w <= 0) {
        convolve(in, cin, h, w, weight, cout, 3, 3, 1, 1, h, w, out, epilogue);
        return;
    }
    const std::int64_t strips = (cout + tileRows - 1) / tileRows, rows = strips * tileRows;
    const std::int64_t tileRowsOfOutput = (h + 1) / 2, tilesPerRow = (w + 1) / 2;
    // As many groups of tiles as keep a block's V and M in the second-level cache.
    const std::int64_t perTile = points * (cin + rows) * static_cast<std::int64_t>(sizeof(float));
    const std::int64_t fit = std::max<std::int64_t>(1, (384 << 10) / (perTile * tileColumns));
    const std::int64_t groups = std::min(fit, (tilesPerRow + tileColumns - 1) / tileColumns);
    const std::int64_t tiles = groups * tileColumns;
    thread_local std::vector<float> u, v, m, scratch, line;
    u.resize(static_cast<std::size_t>(points * rows * cin));
    v.resize(static_cast<std::size_t>(points * cin * tiles));
    m.resize(static_cast<std::size_t>(points * rows * tiles));
    line.resize(static_cast<std::size_t>(4 * tiles));
    transformFilters(weight, cin, cout, strips, u.data());
    const std::int64_t pointSize = rows * cin;
    const bool finish = finishes(epilogue);
    for (std::int64_t ty = 0; ty < tileRowsOfOutput; ++ty)
        for (std::int64_t tx0 = 0; tx0 < tilesPerRow; tx0 += tiles) {
            transformInput(in, cin, h, w, ty, tx0, groups, v.data(), scratch);
            for (int point = 0; point < points; ++point)
                for (std::int64_t g = 0; g < groups; ++g) {
                    const float* b = v.data() + (point * groups + g) * cin * tileColumns;
                    for (std::int64_t s = 0; s < strips; ++s)
                        tile(cin, u.data() + point * pointSize + s * tileRows * cin, b,
                             m.data() + (point * rows + s * tileRows) * tiles + g * tileColumns, tiles, tileRows,
                             tileColumns, TilePlace{0, 0, false, true}, Epilogue{});
                }
            // Aᵀ M A, two output rows at a time, then the epilogue on them as laid out.
            const std::int64_t y0 = 2 * ty, x0 = 2 * tx0;
            const std::int64_t columns = std::min(2 * tiles, w - x0);
            float* top = line.data();
            float* bottom = top + 2 * tiles;
            for (std::int64_t o = 0; o < cout; ++o) {
                const float* mo = m.data() + o * tiles;
                const std::int64_t step = rows * tiles;  // from one point to the next
                transformOutput(mo, step, tiles, top, bottom);
                for (int r = 0; r < 2 && y0 + r < h; ++r) {
                    const float* from = r == 0 ? top : bottom;  // 2·tiles floats, a whole number of vectors
                    const std::int64_t at = (o * h + y0 + r) * w + x0;
                    float* to = out + at;
                    if (!finish) {
                        std::copy(from, from + columns, to);
                        continue;
                    }
                    const float* extra = epilogue.residual ? epilogue.residual + at : nullptr;
                    std::int64_t x = 0;
                    for (; x + lanes <= columns; x += lanes)
                        store(to + x, finished(load(from + x), epilogue, o, extra ? extra + x : nullptr));
                    if (x < columns) {
                        // The row's last part of a vector, through the same steps.
                        alignas(64) float part[lanes], rest[lanes] = {};
                        if (extra) std::copy(extra + x, extra + columns, rest);
                        store(part, finished(load(from + x), epilogue, o, extra ? rest : nullptr));
                        std::copy(part, part + (columns - x), to + x);
                    }
                }
            }
        }
}

const char* instructionSet() { return setName; }

}  // namespace velmarin::Gemm
