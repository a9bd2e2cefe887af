#include "speech/engine/CentroidLinkage.h"

#include <Eigen/Dense>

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

// A few persistent threads that split one job at a time; the calling thread
// takes part too. With one thread everything runs inline.
class WorkerPool {
public:
    using Job = std::function<void(unsigned part, unsigned parts)>;

    explicit WorkerPool(unsigned threads) : count_(std::max(1u, threads)) {
        for (unsigned i = 1; i < count_; ++i)
            workers_.emplace_back([this, i] { loop(i); });
    }

    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            ++generation_;
        }
        wake_.notify_all();
        workers_.clear(); // joins
    }

    void run(const Job& job) {
        if (workers_.empty()) {
            job(0, 1);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            pending_ = workers_.size();
            ++generation_;
        }
        wake_.notify_all();
        job(0, count_);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        job_ = nullptr;
    }

    unsigned size() const { return count_; }

private:
    void loop(unsigned index) {
        std::uint64_t seen = 0;
        for (;;) {
            const Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (stopping_)
                    return;
                job = job_;
            }
            (*job)(index, count_);
            std::lock_guard lock(mutex_);
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    const unsigned count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const Job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t pending_ = 0;
    bool stopping_ = false;
    std::vector<std::jthread> workers_;
};

struct Slice {
    Eigen::Index begin;
    Eigen::Index end;
};

Slice sliceOf(Eigen::Index count, unsigned part, unsigned parts) {
    return {count * part / parts, count * (part + 1) / parts};
}

