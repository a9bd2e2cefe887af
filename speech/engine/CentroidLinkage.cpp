#include "speech/engine/CentroidLinkage.h"

#include <Eigen/Dense>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace velmarin {
namespace {

using FloatRows = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using DoubleRows = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Squared distances in single precision. The build targets the baseline
// instruction set, so wider kernels are compiled separately and chosen at run
// time; both sum in a different order, which the error margin covers.
float squaredDistancePortable(const float* a, const float* b, Eigen::Index size) {
    if (size == 0) return 0.0f;
    return (Eigen::Map<const Eigen::VectorXf>(a, size) - Eigen::Map<const Eigen::VectorXf>(b, size)).squaredNorm();
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMARIN_WIDE_KERNELS 1
__attribute__((target("avx2,fma"))) float horizontalSum(__m256 v) {
    const __m128 quad = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pair = _mm_add_ps(quad, _mm_movehl_ps(quad, quad));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
}

__attribute__((target("avx2,fma"))) float squaredDistanceWide(const float* a, const float* b, Eigen::Index size) {
    __m256 sum0 = _mm256_setzero_ps();
    __m256 sum1 = _mm256_setzero_ps();
    Eigen::Index i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m256 d0 = _mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
        const __m256 d1 = _mm256_sub_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8));
        sum0 = _mm256_fmadd_ps(d0, d0, sum0);
        sum1 = _mm256_fmadd_ps(d1, d1, sum1);
    }
    if (i + 8 <= size) {
        const __m256 d0 = _mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
        sum0 = _mm256_fmadd_ps(d0, d0, sum0);
        i += 8;
    }
    float sum = horizontalSum(_mm256_add_ps(sum0, sum1));
    for (; i < size; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// The first eight coordinates of consecutive rows against one query.
__attribute__((target("avx2,fma"))) void firstEightWide(const float* rows, Eigen::Index stride, Eigen::Index count,
                                                        const float* query, float* out) {
    const __m256 q = _mm256_loadu_ps(query);
    for (Eigen::Index r = 0; r < count; ++r) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(rows + r * stride), q);
        out[r] = horizontalSum(_mm256_mul_ps(d, d));
    }
}
#endif

bool wideKernelsAvailable() {
#ifdef VELMARIN_WIDE_KERNELS
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
#else
    return false;
#endif
}

std::atomic<bool> wideKernelsAllowed{true};

// A few persistent threads that share out the items of one job at a time
// with the calling thread. The caller takes items too and then waits only for
// items already begun, so a worker that the system is slow to wake (the
// machine may be busy) holds nothing up. With one thread everything runs inline.
class WorkerPool {
public:
    // One item, and which thread runs it (0 is the caller).
    using Job = std::function<void(std::size_t item, unsigned thread)>;

    explicit WorkerPool(unsigned threads) : count_(std::max(1u, threads)) {
        for (unsigned i = 1; i < count_; ++i) workers_.emplace_back([this, i] { loop(i); });
    }

    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            ++generation_;
        }
        wake_.notify_all();
        workers_.clear();  // joins
    }

    // Runs job for every item below items and returns when all are done.
    void run(std::size_t items, const Job& job) {
        if (workers_.empty() || items < 2) {
            for (std::size_t i = 0; i < items; ++i) job(i, 0);
            return;
        }
        std::uint32_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            generation = ++generation_;
            job_.store(&job, std::memory_order_relaxed);
            items_.store(items, std::memory_order_relaxed);
            done_.store(0, std::memory_order_relaxed);
            ticket_.store(std::uint64_t{generation} << 32, std::memory_order_release);
        }
        wake_.notify_all();
        work(generation, 0);
        while (done_.load(std::memory_order_acquire) < items) std::this_thread::yield();
    }

    unsigned size() const { return count_; }

