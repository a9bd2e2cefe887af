/*
 * Turns hard starting labels into soft per-speaker shares for each row and picks the strongest
 * speaker per row. refine packs the rows and a one-hot warm start into flat row-major buffers and
 * hands them to runVBx, which alternates between fitting the speakers and re-weighting the rows
 * until its bound settles. runVBx is static and touches no members, so the settings and psi reach
 * it only as arguments. When it throws, refine falls back to the warm start, so callers still get
 * a result.
 */
#include "speech/engine/VBxClustering.h"

#include "speech/engine/DecimalText.h"
#include "speech/engine/OfflineDiarizationError.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>

namespace velmarin {
namespace {

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// exp of the row shifted by its maximum, divided by the sum; uniform when the
// sum is not positive and finite. Returns the row's log-normaliser, or its
// maximum alone when the row went uniform.
double softmaxRow(Eigen::Ref<Eigen::RowVectorXd> row) {
    // Shifting by the maximum makes the largest exponent 0, so exp cannot overflow; adding it back
    // restores the true log-sum. A row {1000, 1000} becomes {1, 1}, sums to 2, ends as {0.5, 0.5}
    // and returns 1000 + log 2.
    const double top = row.maxCoeff();
    row = (row.array() - top).exp().matrix();
    const double sum = row.sum();
    if (sum > 0.0 && std::isfinite(sum)) {
        row /= sum;
        return top + std::log(sum);
    }
    row.setConstant(1.0 / static_cast<double>(row.size()));
    return top;
}

// Divides the values as they stand, without exp. An all-zero row has no proportions to keep and
// becomes uniform, 0.25 each for four columns.
void normalizeRow(Eigen::Ref<Eigen::RowVectorXd> row) {
    const double sum = row.sum();
    if (sum > 0.0 && std::isfinite(sum))
        row /= sum;
    else
        row.setConstant(1.0 / static_cast<double>(row.size()));
}

// The limit itself passes: 2147483647 is accepted, 2147483648 throws.
void checkRange(std::size_t value, const char* what) {
    if (value > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw OfflineDiarizationError::processingFailed(std::string(what) + " exceeds supported range");
}

}  // namespace

VBxClustering::VBxClustering(OfflineDiarizerConfig config, std::vector<double> psi)
    : VBxClustering(std::move(config), std::move(psi), speechLogger("OfflineVBx")) {}

VBxClustering::VBxClustering(OfflineDiarizerConfig config, std::vector<double> psi, Logger logger)
    : config_(std::move(config)), psi_(std::move(psi)), logger_(std::move(logger)) {}

// The buffers must hold T × D, D and T × S values; their lengths are not checked here, only the
// three counts.
VBxClustering::Result VBxClustering::runVBx(const std::vector<double>& features, std::size_t frameCount,
                                            std::size_t dimension, const std::vector<double>& phiIn,
                                            const std::vector<double>& initialGamma, std::size_t speakerCount,
                                            int maxIterations, double epsilon, double Fa, double Fb,
                                            double initSmoothing) {
    checkRange(frameCount, "VBx frame count");
    checkRange(speakerCount, "VBx speaker count");
    checkRange(dimension, "VBx feature dimension");
    const auto T = static_cast<Eigen::Index>(frameCount);
    const auto S = static_cast<Eigen::Index>(speakerCount);
    const auto D = static_cast<Eigen::Index>(dimension);

    // X is a view of the caller's buffer, while gamma is a copy because every iteration overwrites
    // it.
    const Eigen::Map<const Matrix> X(features.data(), T, D);
    Matrix gamma = Eigen::Map<const Matrix>(initialGamma.data(), T, S);
    if (initSmoothing >= 0.0)
        for (Eigen::Index t = 0; t < T; ++t) {
            // Softens the one-hot start so that no speaker begins with zero share. With a factor
            // of 7 and two speakers, {1, 0} becomes {7, 0} and then about {0.9991, 0.0009}. A
            // negative factor skips this and keeps the given proportions.
            gamma.row(t) *= initSmoothing;
            softmaxRow(gamma.row(t));
        }
    for (Eigen::Index t = 0; t < T; ++t) normalizeRow(gamma.row(t));

    Eigen::RowVectorXd pi = Eigen::RowVectorXd::Constant(S, 1.0 / static_cast<double>(S));
    Eigen::RowVectorXd phi(D);
    // The floor keeps the square root below real and every scale positive.
    for (Eigen::Index d = 0; d < D; ++d)
        phi[d] = phiIn[static_cast<std::size_t>(d)] <= 1e-12 ? 1e-12 : phiIn[static_cast<std::size_t>(d)];
    const Eigen::RowVectorXd V = phi.array().sqrt();
    // Each column is scaled by the root of phi, so a product of rho with alpha already carries
    // phi. G is the log density of each row under a standard normal; being equal for all speakers,
    // it shifts the bound but not the shares.
    const Matrix rho = X * V.asDiagonal();
    const Eigen::VectorXd G = -0.5 * (static_cast<double>(D) * std::log(2.0 * std::numbers::pi) +
                                      X.rowwise().squaredNorm().array());
    const double ratio = Fa / Fb;

    Result result;
    Matrix invL(S, D), alpha(S, D), logp(T, S);
    Eigen::RowVectorXd Ns(S), q(S), lpi(S);
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        // The soft number of rows each speaker holds. More rows give a smaller posterior variance
        // invL: with ratio 0.5, Ns 4 and phi 2 the denominator is 5 and invL 0.2.
        Ns = gamma.colwise().sum();
        for (Eigen::Index s = 0; s < S; ++s)
            for (Eigen::Index d = 0; d < D; ++d) {
                const double denominator = 1.0 + ratio * Ns[s] * phi[d];
                invL(s, d) = denominator <= 1e-12 ? 1e12 : 1.0 / denominator;
            }
        // alpha becomes the posterior mean of each speaker. It needs the invL just computed and
        // the shares of the previous round, so gamma may not be updated before this point.
        alpha.noalias() = gamma.transpose() * rho;
        alpha = ratio * invL.cwiseProduct(alpha);
        q = ((alpha.array().square() + invL.array()).rowwise() * phi.array()).rowwise().sum().transpose();
        logp.noalias() = rho * alpha.transpose();
        // Subtracts each speaker's penalty q from its column and adds each row's G, then scales by
        // Fa.
        logp = Fa * ((logp.rowwise() - 0.5 * q).colwise() + G);
        // A speaker whose weight has dropped to zero would give log 0; the floor limits it to
        // about −18.4.
        lpi = pi.array().max(1e-8).log();

        double L = 0.0;
        for (Eigen::Index t = 0; t < T; ++t) {
            // Weights and likelihoods are added as logs, and softmaxRow turns them into shares in
            // place. Its return values add up to the data part of the bound.
            gamma.row(t) = logp.row(t) + lpi;
            L += softmaxRow(gamma.row(t));
        }
        pi = gamma.colwise().sum();
        const double total = pi.sum();
        if (total > 0.0 && std::isfinite(total))
            pi /= total;
        else
            pi.setConstant(1.0 / static_cast<double>(S));

        // The added term is the penalty for speakers moving away from their standard normal prior.
        // It is zero for an untouched speaker: alpha 0 and invL 1 give 0 − D − 0 + D.
        const double elbo = L + Fb * 0.5 *
                                    (invL.array().log().sum() - invL.sum() - alpha.squaredNorm() +
                                     static_cast<double>(S * D));
        result.elbos.push_back(elbo);
        // The first iteration has no earlier value to compare with. The bound is stored before the
        // test, so the last iteration's value is kept too.
        if (iteration > 0 && std::abs(elbo - result.elbos[result.elbos.size() - 2]) < epsilon) break;
    }
    result.gamma.assign(gamma.data(), gamma.data() + gamma.size());
    result.pi.assign(pi.data(), pi.data() + pi.size());
    return result;
}

std::vector<std::vector<double>> VBxClustering::reshapeGamma(const std::vector<double>& gamma, std::size_t frameCount,
                                                             std::size_t speakerCount) {
    std::vector<std::vector<double>> rows(frameCount);
    for (std::size_t t = 0; t < frameCount; ++t) {
        const auto begin = gamma.begin() + static_cast<std::ptrdiff_t>(t * speakerCount);
        rows[t].assign(begin, begin + static_cast<std::ptrdiff_t>(speakerCount));
    }
    return rows;
}

VBxOutput VBxClustering::refine(const std::vector<std::vector<double>>& rhoFeatures,
                                const std::vector<int>& initialClusters) const {
    const std::size_t T = rhoFeatures.size();
    if (T == 0) return {};
    // The first row sets the dimension for all rows.
    const std::size_t D = rhoFeatures.front().size();
    if (D == 0) {
        logger_.error("VBx received empty feature vectors");
        return {};
    }

    std::vector<double> phi = psi_;
    if (phi.size() != D) {
        logger_.warning("PLDA psi dimension (" + std::to_string(phi.size()) + ") mismatches rho dimension (" +
                        std::to_string(D) + "); falling back to identity");
        phi.assign(D, 1.0);
    }

    std::map<int, int> histogram;
    for (int label : initialClusters) ++histogram[label];
    // Counts distinct labels, not the highest label plus one; no labels at all still give one
    // speaker.
    const std::size_t S = std::max<std::size_t>(1, histogram.size());
    std::string counts;
    for (const auto& [label, count] : histogram)
        counts += (counts.empty() ? "" : ", ") + std::to_string(label) + ": " + std::to_string(count);
    logger_.debug("VBx warm start clusters: " + std::to_string(S) + " histogram: [" + counts + "]");

    // Starts at zero, so a row shorter than D is padded with zeros; a longer one is cut to D.
    std::vector<double> X(T * D);
    for (std::size_t t = 0; t < T; ++t)
        std::copy_n(rhoFeatures[t].begin(), std::min(D, rhoFeatures[t].size()),
                    X.begin() + static_cast<std::ptrdiff_t>(t * D));

    std::vector<double> warmStart(T * S, 0.0);
    if (initialClusters.empty()) {
        std::fill(warmStart.begin(), warmStart.end(), 1.0 / static_cast<double>(S));
    } else {
        // Surplus labels are ignored. A row without a label stays all zero, which the smoothing in
        // runVBx turns into equal shares.
        for (std::size_t j = 0; j < initialClusters.size() && j < T; ++j) {
            // A label outside the columns goes to the nearest end: labels {0, 2} give two columns,
            // and label 2 lands in column 1.
            const int column = std::clamp(initialClusters[j], 0, static_cast<int>(S) - 1);
            warmStart[j * S + static_cast<std::size_t>(column)] = 1.0;
        }
    }

    const auto& c = config_;
    Result result;
    try {
        result = runVBx(X, T, D, phi, warmStart, S, c.vbx.maxIterations, c.vbx.convergenceTolerance,
                        c.clustering.warmStartFa, c.clustering.warmStartFb, 7.0);
    } catch (const std::exception& error) {
        logger_.error(std::string("VBx failed to prepare BLAS arguments: ") + error.what());
        // Uses the unsmoothed one-hot table, so the labels below repeat the starting columns.
        result.gamma = warmStart;
        result.pi.assign(S, 1.0 / static_cast<double>(S));
        result.elbos.clear();
    }

    VBxOutput output;
    output.gamma = reshapeGamma(result.gamma, T, S);
    std::vector<int> labels(T, 0);
    for (std::size_t t = 0; t < T; ++t) {
        const auto& row = output.gamma[t];
        // The first of equal maxima wins, so a uniform row gets label 0.
        labels[t] = static_cast<int>(std::max_element(row.begin(), row.end()) - row.begin());
    }
    if (result.pi.empty()) {
        logger_.debug("VBx mixture weights unavailable");
    } else {
        const auto [low, high] = std::minmax_element(result.pi.begin(), result.pi.end());
        logger_.debug("VBx mixture weights \u2013 min: " + decimalText(*low) + ", max: " + decimalText(*high) +
                      ", count: " + std::to_string(result.pi.size()));
    }
    output.pi = std::move(result.pi);
    output.hardClusters = {std::move(labels)};
    // The number of starting clusters, even when some of them end up with no row.
    output.numClusters = static_cast<int>(S);
    output.elbos = std::move(result.elbos);
    return output;
}

}  // namespace velmarin