// Searching for nearest clusters happens in single precision over a mirror of
// the centroids; any pair that single precision cannot tell apart from the
// best is measured again in double precision, so the merges are those an
// all-double search would make. Per cluster we keep its nearest neighbour
// (exact) and a lower bound for everything else; a cluster whose neighbour
// went away keeps that lower bound until it reaches the top and is rescanned.
class Linkage {
public:
    Linkage(const double* data, std::size_t n, std::size_t d)
        : n_(static_cast<Eigen::Index>(n)), d_(static_cast<Eigen::Index>(d)), active_(n_),
          exact_(Eigen::Map<const DoubleRows>(data, n_, d_)), node_(n), size_(n, 1), key_(n, kInfinity),
          second_(n, kInfinity), nearest_(n, -1), keyIsExact_(n, 0), rowOf_(2 * n - 1, -1), scratch_(n),
          complete_(n, 0), pool_(threadCountFor(n, d)) {
        if (n * d >= (std::size_t{1} << 17))
            rotateToPrincipalAxes();
        fast_ = exact_.cast<float>();
        leading_ = std::min<Eigen::Index>(d_, 32);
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
        for (Eigen::Index step = 0; step + 1 < n_; ++step) {
            Eigen::Index row = 0;
            for (;;) {
                row = topRow();
                if (keyIsExact_[row])
                    break;
                rescan(row, false);
            }
            merge(row, step, linkage + 4 * step);
        }
    }

private:
    static unsigned threadCountFor(std::size_t n, std::size_t d) {
        if (n * d < (std::size_t{1} << 17))
            return 1;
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
        if (solver.info() != Eigen::Success)
            return;
        const Eigen::MatrixXd axes = solver.eigenvectors().rowwise().reverse(); // largest spread first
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

    Eigen::Index topRow() const {
        Eigen::Index best = 0;
        for (Eigen::Index r = 1; r < active_; ++r)
            if (closer(key_[r], node_[r], key_[best], node_[best]))
                best = r;
        return best;
    }

    float remainderSq(Eigen::Index row, Eigen::Index other) const {
        const Eigen::Index rest = d_ - leading_;
        return (fast_.row(other).tail(rest) - fast_.row(row).tail(rest)).squaredNorm();
    }

    // Single-precision squared distances from one row to every active row.
    // Rows that can be neither its nearest nor (when introducing a new
    // cluster) nearer to another row than that row's key keep a partial
    // distance, which is a lower bound; complete_ tells which is which.
    void distancesFrom(Eigen::Index row, bool introducing) {
        const auto query = fast_.row(row).head(leading_);
        const Eigen::Index count = active_;
        const Eigen::Index leading = leading_;
        auto job = [&](unsigned part, unsigned parts) {
            const Slice s = sliceOf(count, part, parts);
            if (s.end <= s.begin)
                return;
            Eigen::Map<Eigen::VectorXf> out(scratch_.data() + s.begin, s.end - s.begin);
            out = (fast_.block(s.begin, 0, s.end - s.begin, leading).rowwise() - query).rowwise().squaredNorm();
        };
        if (count * leading < (Eigen::Index{1} << 18))
            job(0, 1);
        else
            pool_.run(job);
        scratch_[row] = std::numeric_limits<float>::infinity();
        if (leading_ == d_) {
            std::fill(complete_.begin(), complete_.begin() + count, 1);
            return;
        }
        Eigen::Index closest = row == 0 ? 1 : 0;
        for (Eigen::Index s = 0; s < count; ++s)
            if (s != row && scratch_[s] < scratch_[closest])
                closest = s;
        const double bound = static_cast<double>(scratch_[closest] + remainderSq(row, closest)) + margin_;
        for (Eigen::Index s = 0; s < count; ++s) {
            const double partial = scratch_[s];
            const bool needed = s != row && (partial <= bound || (introducing && partial - margin_ <= key_[s]));
            if (needed)
                scratch_[s] += remainderSq(row, s);
            complete_[s] = needed ? 1 : 0;
        }
    }

    // Exact nearest neighbour of one row over every other active row.
    // With incorporate, the row is a new cluster and every other row learns
    // its distance to it.
    void rescan(Eigen::Index row, bool incorporate) {
        distancesFrom(row, incorporate);
        float fastBest = std::numeric_limits<float>::infinity();
        for (Eigen::Index s = 0; s < active_; ++s)
            if (complete_[s])
                fastBest = std::min(fastBest, scratch_[s]);
        const double limit = static_cast<double>(fastBest) + margin_;
        double best = kInfinity;
        int bestNode = -1;
        double second = kInfinity;
        for (Eigen::Index s = 0; s < active_; ++s) {
            if (s == row)
                continue;
            const double fast = scratch_[s];
            if (complete_[s] && fast <= limit) {
                const double distance = exactDistanceSq(row, s);
                if (closer(distance, node_[s], best, bestNode)) {
                    second = std::min(second, best);
                    best = distance;
                    bestNode = node_[s];
                } else {
                    second = std::min(second, distance);
                }
            } else {
                second = std::min(second, fast - margin_);
            }
        }
        key_[row] = best;
        nearest_[row] = bestNode;
        second_[row] = std::max(best, second);
        keyIsExact_[row] = 1;
        if (incorporate)
            introduce(row);
    }

    void introduce(Eigen::Index row) {
        const int newNode = node_[row];
        for (Eigen::Index k = 0; k < active_; ++k) {
            if (k == row)
                continue;
            const double lowerBound = static_cast<double>(scratch_[k]) - margin_;
            if (keyIsExact_[k]) {
                if (lowerBound > key_[k]) {
                    second_[k] = std::min(second_[k], lowerBound);
                    continue;
                }
                const double distance = exactDistanceSq(row, k);
                if (closer(distance, newNode, key_[k], nearest_[k])) {
                    second_[k] = key_[k];
                    key_[k] = distance;
                    nearest_[k] = newNode;
                } else {
                    second_[k] = std::min(second_[k], distance);
                }
            } else if (lowerBound < key_[k]) {
                const double distance = exactDistanceSq(row, k);
                if (distance < key_[k]) {
                    second_[k] = key_[k];
                    key_[k] = distance;
                    nearest_[k] = newNode;
                    keyIsExact_[k] = 1;
                }
            }
        }
    }

    void merge(Eigen::Index row, Eigen::Index step, double* out) {
        const int a = node_[row];
        const int b = nearest_[row];
        Eigen::Index other = rowOf_[b];
        const double distance = std::sqrt(key_[row]);
        const int sizeA = size_[row];
        const int sizeB = size_[other];
        const int merged = sizeA + sizeB;
        exact_.row(row) = (static_cast<double>(sizeA) * exact_.row(row) + static_cast<double>(sizeB) * exact_.row(other)) /
                          static_cast<double>(merged);
        fast_.row(row) = exact_.row(row).cast<float>();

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
            fast_.row(other) = fast_.row(last);
            node_[other] = node_[last];
            size_[other] = size_[last];
            key_[other] = key_[last];
            second_[other] = second_[last];
            nearest_[other] = nearest_[last];
            keyIsExact_[other] = keyIsExact_[last];
            complete_[other] = complete_[last];
            rowOf_[node_[other]] = static_cast<int>(other);
            if (row == last)
                row = other;
        }
        --active_;
        for (Eigen::Index k = 0; k < active_; ++k)
            if (k != row && keyIsExact_[k] && (nearest_[k] < 0 || rowOf_[nearest_[k]] < 0)) {
                // Its neighbour was merged away: what is left is bounded below.
                key_[k] = second_[k];
                keyIsExact_[k] = 0;
            }
        if (active_ > 1)
            rescan(row, true);
    }