private:
    // The next item of that generation's job, if any is left.
    bool claim(std::uint32_t generation, std::size_t& item) {
        std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
        for (;;) {
            if ((ticket >> 32) != generation || (ticket & 0xffffffffu) >= items_.load(std::memory_order_relaxed))
                return false;
            if (ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) {
                item = static_cast<std::size_t>(ticket & 0xffffffffu);
                return true;
            }
        }
    }

    void work(std::uint32_t generation, unsigned thread) {
        std::size_t item = 0;
        while (claim(generation, item)) {
            (*job_.load(std::memory_order_relaxed))(item, thread);
            done_.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    void loop(unsigned thread) {
        std::uint32_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (stopping_) return;
            }
            work(seen, thread);
        }
    }

    const unsigned count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint32_t generation_ = 0;
    bool stopping_ = false;
    // The running job: its generation (high half) and next item (low half).
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<const Job*> job_{nullptr};
    std::atomic<std::size_t> items_{0};
    std::atomic<std::size_t> done_{0};
    std::vector<std::jthread> workers_;
};

// Searching for nearest clusters happens in single precision over a mirror of
// the centroids; any pair that single precision cannot tell apart from the
// best is measured again in double precision, so the merges are those an
// all-double search would make. Per cluster we keep its nearest neighbour
// (exact) and a lower bound for everything else; a cluster whose neighbour
// went away keeps that lower bound until it reaches the top and is rescanned.
//
// The mirror is split into the leading coordinates (on the principal axes
// they carry most of the spread) and the rest, so one pass over all clusters
// reads mostly the small leading part. Each pass is one parallel sweep in
// blocks; every block keeps its own smallest key, so finding the top is a scan
// over blocks, not clusters.
class Linkage {
public:
    Linkage(const double* data, std::size_t n, std::size_t d)
        : n_(static_cast<Eigen::Index>(n)), d_(static_cast<Eigen::Index>(d)), active_(n_),
          exact_(Eigen::Map<const DoubleRows>(data, n_, d_)), node_(n), size_(n, 1), key_(n, kInfinity),
          second_(n, kInfinity), nearest_(n, -1), keyState_(n, kBound), rowOf_(2 * n - 1, -1),
          blockTop_((n + kBlock - 1) / kBlock, 0), wide_(wideKernelsAllowed.load() && wideKernelsAvailable()),
          pool_(threadCountFor(n, d)), found_(pool_.size()) {
        if (n * d >= (std::size_t{1} << 17)) rotateToPrincipalAxes();
        leading_ = std::min<Eigen::Index>(d_, kLeading);
        first_ = std::min<Eigen::Index>(d_, kFirst);
        lead_ = exact_.leftCols(leading_).cast<float>();
        rest_ = exact_.rightCols(d_ - leading_).cast<float>();
        double largestNormSq = 0.0;
        for (Eigen::Index r = 0; r < n_; ++r) {
            node_[r] = static_cast<int>(r);
            rowOf_[r] = static_cast<int>(r);
            largestNormSq = std::max(largestNormSq, exact_.row(r).squaredNorm());
        }
        // Bound on the single-precision error of a squared distance, with room
        // to spare; centroids never grow beyond the largest input norm.
        margin_ = 2.0 * (8.0 + 2.0 * static_cast<double>(d)) * FLT_EPSILON * largestNormSq;
    }

    void run(double* linkage) {
        initialNeighbours();
        for (Eigen::Index b = 0; b < blockCount(); ++b) refreshBlock(b);
        for (Eigen::Index step = 0; step + 1 < n_; ++step) {
            Eigen::Index row = 0;
            for (;;) {
                row = topRow();
                if (keyState_[row] == kExact) break;
                if (keyState_[row] == kNearestKnown) {
                    key_[row] = exactDistanceSq(row, rowOf_[nearest_[row]]);
                    keyState_[row] = kExact;
                    refreshBlock(row / kBlock);
                } else {
                    sweep(row, false);
                }
            }
            merge(row, step, linkage + 4 * step);
        }
    }

private:
    static constexpr Eigen::Index kFirst = 8;
    static constexpr Eigen::Index kLeading = 32;
    static constexpr Eigen::Index kCommonRest = 256 - kLeading;  // embeddings of 256 values
    static constexpr Eigen::Index kBlock = 512;
    // Rows per tile in the first search.
    static constexpr Eigen::Index kTile = 128;

