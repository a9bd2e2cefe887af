/*
 * Turns the outcome of clustering into centroids, speaker labels, a per-window grid and export
 * records. The functions share no state and are tied together by index: position k in a centroid
 * list is column k of the scores, the label given by the assignment step, the value stored in the
 * grid and, plus one, the number in the public speaker name. Embedding i pairs with assignment i,
 * so neither list may be filtered or reordered on its own between steps. Centroids come first,
 * then assignment, then the grid and the exports. Only the file export has an effect beyond its
 * return value and the log.
 */
#include "speech/engine/DiarizationCentroids.h"

#include "speech/engine/DecimalText.h"
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/runtime/Finite.h"

#include <Eigen/Dense>
#include "speech/engine/EngineJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace velmarin {
namespace {

using ConstVector = Eigen::Map<const Eigen::VectorXd>;

// Borrows the vector's storage without copying, so the vector must outlive the view and must not
// be resized while it is in use.
ConstVector view(const std::vector<double>& v) { return {v.data(), static_cast<Eigen::Index>(v.size())}; }

// Vectors of one list share a length by contract; a stray one adds only the
// part that fits instead of reading past either end.
void addScaled(Eigen::VectorXd& sum, const std::vector<double>& v, double scale) {
    const auto length = std::min(sum.size(), static_cast<Eigen::Index>(v.size()));
    sum.head(length) += scale * view(v).head(length);
}

// Scales to unit length: {3, 4} has a squared norm of 25, a scale of 0.2 and becomes {0.6, 0.8}. A
// vector whose squared norm is zero or NaN comes back unchanged, which avoids dividing by zero.
std::vector<double> normalized(const std::vector<double>& v) {
    std::vector<double> out = v;
    const double sumSq = view(v).squaredNorm();
    if (!v.empty() && sumSq > 0.0) {
        const double scale = 1.0 / std::sqrt(sumSq);
        for (double& x : out) x *= scale;
    }
    return out;
}

// The double closest to the float's own shortest text, read with a point
// whatever the process's locale.
double widened(float x) {
    const std::string text = decimalText(x);
    // Starts from the plain conversion, which stays if parsing fails. For 0.1f that would be
    // 0.10000000149011612, while parsing its text "0.1" gives the double 0.1.
    double value = x;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Floats written as their own shortest text, not widened digits.
nlohmann::ordered_json floatArray(const std::vector<float>& values) {
    auto array = nlohmann::ordered_json::array();
    for (float x : values) array.push_back(std::isfinite(x) ? widened(x) : static_cast<double>(x));
    return array;
}

}  // namespace

void to_json(nlohmann::json& json, const ExportPayload& value) {
    json = nlohmann::json::object();
    json["chunkIndex"] = value.chunkIndex;
    json["speakerIndex"] = value.speakerIndex;
    json["startFrame"] = value.startFrame;
    json["endFrame"] = value.endFrame;
    json["startTime"] = value.startTime;
    json["endTime"] = value.endTime;
    // The JSON library stores floats as doubles, so this route writes the widened digits, unlike
    // exportEmbeddings, which goes through floatArray.
    json["embedding256"] = value.embedding256;
    json["rho128"] = value.rho128;
    json["cluster"] = value.cluster;
}

// Keys are read by name, so their order in the file does not matter. A missing key or wrong type
// throws midway, with the fields read before it already overwritten.
void from_json(const nlohmann::json& json, ExportPayload& value) {
    value.chunkIndex = enginejson::integer(json, "chunkIndex");
    value.speakerIndex = enginejson::integer(json, "speakerIndex");
    value.startFrame = enginejson::integer(json, "startFrame");
    value.endFrame = enginejson::integer(json, "endFrame");
    json.at("startTime").get_to(value.startTime);
    json.at("endTime").get_to(value.endTime);
    json.at("embedding256").get_to(value.embedding256);
    json.at("rho128").get_to(value.rho128);
    value.cluster = enginejson::integer(json, "cluster");
}

std::vector<std::size_t> DiarizationCentroids::selectTrainingEmbeddings(const std::vector<TimedEmbedding>& timed) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < timed.size(); ++i)
        if (allFinite(timed[i].embedding256)) indices.push_back(i);
    if (indices.empty())
        for (std::size_t i = 0; i < timed.size(); ++i) indices.push_back(i);
    return indices;
}