    // First nearest neighbours of all rows: single-precision Gram products
    // in blocks, candidates confirmed in double precision.
    void initialNeighbours() {
        constexpr std::size_t maxCandidates = 32;
        constexpr Eigen::Index queryBlock = 128;
        constexpr Eigen::Index dataBlock = 1024;
        struct Tracker {
            float best = std::numeric_limits<float>::infinity();
            float excluded = std::numeric_limits<float>::infinity();
            bool overflow = false;
            std::vector<std::pair<float, int>> candidates;
        };
        std::vector<Tracker> trackers(static_cast<std::size_t>(n_));
        const Eigen::VectorXf norms = fast_.rowwise().squaredNorm();
        const float margin = static_cast<float>(margin_);
        std::atomic<Eigen::Index> nextBlock{0};
        const Eigen::Index blocks = (n_ + queryBlock - 1) / queryBlock;

        auto job = [&](unsigned, unsigned) {
            Eigen::MatrixXf gram(queryBlock, dataBlock);
            for (Eigen::Index block = nextBlock++; block < blocks; block = nextBlock++) {
                const Eigen::Index q0 = block * queryBlock;
                const Eigen::Index qn = std::min(queryBlock, n_ - q0);
                for (Eigen::Index s0 = 0; s0 < n_; s0 += dataBlock) {
                    const Eigen::Index sn = std::min(dataBlock, n_ - s0);
                    auto g = gram.topLeftCorner(qn, sn);
                    g.noalias() = fast_.middleRows(q0, qn) * fast_.middleRows(s0, sn).transpose();
                    for (Eigen::Index i = 0; i < qn; ++i) {
                        Tracker& t = trackers[static_cast<std::size_t>(q0 + i)];
                        if (t.overflow)
                            continue;
                        const float qNorm = norms[q0 + i];
                        for (Eigen::Index j = 0; j < sn; ++j) {
                            if (s0 + j == q0 + i)
                                continue;
                            const float v = std::max(0.0f, qNorm + norms[s0 + j] - 2.0f * g(i, j));
                            if (v < t.best) {
                                t.best = v;
                                auto keep = std::partition(t.candidates.begin(), t.candidates.end(),
                                                           [&](const auto& c) { return c.first <= v + margin; });
                                for (auto it = keep; it != t.candidates.end(); ++it)
                                    t.excluded = std::min(t.excluded, it->first);
                                t.candidates.erase(keep, t.candidates.end());
                                t.candidates.emplace_back(v, static_cast<int>(s0 + j));
                            } else if (v <= t.best + margin) {
                                t.candidates.emplace_back(v, static_cast<int>(s0 + j));
                            } else if (v < t.excluded) {
                                t.excluded = v;
                            }
                            if (t.candidates.size() > maxCandidates) {
                                t.overflow = true;
                                t.candidates = {};
                                break;
                            }
                        }
                    }
                }
            }
        };
        pool_.run(job);

        std::vector<Eigen::Index> overflowing;
        for (Eigen::Index r = 0; r < n_; ++r) {
            Tracker& t = trackers[static_cast<std::size_t>(r)];
            if (t.overflow) {
                overflowing.push_back(r);
                continue;
            }
            double best = kInfinity;
            int bestNode = -1;
            double second = static_cast<double>(t.excluded) - margin_;
            for (const auto& [fast, s] : t.candidates) {
                const double distance = exactDistanceSq(r, s);
                if (closer(distance, s, best, bestNode)) {
                    second = std::min(second, best);
                    best = distance;
                    bestNode = s;
                } else {
                    second = std::min(second, distance);
                }
            }
            key_[r] = best;
            nearest_[r] = bestNode;
            second_[r] = std::max(best, second);
            keyIsExact_[r] = 1;
        }
        for (Eigen::Index r : overflowing)
            rescan(r, false);
    }

    const Eigen::Index n_;
    const Eigen::Index d_;
    Eigen::Index active_;
    DoubleRows exact_;
    FloatRows fast_;
    std::vector<int> node_;
    std::vector<int> size_;
    std::vector<double> key_;    // squared distance to the nearest row, or a lower bound
    std::vector<double> second_; // lower bound for every row but the nearest
    std::vector<int> nearest_;   // node number of the nearest row
    std::vector<char> keyIsExact_;
    std::vector<int> rowOf_;     // by node number; −1 once merged
    std::vector<float> scratch_;
    std::vector<char> complete_; // scratch_ holds the whole distance, not a leading part
    Eigen::Index leading_ = 0;   // coordinates read for a first, partial distance
    double margin_ = 0.0;
    WorkerPool pool_;
};

} // namespace

int computeCentroidLinkage(const double* data, std::size_t n, std::size_t d, double* linkage, std::size_t capacity) {
    if (data == nullptr || d == 0 || (linkage == nullptr && n > 1))
        return 1;
    constexpr std::size_t limit = std::size_t{1} << 31;
    if (n >= limit || d >= limit)
        return 2;
    if (n < 2)
        return 0;
    if (capacity < 4 * (n - 1))
        return 3;
    try {
        Linkage work(data, n, d);
        work.run(linkage);
    } catch (const std::bad_alloc&) {
        return 4;
    }
    return 0;
}

} // namespace velmarin