    // What key_ holds: a lower bound for every other row; the exact distance
    // to nearest_; or a lower bound of the distance to nearest_, which is
    // known to be strictly nearer than any other row.
    enum KeyState : char { kBound, kExact, kNearestKnown };

    // What one worker saw of the swept row's neighbours: rows whose distance
    // is within the margin of the best it met, and a lower bound for the rest.
    // Aligned to its own cache lines: each worker updates its own all the time.
    struct alignas(64) Found {
        float best = std::numeric_limits<float>::infinity();
        double others = kInfinity;
        double bound = kInfinity;  // any full distance seen (plus the margin) bounds the nearest one from above
        std::vector<std::pair<float, Eigen::Index>> candidates;
    };

    static unsigned threadCountFor(std::size_t n, std::size_t d) {
        if (n * d < (std::size_t{1} << 17)) return 1;
        return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    }

    // Distances do not change under a rotation. On the principal axes the
    // first coordinates carry most of the spread, so a partial distance over
    // them rules out most clusters without reading whole rows.
    void rotateToPrincipalAxes() {
        const Eigen::RowVectorXd mean = exact_.colwise().mean();
        Eigen::MatrixXd covariance = exact_.transpose() * exact_ / static_cast<double>(n_);
        covariance -= mean.transpose() * mean;
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
        if (solver.info() != Eigen::Success) return;
        const Eigen::MatrixXd axes = solver.eigenvectors().rowwise().reverse();  // largest spread first
        DoubleRows rotated = exact_ * axes;
        exact_ = std::move(rotated);
    }

    double exactDistanceSq(Eigen::Index a, Eigen::Index b) const {
        return (exact_.row(a) - exact_.row(b)).squaredNorm();
    }

    // Smaller distance first, then the smaller node number.
    static bool closer(double distance, int node, double bestDistance, int bestNode) {
        return distance < bestDistance || (distance == bestDistance && node < bestNode);
    }

    Eigen::Index blockCount() const { return (active_ + kBlock - 1) / kBlock; }

    void refreshBlock(Eigen::Index block) {
        const Eigen::Index begin = block * kBlock;
        const Eigen::Index end = std::min(active_, begin + kBlock);
        if (begin >= end) return;
        Eigen::Index best = begin;
        for (Eigen::Index r = begin + 1; r < end; ++r)
            if (closer(key_[r], node_[r], key_[best], node_[best])) best = r;
        blockTop_[static_cast<std::size_t>(block)] = best;
    }

    Eigen::Index topRow() const {
        Eigen::Index best = blockTop_[0];
        for (Eigen::Index b = 1; b < blockCount(); ++b) {
            const Eigen::Index r = blockTop_[static_cast<std::size_t>(b)];
            if (closer(key_[r], node_[r], key_[best], node_[best])) best = r;
        }
        return best;
    }

    static float wideDistance(const float* a, const float* b, Eigen::Index size) {
#ifdef VELMARIN_WIDE_KERNELS
        return squaredDistanceWide(a, b, size);
#else
        return squaredDistancePortable(a, b, size);
#endif
    }

    // Squared distance between two runs of floats; fixed sizes unroll.
    template <int Size>
    static float squaredDistance(const float* a, const float* b, Eigen::Index size) {
        if constexpr (Size > 0) {
            using Fixed = Eigen::Matrix<float, Size, 1>;
            return (Eigen::Map<const Fixed>(a) - Eigen::Map<const Fixed>(b)).squaredNorm();
        } else {
            return squaredDistancePortable(a, b, size);
        }
    }