// Takes the first source that yields anything: the centres left by a speaker-count adjustment,
// then means of the training rows weighted by gamma, then plain means over the initial clusters.
// Row j of gamma must describe training row j, so the training list has to be in the order that
// clustering saw.
DiarizationCentroids::Vectors DiarizationCentroids::computeCentroids(const Vectors& training, const VBxOutput& vbx,
                                                                     const std::vector<int>& initialClusters) {
    if (training.empty()) return {};
    if (vbx.wasAdjusted && !vbx.centroids.empty()) return vbx.centroids;
    if (!vbx.gamma.empty() && !vbx.pi.empty()) {
        const auto dimension = static_cast<Eigen::Index>(training.front().size());
        const std::size_t rows = std::min(training.size(), vbx.gamma.size());
        Vectors centroids;
        for (std::size_t k = 0; k < vbx.pi.size(); ++k) {
            // The negated test also skips a NaN weight. Skipped clusters leave no gap: weights
            // {0.6, 0, 0.4} give centroids 0 and 1 from columns 0 and 2, so a centroid index is
            // not a gamma column.
            if (!(vbx.pi[k] > VBxOutput::activeClusterEpsilon)) continue;
            Eigen::VectorXd sum = Eigen::VectorXd::Zero(dimension);
            double total = 0.0;
            for (std::size_t j = 0; j < rows; ++j) {
                const double r = k < vbx.gamma[j].size() ? vbx.gamma[j][k] : 0.0;
                // Drops zero, negative and NaN responsibilities, so one bad entry cannot spoil the
                // whole mean.
                if (!(r > 0.0)) continue;
                addScaled(sum, training[j], r);
                total += r;
            }
            // Dividing by the summed weight makes this a true mean even when the responsibilities
            // do not add up to 1: values 2 and 8 with weights 0.5 and 0.25 sum to 3, and 3 / 0.75
            // = 4. An active cluster that gathered no weight keeps its place as a zero vector.
            if (total > 0.0)
                sum /= total;
            else
                sum.setZero();
            centroids.emplace_back(sum.data(), sum.data() + sum.size());
        }
        if (!centroids.empty()) return centroids;
    }
    // Reached when gamma or pi is empty or no cluster is active. The result is still empty if the
    // initial labels do not match the training rows in number.
    return computeCentroidsFromClusters(training, initialClusters);
}

DiarizationCentroids::Vectors DiarizationCentroids::computeCentroidsFromClusters(const Vectors& embeddings,
                                                                                 const std::vector<int>& clusters) {
    if (embeddings.empty() || clusters.size() != embeddings.size()) return {};
    // The ordered map decides the centroid numbering: labels {5, 2, 5} give centroid 0 for label 2
    // and centroid 1 for label 5, so original labels are not preserved as indices.
    std::map<int, std::pair<Eigen::VectorXd, int>> sums;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        // Only the first vector of a label creates the zero sum and fixes its length; for later
        // ones the existing entry is returned untouched.
        auto [it, inserted] = sums.try_emplace(clusters[i], Eigen::VectorXd::Zero(view(embeddings[i]).size()), 0);
        addScaled(it->second.first, embeddings[i], 1.0);
        ++it->second.second;
    }
    Vectors centroids;
    for (auto& [label, entry] : sums) {
        const Eigen::VectorXd mean = entry.first / static_cast<double>(entry.second);
        centroids.emplace_back(mean.data(), mean.data() + mean.size());
    }
    return centroids;
}

DiarizationCentroids::Vectors DiarizationCentroids::computeFallbackCentroids(const Vectors& vectors) {
    if (vectors.empty()) return {};
    // The first vector sets the length of the result; the divisor below counts every vector,
    // including ones of another length.
    Eigen::VectorXd sum = Eigen::VectorXd::Zero(view(vectors.front()).size());
    for (const auto& v : vectors) addScaled(sum, v, 1.0);
    sum *= 1.0 / static_cast<double>(vectors.size());
    return {std::vector<double>(sum.data(), sum.data() + sum.size())};
}

// Centroids are normalized once up front and each feature once per row, so a plain dot product is
// the cosine. A zero vector stays zero and scores 0 against finite centroids.
DiarizationCentroids::Vectors DiarizationCentroids::centroidScores(const Vectors& features, const Vectors& centroids) {
    Vectors units;
    units.reserve(centroids.size());
    for (const auto& c : centroids) units.push_back(normalized(c));
    Vectors scores(features.size(), std::vector<double>(centroids.size(), 0.0));
    for (std::size_t i = 0; i < features.size(); ++i) {
        const auto unit = normalized(features[i]);
        for (std::size_t k = 0; k < units.size(); ++k)
            if (!unit.empty() && unit.size() == units[k].size()) scores[i][k] = view(unit).dot(view(units[k]));
    }
    return scores;
}

