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
// p[0 … 2·lanes) apart into its even and odd places.
inline void deinterleave(const float* p, Vec& even, Vec& odd) {
    const Vec a = load(p), b = load(p + lanes);
    even = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xD8));
    odd = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8));
}
// p[0 … 4·lanes) by place modulo 4: place[q] holds p[4i + q]; and back.
inline void deinterleave4(const float* p, Vec place[4]) {
    const Vec x0 = load(p), x1 = load(p + lanes), x2 = load(p + 2 * lanes), x3 = load(p + 3 * lanes);
    // Groups of four, i and i + 4 in one register, then four by four transposed in each half.
    const Vec g0 = _mm256_permute2f128_ps(x0, x2, 0x20), g1 = _mm256_permute2f128_ps(x0, x2, 0x31),
              g2 = _mm256_permute2f128_ps(x1, x3, 0x20), g3 = _mm256_permute2f128_ps(x1, x3, 0x31);
    const Vec low01 = _mm256_unpacklo_ps(g0, g1), low23 = _mm256_unpacklo_ps(g2, g3),
              high01 = _mm256_unpackhi_ps(g0, g1), high23 = _mm256_unpackhi_ps(g2, g3);
    place[0] = _mm256_shuffle_ps(low01, low23, 0x44);
    place[1] = _mm256_shuffle_ps(low01, low23, 0xEE);
    place[2] = _mm256_shuffle_ps(high01, high23, 0x44);
    place[3] = _mm256_shuffle_ps(high01, high23, 0xEE);
}
inline void interleave4(const Vec place[4], float* p) {
    const Vec low01 = _mm256_unpacklo_ps(place[0], place[1]), high01 = _mm256_unpackhi_ps(place[0], place[1]),
              low23 = _mm256_unpacklo_ps(place[2], place[3]), high23 = _mm256_unpackhi_ps(place[2], place[3]);
    const Vec g0 = _mm256_shuffle_ps(low01, low23, 0x44), g1 = _mm256_shuffle_ps(low01, low23, 0xEE),
              g2 = _mm256_shuffle_ps(high01, high23, 0x44), g3 = _mm256_shuffle_ps(high01, high23, 0xEE);
    store(p, _mm256_permute2f128_ps(g0, g1, 0x20));
    store(p + lanes, _mm256_permute2f128_ps(g2, g3, 0x20));
    store(p + 2 * lanes, _mm256_permute2f128_ps(g0, g1, 0x31));
    store(p + 3 * lanes, _mm256_permute2f128_ps(g2, g3, 0x31));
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
inline void deinterleave4(const float* p, Vec place[4]) {
    alignas(64) float q[4][lanes];
    for (int i = 0; i < lanes; ++i)
        for (int k = 0; k < 4; ++k) q[k][i] = p[4 * i + k];
    for (int k = 0; k < 4; ++k) place[k] = load(q[k]);
}
inline void interleave4(const Vec place[4], float* p) {
    alignas(64) float q[4][lanes];
    for (int k = 0; k < 4; ++k) store(q[k], place[k]);
    for (int i = 0; i < lanes; ++i)
        for (int k = 0; k < 4; ++k) p[4 * i + k] = q[k][i];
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

// Winograd's F(4×4, 3×3) at the points 0, ±1, ±2 and ∞: V = Bᵀ d B of each
// 6×6 tile of the input (tiles four apart, so each covers a 4×4 of outputs),
// U = G g Gᵀ of each filter, for each of the 36 points the product M = U · V
// over the channels, and Y = Aᵀ M A.
constexpr int side = 6;
constexpr int points = side * side;
constexpr int outputSide = 4;
// Groups of tiles a block takes where the filters don't stay in the second-level cache.
constexpr std::int64_t sharedFilterGroups = 4;

// G: a filter's values at the points, scaled for the output transform.
constexpr double filterAtPoints[side][3] = {{1.0 / 4, 0, 0},
                                            {-1.0 / 6, -1.0 / 6, -1.0 / 6},
                                            {-1.0 / 6, 1.0 / 6, -1.0 / 6},
                                            {1.0 / 24, 1.0 / 12, 1.0 / 6},
                                            {1.0 / 24, -1.0 / 12, 1.0 / 6},
                                            {0, 0, 1}};

// Bᵀ x of one line x of a tile, for vectors of tiles and single values alike.
template <class T>
inline void inputAtPoints(const T x[side], T y[side]) {
    const T a = x[4] - 4.0f * x[2], b = x[3] - 4.0f * x[1];
    const T c = x[4] - x[2], e = 2.0f * (x[3] - x[1]);
    y[0] = 4.0f * x[0] - 5.0f * x[2] + x[4];
    y[1] = a + b;
    y[2] = a - b;
    y[3] = c + e;
    y[4] = c - e;
    y[5] = 4.0f * x[1] - 5.0f * x[3] + x[5];
}

// Aᵀ m of one line m of a tile's points.
inline void outputOfPoints(const Vec m[side], Vec y[outputSide]) {
    const Vec a = m[1] + m[2], b = m[1] - m[2], c = m[3] + m[4], e = m[3] - m[4];
    y[0] = m[0] + a + c;
    y[1] = b + 2.0f * e;
    y[2] = a + 4.0f * c;
    y[3] = b + 8.0f * e + m[5];
}

// V of the tiles tx0 … tx0 + 16·groups of tile row ty, each point's and
// group's as product() packs b: v[point][group][channel][16]. Tiles past the
// input's edge read zeros.
void transformInput(const float* in, std::int64_t cin, std::int64_t h, std::int64_t w, std::int64_t ty,
                    std::int64_t tx0, std::int64_t groups, float* v, std::vector<float>& scratch) {
    const std::int64_t tiles = groups * tileColumns;
    const std::int64_t body = outputSide * tiles;  // input columns 4·tx0 − 1 …, whole vectors
    const std::int64_t width = body + 2;           // … and the last tile's window past them
    const std::int64_t part = tiles + 1;           // the columns of one place modulo 4
    scratch.resize(static_cast<std::size_t>((1 + 2 * side) * width + side * 4 * part));
    float* zeros = scratch.data();
    float* padded = zeros + width;
    float* combined = padded + side * width;
    float* parts = combined + side * width;
    std::fill(zeros, zeros + width, 0.0f);
    const std::int64_t x0 = outputSide * tx0 - 1;
    const std::int64_t low = std::max<std::int64_t>(0, -x0), high = std::clamp<std::int64_t>(w - x0, low, width);
    const bool inside = low == 0 && high == width;
    const std::int64_t step = groups * cin * tileColumns;  // from one point to the next
    for (std::int64_t k = 0; k < cin; ++k) {
        const float* plane = in + k * h * w;
        const float* d[side];
        for (int r = 0; r < side; ++r) {
            const std::int64_t iy = outputSide * ty - 1 + r;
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
        // Bᵀ d: the rows combined.
        for (std::int64_t c = 0; c < body; c += lanes) {
            Vec x[side], y[side];
            for (int r = 0; r < side; ++r) x[r] = load(d[r] + c);
            inputAtPoints(x, y);
            for (int r = 0; r < side; ++r) store(combined + r * width + c, y[r]);
        }
        for (std::int64_t c = body; c < width; ++c) {
            float x[side], y[side];
            for (int r = 0; r < side; ++r) x[r] = d[r][c];
            inputAtPoints(x, y);
            for (int r = 0; r < side; ++r) combined[r * width + c] = y[r];
        }
        // Each combined row by column modulo 4, so tile j's window is place 0 … 3 at j, then 0 and 1 at j + 1.
        for (int r = 0; r < side; ++r) {
            const float* row = combined + r * width;
            float* at = parts + r * 4 * part;
            for (std::int64_t j = 0; j < tiles; j += lanes) {
                Vec place[4];
                deinterleave4(row + 4 * j, place);
                for (int q = 0; q < 4; ++q) store(at + q * part + j, place[q]);
            }
            at[tiles] = row[body];
            at[part + tiles] = row[body + 1];
        }
        // · B: the columns of each tile combined.
        for (int r = 0; r < side; ++r) {
            const float* at = parts + r * 4 * part;
            for (std::int64_t g = 0; g < groups; ++g) {
                float* out = v + ((r * side * groups + g) * cin + k) * tileColumns;
                const std::int64_t j0 = g * tileColumns;
                for (int j = 0; j < tileColumns; j += lanes) {
                    Vec x[side], y[side];
                    for (int q = 0; q < 4; ++q) x[q] = load(at + q * part + j0 + j);
                    x[4] = load(at + j0 + j + 1);
                    x[5] = load(at + part + j0 + j + 1);
                    inputAtPoints(x, y);
                    for (int q = 0; q < side; ++q) store(out + q * step + j, y[q]);
                }
            }
        }
    }
}

// Aᵀ M A for output channel o of a block: the 4×4 outputs of each tile j at
// rows[0 … 3][4j … 4j + 3].
void transformOutput(const float* mo, std::int64_t step, std::int64_t tiles, float* const rows[outputSide]) {
    for (std::int64_t j = 0; j < tiles; j += lanes) {
        Vec combined[outputSide][side];  // Aᵀ M
        for (int q = 0; q < side; ++q) {
            Vec m[side], y[outputSide];
            for (int r = 0; r < side; ++r) m[r] = load(mo + (r * side + q) * step + j);
            outputOfPoints(m, y);
            for (int k = 0; k < outputSide; ++k) combined[k][q] = y[k];
        }
        for (int k = 0; k < outputSide; ++k) {
            Vec y[outputSide];
            outputOfPoints(combined[k], y);
            interleave4(y, rows[k] + 4 * j);
        }
    }
}

// One output row of channel o from `from` (whole vectors) to out[at …
// at + columns), through the epilogue as the register tiles apply it.
void finishRow(const float* from, std::int64_t columns, const Epilogue& epilogue, std::int64_t o, std::int64_t at,
               float* out) {
    float* to = out + at;
    if (!finishes(epilogue)) {
        std::copy(from, from + columns, to);
        return;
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

}  // namespace

Filters3x3::Filters3x3(const float* weight, std::int64_t cin, std::int64_t cout) : cin_(cin), cout_(cout) {
    // Each point's as product() packs a: strips of tileRows output channels,
    // depth (input channel) major, zero rows past cout.
    const std::int64_t strips = (cout + tileRows - 1) / tileRows;
    const std::int64_t pointSize = strips * tileRows * cin;
    u_.assign(static_cast<std::size_t>(points * pointSize), 0.0f);
    for (std::int64_t o = 0; o < cout; ++o)
        for (std::int64_t i = 0; i < cin; ++i) {
            const float* g = weight + (o * cin + i) * 9;
            double rows[side][3] = {};  // G g: the kernel rows combined
            for (int r = 0; r < side; ++r)
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 3; ++x) rows[r][x] += filterAtPoints[r][y] * g[y * 3 + x];
            float* at = u_.data() + ((o / tileRows) * cin + i) * tileRows + o % tileRows;
            for (int r = 0; r < side; ++r)
                for (int q = 0; q < side; ++q) {
                    double value = 0;
                    for (int x = 0; x < 3; ++x) value += rows[r][x] * filterAtPoints[q][x];
                    at[(r * side + q) * pointSize] = static_cast<float>(value);
                }
        }
}

void convolve3x3(const float* in, std::int64_t h, std::int64_t w, const Filters3x3& filters, float* out,
                 const Epilogue& epilogue) {
    const std::int64_t cin = filters.inputChannels(), cout = filters.outputChannels();
    const std::int64_t strips = (cout + tileRows - 1) / tileRows, rows = strips * tileRows;
    const std::int64_t tileRowsOfOutput = (h + outputSide - 1) / outputSide;
    const std::int64_t tilesPerRow = (w + outputSide - 1) / outputSide;
    const std::int64_t groupsPerRow = (tilesPerRow + tileColumns - 1) / tileColumns;
    const std::int64_t pointSize = rows * cin;
    // Filters that stay in the second-level cache: as many groups of tiles in
    // a block as keep its V and M there too. Larger ones are read from
    // further away once per block, so a block takes enough tiles (from
    // several tile rows where one is short) to do many products with each.
    const std::int64_t perTile = points * (cin + rows) * static_cast<std::int64_t>(sizeof(float));
    const bool filtersStay = points * pointSize * static_cast<std::int64_t>(sizeof(float)) <= (256 << 10);
    const std::int64_t wanted = filtersStay ? std::max<std::int64_t>(1, (384 << 10) / (perTile * tileColumns))
                                            : sharedFilterGroups;
    const std::int64_t groups = std::min(wanted, groupsPerRow);
    const std::int64_t bands = filtersStay ? 1 : std::min(tileRowsOfOutput, (wanted + groups - 1) / groups);
    const std::int64_t tiles = groups * tileColumns;
    const std::int64_t bandV = points * cin * tiles, bandM = points * rows * tiles;
    thread_local std::vector<float> v, m, scratch, line;
    v.resize(static_cast<std::size_t>(bands * bandV));
    m.resize(static_cast<std::size_t>(bands * bandM));
    line.resize(static_cast<std::size_t>(outputSide * outputSide * tiles));
    const float* u = filters.transformed();
    float* const lineRows[outputSide] = {line.data(), line.data() + outputSide * tiles,
                                         line.data() + 2 * outputSide * tiles, line.data() + 3 * outputSide * tiles};
    for (std::int64_t ty0 = 0; ty0 < tileRowsOfOutput; ty0 += bands)
        for (std::int64_t tx0 = 0; tx0 < tilesPerRow; tx0 += tiles) {
            const std::int64_t blockBands = std::min(bands, tileRowsOfOutput - ty0);
            for (std::int64_t band = 0; band < blockBands; ++band)
                transformInput(in, cin, h, w, ty0 + band, tx0, groups, v.data() + band * bandV, scratch);
            for (int point = 0; point < points; ++point)
                for (std::int64_t band = 0; band < blockBands; ++band)
                    for (std::int64_t g = 0; g < groups; ++g) {
                        const float* b = v.data() + band * bandV + (point * groups + g) * cin * tileColumns;
                        for (std::int64_t s = 0; s < strips; ++s)
                            tile(cin, u + point * pointSize + s * tileRows * cin, b,
                                 m.data() + band * bandM + (point * rows + s * tileRows) * tiles + g * tileColumns,
                                 tiles, tileRows, tileColumns, TilePlace{0, 0, false, true}, Epilogue{});
                    }
            // Aᵀ M A, four output rows at a time, then the epilogue on them as laid out.
            for (std::int64_t band = 0; band < blockBands; ++band) {
                const std::int64_t y0 = outputSide * (ty0 + band), x0 = outputSide * tx0;
                const std::int64_t columns = std::min(outputSide * tiles, w - x0);
                for (std::int64_t o = 0; o < cout; ++o) {
                    const float* mo = m.data() + band * bandM + o * tiles;
                    const std::int64_t step = rows * tiles;  // from one point to the next
                    transformOutput(mo, step, tiles, lineRows);
                    for (int r = 0; r < outputSide && y0 + r < h; ++r)
                        finishRow(lineRows[r], columns, epilogue, o, (o * h + y0 + r) * w + x0, out);
                }
            }
        }
}

void convolve3x3(const float* in, std::int64_t cin, std::int64_t h, std::int64_t w, const float* weight,
                 std::int64_t cout, float* out, const Epilogue& epilogue) {
    convolve3x3(in, h, w, Filters3x3(weight, cin, cout), out, epilogue);
}

const char* instructionSet() { return setName; }

}  // namespace velmarin::Gemm