    // Over the first few coordinates, the next ones up to the leading count, and the rest.
    float firstSq(const float* query, Eigen::Index row) const {
        if (wide_) return wideDistance(lead_.row(row).data(), query, first_);
        return first_ == kFirst ? squaredDistance<kFirst>(lead_.row(row).data(), query, 0)
                                : squaredDistance<0>(lead_.row(row).data(), query, first_);
    }
    float middleSq(const float* query, Eigen::Index row) const {
        const float* at = lead_.row(row).data() + first_;
        if (wide_) return wideDistance(at, query + first_, leading_ - first_);
        return leading_ - first_ == kLeading - kFirst ? squaredDistance<kLeading - kFirst>(at, query + first_, 0)
                                                      : squaredDistance<0>(at, query + first_, leading_ - first_);
    }
    float remainderSq(const float* query, Eigen::Index row) const {
        const float* at = rest_.row(row).data();
        if (wide_) return wideDistance(at, query, d_ - leading_);
        return d_ - leading_ == kCommonRest ? squaredDistance<kCommonRest>(at, query, 0)
                                            : squaredDistance<0>(at, query, d_ - leading_);
    }

    // The new cluster is strictly nearer to row k than anything it had.
    void takeNearer(Eigen::Index k, int newNode, double lowerBound) {
        second_[k] = key_[k];
        key_[k] = lowerBound;
        nearest_[k] = newNode;
        keyState_[k] = kNearestKnown;
    }

    // A new cluster for a row that is not the swept one, given bounds of
    // their squared distance. Where the bounds alone show the new cluster is
    // strictly the nearest, the exact distance waits until the row reaches the
    // top; most such rows are overtaken by a later merge before then.
    void introduce(Eigen::Index k, Eigen::Index row, double lowerBound, double upperBound) {
        const int newNode = node_[row];
        if (keyState_[k] == kNearestKnown) {
            // The key is the lower end of the interval the distance was known in.
            const double keyUpper = key_[k] + 2.0 * margin_;
            if (lowerBound > keyUpper) {
                second_[k] = std::min(second_[k], lowerBound);
                return;
            }
            if (upperBound < key_[k]) return takeNearer(k, newNode, lowerBound);
            key_[k] = exactDistanceSq(k, rowOf_[nearest_[k]]);
            keyState_[k] = kExact;
        }
        if (keyState_[k] == kExact) {
            if (lowerBound > key_[k]) {
                second_[k] = std::min(second_[k], lowerBound);
                return;
            }
            if (upperBound < key_[k]) return takeNearer(k, newNode, lowerBound);
            const double distance = exactDistanceSq(row, k);
            if (closer(distance, newNode, key_[k], nearest_[k])) {
                second_[k] = key_[k];
                key_[k] = distance;
                nearest_[k] = newNode;
            } else {
                second_[k] = std::min(second_[k], distance);
            }
        } else if (upperBound < key_[k]) {
            takeNearer(k, newNode, lowerBound);
        } else if (lowerBound < key_[k]) {
            const double distance = exactDistanceSq(row, k);
            if (distance < key_[k]) {
                second_[k] = key_[k];
                key_[k] = distance;
                nearest_[k] = newNode;
                keyState_[k] = kExact;
            }
        }
    }

    // A distance from the query of `found` to row k: the whole one when
    // complete, otherwise one over leading coordinates only.
    void record(Found& found, float fast, bool complete, Eigen::Index k) const {
        if (!complete) {
            found.others = std::min(found.others, static_cast<double>(fast) - margin_);
            return;
        }
        if (fast < found.best) {
            const double limit = static_cast<double>(fast) + margin_;
            auto keep = std::partition(found.candidates.begin(), found.candidates.end(),
                                       [&](const auto& c) { return c.first <= limit; });
            for (auto it = keep; it != found.candidates.end(); ++it)
                found.others = std::min(found.others, static_cast<double>(it->first) - margin_);
            found.candidates.erase(keep, found.candidates.end());
            found.best = fast;
            found.candidates.emplace_back(fast, k);
        } else if (static_cast<double>(fast) <= static_cast<double>(found.best) + margin_) {
            found.candidates.emplace_back(fast, k);
        } else {
            found.others = std::min(found.others, static_cast<double>(fast) - margin_);
        }
    }