std::vector<int> DiarizationCentroids::assignEmbeddings(const Vectors& features, const Vectors& centroids) {
    if (features.empty()) return {};
    // Without centroids everything gets label 0, so the result still has one label per feature.
    if (centroids.empty()) return std::vector<int>(features.size(), 0);
    const Vectors scores = centroidScores(features, centroids);
    std::vector<int> labels(features.size(), 0);
    for (std::size_t i = 0; i < scores.size(); ++i) {
        // Starting below every finite score lets negative cosines win: {-0.2, -0.1} gives label 1.
        // NaN never compares greater, so a row of only NaN keeps label 0.
        double best = -std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < scores[i].size(); ++k)
            if (scores[i][k] > best) {
                best = scores[i][k];
                labels[i] = static_cast<int>(k);
            }
    }
    return labels;
}

std::vector<std::vector<int>> DiarizationCentroids::buildChunkAssignments(const SegmentationOutput& segmentation,
                                                                          const std::vector<TimedEmbedding>& timed,
                                                                          const std::vector<int>& assignments,
                                                                          int clusterCount) {
    // Negative counts are clamped before the casts to an unsigned size, where they would turn into
    // huge allocations.
    const int rows = std::max(0, segmentation.numChunks);
    const int columns = std::max(0, segmentation.numSpeakers);
    std::vector<std::vector<int>> grid(static_cast<std::size_t>(rows),
                                       std::vector<int>(static_cast<std::size_t>(columns), -2));
    // Stops at the shorter list. If two embeddings name the same window and local speaker, the
    // later valid one overwrites the earlier.
    for (std::size_t i = 0; i < std::min(timed.size(), assignments.size()); ++i) {
        const int w = timed[i].chunkIndex;
        const int s = timed[i].speakerIndex;
        const int a = assignments[i];
        // Checks both the cell and the label, so no out-of-range index is written and each cell
        // holds either −2 or a label below clusterCount.
        if (w >= 0 && w < rows && s >= 0 && s < columns && a >= 0 && a < clusterCount)
            grid[static_cast<std::size_t>(w)][static_cast<std::size_t>(s)] = a;
    }
    return grid;
}

std::vector<ChunkEmbedding> DiarizationCentroids::buildPublicChunkEmbeddings(const std::vector<TimedEmbedding>& timed,
                                                                             const std::vector<int>& assignments,
                                                                             const Logger& logger) {
    if (timed.size() != assignments.size()) {
        logger.warning("buildPublicChunkEmbeddings: timedEmbeddings.count (" + std::to_string(timed.size()) +
                       ") != assignments.count (" + std::to_string(assignments.size()) +
                       "); chunkEmbeddings will be empty");
        return {};
    }
    std::vector<ChunkEmbedding> result;
    result.reserve(timed.size());
    for (std::size_t i = 0; i < timed.size(); ++i) {
        const auto& e = timed[i];
        // The values follow the field order of ChunkEmbedding, so reordering that struct means
        // changing this list too. Assignment 0 becomes "S1".
        result.push_back({"S" + std::to_string(assignments[i] + 1), e.chunkIndex, e.speakerIndex, e.startTime,
                          e.endTime, e.embedding256, e.rho128});
    }
    return result;
}

// Checks and serializes all records before the file is opened, so a refused value leaves an
// existing file as it was.
void DiarizationCentroids::exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
                                            const std::vector<int>& assignments, const std::string& path,
                                            const Logger& logger) {
    auto records = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        const auto& e = embeddings[i];
        // The encoder would write null for these; refuse like a strict encoder.
        if (!std::isfinite(e.startTime) || !std::isfinite(e.endTime) || !allFinite(e.embedding256) ||
            !allFinite(e.rho128))
            throw OfflineDiarizationError::exportFailed("embedding " + std::to_string(i) +
                                                        " holds a value that is not a finite number");
        nlohmann::ordered_json record;
        record["chunkIndex"] = e.chunkIndex;
        record["speakerIndex"] = e.speakerIndex;
        record["startFrame"] = e.startFrame;
        record["endFrame"] = e.endFrame;
        record["startTime"] = e.startTime;
        record["endTime"] = e.endTime;
        record["embedding256"] = floatArray(e.embedding256);
        record["rho128"] = e.rho128;
        // Embeddings beyond the end of the assignment list are still exported, marked −1.
        record["cluster"] = i < assignments.size() ? assignments[i] : -1;
        records.push_back(std::move(record));
    }
    const std::string bytes = records.dump();
    // Opening already empties an existing file, so a write that fails later has lost the old
    // content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw OfflineDiarizationError::exportFailed("cannot open " + path + ": " + std::strerror(errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes; testing the stream only afterwards also catches errors
    // that appear at the flush, such as a full disk.
    out.close();
    if (!out) throw OfflineDiarizationError::exportFailed("cannot write " + path);
    logger.info("Exported " + std::to_string(embeddings.size()) + " embeddings to " + path);
}

}  // namespace velmarin