    // One block of rows measured against the swept row, into what this worker
    // found. Rows that can be neither its nearest nor (when introducing a new
    // cluster) nearer to another row than that row's key keep a distance over
    // the leading coordinates only, a lower bound. With introducing, every row
    // first drops a neighbour that was merged away, then learns its distance
    // to the new cluster.
    void scanBlock(Eigen::Index row, Eigen::Index begin, Eigen::Index end, bool introducing, Found& found) {
        const float* leadQuery = lead_.row(row).data();
        const float* restQuery = rest_.row(row).data();
        float partial[kBlock];
        Eigen::Index closest = -1;
#ifdef VELMARIN_WIDE_KERNELS
        if (wide_ && first_ == kFirst) {
            firstEightWide(lead_.row(begin).data(), lead_.cols(), end - begin, leadQuery, partial);
            if (row >= begin && row < end) partial[row - begin] = std::numeric_limits<float>::infinity();
        } else
#endif
        {
            for (Eigen::Index k = begin; k < end; ++k)
                partial[k - begin] = k == row ? std::numeric_limits<float>::infinity() : firstSq(leadQuery, k);
        }
        for (Eigen::Index k = begin; k < end; ++k)
            if (k != row && (closest < 0 || partial[k - begin] < partial[closest - begin])) closest = k;
        if (closest >= 0)
            found.bound = std::min(found.bound,
                                   static_cast<double>(partial[closest - begin] + middleSq(leadQuery, closest) +
                                                       remainderSq(restQuery, closest)) +
                                       margin_);
        for (Eigen::Index k = begin; k < end; ++k) {
            if (k == row) continue;
            if (introducing && keyState_[k] != kBound && (nearest_[k] < 0 || rowOf_[nearest_[k]] < 0)) {
                // Its neighbour was merged away: what is left is bounded below.
                key_[k] = second_[k];
                keyState_[k] = kBound;
            }
            // Each partial distance is a lower bound; go on only while it could matter.
            const auto needed = [&](float partialSq) {
                return static_cast<double>(partialSq) <= found.bound ||
                       (introducing && static_cast<double>(partialSq) - margin_ <= key_[k]);
            };
            float fast = partial[k - begin];
            bool complete = false;
            if (needed(fast)) {
                fast += middleSq(leadQuery, k);
                complete = needed(fast);
            }
            if (complete) fast += remainderSq(restQuery, k);
            record(found, fast, complete, k);
            if (introducing)
                introduce(k, row, static_cast<double>(fast) - margin_,
                          complete ? static_cast<double>(fast) + margin_ : kInfinity);
        }
    }

    // The row's exact nearest neighbour from what the workers found: every
    // candidate within the margin of the best is measured in double precision.
    void settle(Eigen::Index row, const Found* found, std::size_t count) {
        float fastBest = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < count; ++i) fastBest = std::min(fastBest, found[i].best);
        const double limit = static_cast<double>(fastBest) + margin_;
        double best = kInfinity;
        int bestNode = -1;
        double second = kInfinity;
        for (std::size_t i = 0; i < count; ++i) {
            second = std::min(second, found[i].others);
            for (const auto& [fast, s] : found[i].candidates) {
                if (static_cast<double>(fast) > limit) {
                    second = std::min(second, static_cast<double>(fast) - margin_);
                    continue;
                }
                const double distance = exactDistanceSq(row, s);
                if (closer(distance, node_[s], best, bestNode)) {
                    second = std::min(second, best);
                    best = distance;
                    bestNode = node_[s];
                } else {
                    second = std::min(second, distance);
                }
            }
        }
        key_[row] = best;
        nearest_[row] = bestNode;
        second_[row] = std::max(best, second);
        keyState_[row] = kExact;
    }

    // The exact nearest neighbour of one row over every other active row, the
    // blocks shared out among the workers.
    void sweep(Eigen::Index row, bool introducing) {
        for (Found& found : found_) found = Found{};
        const auto job = [&](std::size_t block, unsigned thread) {
            const Eigen::Index begin = static_cast<Eigen::Index>(block) * kBlock;
            scanBlock(row, begin, std::min(active_, begin + kBlock), introducing, found_[thread]);
            if (introducing) refreshBlock(static_cast<Eigen::Index>(block));
        };
        const auto blocks = static_cast<std::size_t>(blockCount());
        if (active_ * d_ < (Eigen::Index{1} << 18)) {
            for (std::size_t block = 0; block < blocks; ++block) job(block, 0);
        } else {
            pool_.run(blocks, job);
        }
        settle(row, found_.data(), found_.size());
        refreshBlock(row / kBlock);
    }

    void merge(Eigen::Index row, Eigen::Index step, double* out) {
        const int a = node_[row];
        const int b = nearest_[row];
        Eigen::Index other = rowOf_[b];
        const double distance = std::sqrt(key_[row]);
        const int sizeA = size_[row];
        const int sizeB = size_[other];
        const int merged = sizeA + sizeB;
        exact_.row(row) = (static_cast<double>(sizeA) * exact_.row(row) +
                           static_cast<double>(sizeB) * exact_.row(other)) /
                          static_cast<double>(merged);
        lead_.row(row) = exact_.row(row).head(leading_).cast<float>();
        rest_.row(row) = exact_.row(row).tail(d_ - leading_).cast<float>();

        out[0] = static_cast<double>(std::min(a, b));
        out[1] = static_cast<double>(std::max(a, b));
        out[2] = distance;
        out[3] = static_cast<double>(merged);

        const int newNode = static_cast<int>(n_ + step);
        rowOf_[a] = -1;
        rowOf_[b] = -1;
        node_[row] = newNode;
        size_[row] = merged;
        rowOf_[newNode] = static_cast<int>(row);

        const Eigen::Index last = active_ - 1;
        if (other != last) {
            exact_.row(other) = exact_.row(last);
            lead_.row(other) = lead_.row(last);
            rest_.row(other) = rest_.row(last);
            node_[other] = node_[last];
            size_[other] = size_[last];
            key_[other] = key_[last];
            second_[other] = second_[last];
            nearest_[other] = nearest_[last];
            keyState_[other] = keyState_[last];
            rowOf_[node_[other]] = static_cast<int>(other);
            if (row == last) row = other;
        }
        --active_;
        if (active_ > 1) sweep(row, true);
    }

    // First nearest neighbours of all rows. Every pair is measured once, for
    // both of its rows, a pair of tiles of rows at a time so that both tiles
    // stay in cache. Each worker keeps what it found for every row apart, and
    // the parts are settled together at the end.
    void initialNeighbours() {
        const std::size_t threads = pool_.size();
        const Eigen::Index tiles = (n_ + kTile - 1) / kTile;
        std::vector<std::pair<Eigen::Index, Eigen::Index>> tilePairs;
        tilePairs.reserve(static_cast<std::size_t>(tiles * (tiles + 1) / 2));
        for (Eigen::Index a = 0; a < tiles; ++a)
            for (Eigen::Index b = a; b < tiles; ++b) tilePairs.emplace_back(a, b);
        std::vector<Found> found(static_cast<std::size_t>(n_) * threads);
        const auto of = [&](Eigen::Index row, unsigned thread) -> Found& {
            return found[static_cast<std::size_t>(row) * threads + thread];
        };
        pool_.run(tilePairs.size(), [&](std::size_t item, unsigned thread) {
            const auto [a, b] = tilePairs[item];
            const Eigen::Index aEnd = std::min(n_, (a + 1) * kTile);
            const Eigen::Index bEnd = std::min(n_, (b + 1) * kTile);
            for (Eigen::Index i = a * kTile; i < aEnd; ++i) {
                Found& fi = of(i, thread);
                const float* leadI = lead_.row(i).data();
                const float* restI = rest_.row(i).data();
                for (Eigen::Index j = a == b ? i + 1 : b * kTile; j < bEnd; ++j) {
                    Found& fj = of(j, thread);
                    // Each partial distance is a lower bound; go on while either row could use it.
                    const auto needed = [&](float partialSq) {
                        return static_cast<double>(partialSq) <= fi.bound || static_cast<double>(partialSq) <= fj.bound;
                    };
                    float fast = firstSq(leadI, j);
                    bool complete = false;
                    if (needed(fast)) {
                        fast += middleSq(leadI, j);
                        complete = needed(fast);
                    }
                    if (complete) {
                        fast += remainderSq(restI, j);
                        const double bound = static_cast<double>(fast) + margin_;
                        fi.bound = std::min(fi.bound, bound);
                        fj.bound = std::min(fj.bound, bound);
                    }
                    record(fi, fast, complete, j);
                    record(fj, fast, complete, i);
                }
            }
        });
        for (Eigen::Index row = 0; row < n_; ++row) settle(row, &of(row, 0), threads);
    }

    const Eigen::Index n_;
    const Eigen::Index d_;
    Eigen::Index active_;
    DoubleRows exact_;
    FloatRows lead_;  // leading coordinates of the centroids, single precision
    FloatRows rest_;  // the other coordinates
    std::vector<int> node_;
    std::vector<int> size_;
    std::vector<double> key_;     // squared distance to the nearest row, or a lower bound
    std::vector<double> second_;  // lower bound for every row but the nearest
    std::vector<int> nearest_;    // node number of the nearest row
    std::vector<char> keyState_;
    std::vector<int> rowOf_;              // by node number; −1 once merged
    std::vector<Eigen::Index> blockTop_;  // row with the smallest key in each block
    const bool wide_;                     // the run-time chosen kernels
    Eigen::Index first_ = 0;              // coordinates read for a first, partial distance
    Eigen::Index leading_ = 0;            // coordinates read for a second one
    double margin_ = 0.0;
    WorkerPool pool_;
    std::vector<Found> found_;  // one per worker
};

}  // namespace

void allowWideLinkageKernels(bool allowed) { wideKernelsAllowed = allowed; }

int computeCentroidLinkage(const double* data, std::size_t n, std::size_t d, double* linkage, std::size_t capacity) {
    if (data == nullptr || d == 0 || (linkage == nullptr && n > 1)) return 1;
    constexpr std::size_t limit = std::size_t{1} << 31;
    if (n >= limit || d >= limit) return 2;
    if (n < 2) return 0;
    if (capacity < 4 * (n - 1)) return 3;
    // A distance that is not a number, or one too large for the search, is
    // closer than nothing: no row would find a nearest neighbour to merge.
    // The search runs in single precision, and no squared distance exceeds
    // four times the largest squared row norm.
    double largestNormSq = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
        double normSq = 0.0;
        for (std::size_t k = 0; k < d; ++k) {
            const double x = data[r * d + k];
            if (!std::isfinite(x)) return 5;
            normSq += x * x;
        }
        largestNormSq = std::max(largestNormSq, normSq);
    }
    if (!(4.0 * largestNormSq <= FLT_MAX)) return 5;
    try {
        Linkage work(data, n, d);
        work.run(linkage);
    } catch (const std::bad_alloc&) {
        return 4;
    }
    return 0;
}

}  // namespace velmarin
