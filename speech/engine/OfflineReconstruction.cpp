/*
 * Turns overlapping, per-window speaker weights into one sorted list of speaker segments. Window
 * frames are first projected onto a common frame grid, where votes per cluster and the mean number
 * of speakers are gathered. A frame then takes its best-ranked clusters, and stretches with one
 * speaker but no votes can be assigned again by comparing a fresh embedding with the centroids.
 * Runs of frames become segments, which are merged across small gaps, filtered by length and, if
 * configured, freed of overlaps. That order matters, because later steps rely on the sorting and
 * joining done before them. Cluster k carries the label "S" plus k + 1 throughout.
 */
#include "speech/engine/OfflineReconstruction.h"

#include "support/PointDecimal.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmarin {
namespace {

// Stability keeps segments with equal starts in the order they arrived, so the same input gives
// the same timeline.
void sortByStart(std::vector<TimedSpeakerSegment>& segments) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.startTimeSeconds < b.startTimeSeconds; });
}

float clampUnit(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

// Copies the cluster's centroid in as the segment's embedding, narrowed to float. An index without
// a centroid gets zeros of the usual length, so embedding sizes stay uniform; with no centroids at
// all the embedding is empty.
TimedSpeakerSegment segmentFor(int cluster, const std::vector<std::vector<double>>& centroids, double start, double end,
                               double quality) {
    std::vector<float> embedding;
    if (cluster >= 0 && static_cast<std::size_t>(cluster) < centroids.size())
        embedding.assign(centroids[static_cast<std::size_t>(cluster)].begin(),
                         centroids[static_cast<std::size_t>(cluster)].end());
    else if (!centroids.empty())
        embedding.assign(centroids.front().size(), 0.0f);
    // Labels count from one: cluster 0 becomes "S1".
    return {"S" + std::to_string(cluster + 1), std::move(embedding), static_cast<float>(start), static_cast<float>(end),
            clampUnit(quality)};
}

}  // namespace

// Scans the grid once, remembering where the current run began, and closes the run at the first
// frame that does not qualify.
std::vector<std::pair<int, int>> ZeroVoteReembedder::detectRuns(const std::vector<int>& counts,
                                                                const std::vector<std::vector<double>>& sums,
                                                                double frameDuration, double minDurationSeconds) {
    std::vector<std::pair<int, int>> runs;
    const std::size_t frames = std::min(counts.size(), sums.size());
    // Written as a negated comparison so that a NaN frame duration is rejected along with zero and
    // negative ones.
    if (!(frameDuration > 0.0) || frames == 0) return runs;
    auto keep = [&](std::size_t begin, std::size_t end) {
        // A run exactly as long as the minimum is kept. With frames of 0.5 s and a minimum of 1.0
        // s, frames [4, 6) last 1.0 s and stay, while [4, 5) is dropped.
        if (minDurationSeconds <= frameDuration * static_cast<double>(end - begin))
            runs.emplace_back(static_cast<int>(begin), static_cast<int>(end));
    };
    std::optional<std::size_t> open;
    for (std::size_t g = 0; g < frames; ++g) {
        // The exact test against 0.0 works because the sums start at zero and buildSegments adds
        // only positive votes. Frames with two or more speakers are left out, since a run is later
        // given a single cluster.
        const bool zeroVote = counts[g] == 1 &&
                              std::all_of(sums[g].begin(), sums[g].end(), [](double s) { return s == 0.0; });
        if (zeroVote && !open)
            open = g;
        else if (!zeroVote && open) {
            keep(*open, g);
            open.reset();
        }
    }
    // A run that reaches the last frame meets no closing frame in the loop, so it is closed here.
    if (open) keep(*open, frames);
    return runs;
}

// Scores the embedding against the centroids in index order and keeps all the cosines, which the
// caller writes to the log.
std::optional<ZeroVoteReembedder::Assignment> ZeroVoteReembedder::assignment(
    const std::vector<double>& embedding, const std::vector<std::vector<double>>& centroids) {
    if (embedding.empty() || centroids.empty() ||
        !std::all_of(embedding.begin(), embedding.end(), [](double x) { return std::isfinite(x); }))
        return std::nullopt;
    const double embeddingSq = std::inner_product(embedding.begin(), embedding.end(), embedding.begin(), 0.0);
    Assignment result;
    // Starting at minus infinity lets the first finite cosine win even if it is negative. Equal
    // cosines keep the lower index, as the comparison below is strict.
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < centroids.size(); ++k) {
        const auto& c = centroids[k];
        // One centroid of another length voids the whole assignment rather than being skipped,
        // which also keeps the inner products within bounds.
        if (c.size() != embedding.size()) return std::nullopt;
        const double dot = std::inner_product(embedding.begin(), embedding.end(), c.begin(), 0.0);
        const double centroidSq = std::inner_product(c.begin(), c.end(), c.begin(), 0.0);
        // For (3, 4) and (4, 3) this is 24 / sqrt(25 * 25) = 0.96. A zero vector on either side
        // gives 0 / 0, a NaN that the next check turns into no assignment.
        const double cosine = dot / std::sqrt(embeddingSq * centroidSq);
        if (!std::isfinite(cosine)) return std::nullopt;
        result.cosines.push_back(cosine);
        if (cosine > best) {
            best = cosine;
            result.clusterIndex = static_cast<int>(k);
        }
    }
    return result;
}

OfflineReconstruction::OfflineReconstruction(OfflineDiarizerConfig config)
    : OfflineReconstruction(std::move(config), speechLogger("OfflineReconstruction")) {}

OfflineReconstruction::OfflineReconstruction(OfflineDiarizerConfig config, Logger logger)
    : config_(std::move(config)), logger_(std::move(logger)) {}

// Stands in for a window offset that is absent or not finite. With a step of 8000 samples at 16000
// Hz, window 3 starts at 1.5 s.
double OfflineReconstruction::windowStartFallback(int index) const {
    // Windows start one hop apart, not one window length apart.
    const auto& s = config_.segmentation;
    // Without a usable sample rate the hop is derived from the window length and step ratio, which
    // avoids a division by zero.
    const double step = s.sampleRate > 0
                            ? static_cast<double>(config_.samplesPerStep()) / static_cast<double>(s.sampleRate)
                            : s.windowDurationSeconds * s.stepRatio;
    return std::isfinite(step) ? step * index : 0.0;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::buildSegments(const SegmentationOutput& seg,
                                                                      const std::vector<std::vector<int>>& hardClusters,
                                                                      const std::vector<std::vector<double>>& centroids,
                                                                      const SpanEmbedder& spanEmbedder) const {
    if (seg.numChunks <= 0 || seg.numFrames <= 0 || !(seg.frameDuration > 0.0)) return {};
    const double fd = seg.frameDuration;
    // At least one column exists even without centroids, so detected speech can still come out as
    // "S1", with an empty embedding.
    const std::size_t K = std::max<std::size_t>(1, centroids.size());

    std::vector<double> offsets(static_cast<std::size_t>(seg.numChunks));
    // Tracks the latest window end, which sets the grid length. Two windows of 4 frames at 0.5 s,
    // starting at 0 s and 1 s, cover 3.0 s and so need 6 grid frames.
    double covered = 0.0;
    for (int k = 0; k < seg.numChunks; ++k) {
        const auto index = static_cast<std::size_t>(k);
        const bool known = index < seg.chunkOffsets.size() && std::isfinite(seg.chunkOffsets[index]);
        offsets[index] = known ? seg.chunkOffsets[index] : windowStartFallback(k);
        covered = std::max(covered, offsets[index] + fd * seg.numFrames);
    }
    const std::size_t T = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(covered / fd)));

    std::vector<std::vector<double>> activationSums(T, std::vector<double>(K, 0.0));
    std::vector<std::vector<double>> voteCounts(T, std::vector<double>(K, 0.0));
    std::vector<double> speakerCountSum(T, 0.0);
    std::vector<double> windowCount(T, 0.0);
    static const std::vector<int> noClusters;
    std::vector<double> votes(K);
    for (int k = 0; k < seg.numChunks; ++k) {
        const auto index = static_cast<std::size_t>(k);
        if (index >= seg.speakerWeights.size() || seg.speakerWeights[index].empty()) continue;
        const auto& frames = seg.speakerWeights[index];
        const auto& clusters = index < hardClusters.size() ? hardClusters[index] : noClusters;
        for (std::size_t t = 0; t < frames.size(); ++t) {
            // Rounds to the nearest grid frame, since offsets need not be multiples of the frame
            // duration. With 0.5 s frames, frame 1 of a window at 1.0 s lands on grid frame 3.
            const double position = std::round((offsets[index] + fd * static_cast<double>(t)) / fd);
            // The clamp must come before the cast: converting a negative double to an unsigned
            // type is undefined. It also pulls positions past the end back to the last frame.
            const auto g = static_cast<std::size_t>(std::clamp(position, 0.0, static_cast<double>(T - 1)));
            const auto& weights = frames[t];
            std::fill(votes.begin(), votes.end(), 0.0);
            // Several local speakers of one window may share a cluster. Taking the maximum instead
            // of the sum gives the cluster one vote: weights 0.4 and 0.9 count as 0.9. Negative
            // and out-of-range clusters cast no vote.
            for (std::size_t s = 0; s < std::min(clusters.size(), weights.size()); ++s) {
                const int c = clusters[s];
                if (c >= 0 && static_cast<std::size_t>(c) < K)
                    votes[static_cast<std::size_t>(c)] = std::max(votes[static_cast<std::size_t>(c)],
                                                                  static_cast<double>(weights[s]));
            }
            // Adds the weights of all local speakers, including those without a cluster. This is
            // how a frame can have a speaker count of 1 and yet no votes, the case detectRuns
            // looks for.
            speakerCountSum[g] += std::accumulate(weights.begin(), weights.end(), 0.0);
            windowCount[g] += 1.0;
            for (std::size_t c = 0; c < K; ++c)
                if (votes[c] > 0.0) {
                    activationSums[g][c] += votes[c];
                    voteCounts[g][c] += 1.0;
                }
        }
    }

    // No frame can hold more speakers than there are cluster columns or local speakers; a negative
    // speaker count is treated as zero.
    const int countLimit = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(0, seg.numSpeakers)), K));
    std::vector<int> speakerCountPerFrame(T, 0);
    std::map<int, int> histogram;
    for (std::size_t g = 0; g < T; ++g) {
        // Grid frames that no window reached keep a count of zero, so they yield no segment, and
        // they stay out of the histogram.
        if (windowCount[g] > 0.0) {
            // Under the default rounding mode, window sums of 0 and 1 average 0.5 and give no
            // speaker, while 1 and 2 average 1.5 and give two.
            const double mean = std::nearbyint(speakerCountSum[g] / windowCount[g]);  // halves to even
            speakerCountPerFrame[g] = static_cast<int>(std::clamp(mean, 0.0, static_cast<double>(countLimit)));
            ++histogram[speakerCountPerFrame[g]];
        }
    }
    if (!histogram.empty()) {
        std::string text;
        for (const auto& [count, frames] : histogram)
            text += (text.empty() ? "" : ", ") + std::to_string(count) + ":" + std::to_string(frames);
        logger_.debug("Speaker-count histogram " + text);
    }

    std::vector<std::vector<int>> perFrameClusters(T);
    std::vector<int> ranking(K);
    for (std::size_t g = 0; g < T; ++g) {
        const int n = speakerCountPerFrame[g];
        if (n <= 0) continue;
        const auto& sums = activationSums[g];
        // Speech that no cluster voted for still takes the first clusters of the
        // stable ranking: losing it from the transcript is worse than a guessed
        // speaker, and the re-embedding below may correct the guess.
        std::iota(ranking.begin(), ranking.end(), 0);
        // Ranks by summed votes, with ties going to the lower index. Sums of 0.2, 0.9 and 0.9 with
        // two speakers select clusters 1 and 2.
        std::stable_sort(ranking.begin(), ranking.end(), [&](int a, int b) {
            return sums[static_cast<std::size_t>(a)] > sums[static_cast<std::size_t>(b)];
        });
        perFrameClusters[g].assign(ranking.begin(),
                                   ranking.begin() + std::min<std::ptrdiff_t>(n, static_cast<std::ptrdiff_t>(K)));
    }

    // Has to run before segments are cut, as it rewrites the per-frame clusters they are built
    // from. Centroids are required because the new embedding is compared with them.
    if (config_.zeroVoteReembed.enabled && !centroids.empty() && spanEmbedder)
        applyZeroVoteReembed(perFrameClusters, speakerCountPerFrame, activationSums, fd, centroids, spanEmbedder);

    // An unfinished segment of one cluster. The score sum divided by the frame count becomes its
    // quality, so frameCount starts at 1 with the first frame.
    struct Accumulator {
        double start = 0.0;
        double end = 0.0;
        double scoreSum = 0.0;
        int frameCount = 0;
    };
    std::map<int, Accumulator> open;
    std::vector<TimedSpeakerSegment> segments;
    auto emit = [&](int cluster, const Accumulator& a, double end) {
        segments.push_back(segmentFor(cluster, centroids, a.start, end, a.scoreSum / a.frameCount));
    };
    for (std::size_t g = 0; g < T; ++g) {
        const double P = fd * static_cast<double>(g);
        const auto& active = perFrameClusters[g];
        // Clusters that fell silent are closed before the active ones are extended. They end at P,
        // the start of this frame, because segment ends are exclusive. Erasing returns the next
        // valid iterator, hence the loop without an increment.
        for (auto it = open.begin(); it != open.end();) {
            if (std::find(active.begin(), active.end(), it->first) == active.end()) {
                if (it->second.start < P) emit(it->first, it->second, P);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        for (int c : active) {
            const auto ci = static_cast<std::size_t>(c);
            // Averages over the windows that voted for this cluster, not over all windows covering
            // the frame. A frame given to a cluster without votes, by tie-break or re-embedding,
            // scores 0 and lowers the segment's quality.
            const double e = voteCounts[g][ci] > 0.0 ? activationSums[g][ci] / voteCounts[g][ci] : 0.0;
            // A new cluster starts a segment here; for one already open the insertion does nothing
            // and the existing entry is extended below.
            auto [it, inserted] = open.try_emplace(c, Accumulator{P, P + fd, e, 1});
            if (!inserted) {
                it->second.end = P + fd;
                it->second.scoreSum += e;
                ++it->second.frameCount;
            }
        }
    }
    // Clusters still active in the last frame have no later frame to close them.
    for (const auto& [cluster, a] : open)
        if (a.start < a.end) emit(cluster, a, a.end);

    // Both settings can ask for gaps to be bridged, and the more generous one applies.
    const double gap = std::max(config_.postProcessing.minGapDurationSeconds, config_.segmentation.minDurationOff);
    // Merging comes first so that short pieces separated by small gaps can add up to a segment
    // that passes the length filter in sanitize.
    return sanitize(mergeSegments(std::move(segments), gap));
}

// Changes perFrameClusters in place and leaves the activation sums alone, so a corrected frame
// still has no votes when its quality is computed.
void OfflineReconstruction::applyZeroVoteReembed(std::vector<std::vector<int>>& perFrameClusters,
                                                 const std::vector<int>& speakerCountPerFrame,
                                                 const std::vector<std::vector<double>>& activationSums, double fd,
                                                 const std::vector<std::vector<double>>& centroids,
                                                 const SpanEmbedder& spanEmbedder) const {
    const auto runs = ZeroVoteReembedder::detectRuns(speakerCountPerFrame, activationSums, fd,
                                                     config_.zeroVoteReembed.minDurationSeconds);
    for (const auto& [first, end] : runs) {
        const double start = fd * first;
        const double stop = fd * end;
        const std::string span = "Zero-vote re-embed [" + fixedDecimal(start, 2) + "s\u2013" + fixedDecimal(stop, 2) +
                                 "s]: ";
        std::optional<ZeroVoteReembedder::Assignment> chosen;
        if (const auto embedding = spanEmbedder(start, stop))
            chosen = ZeroVoteReembedder::assignment(std::vector<double>(embedding->begin(), embedding->end()),
                                                    centroids);
        // Covers both a failed embedding and one that cannot be compared with the centroids. The
        // clusters from the ranking then stay in place.
        if (!chosen) {
            logger_.warning(span + "embedding failed; keeping tie-break assignment");
            continue;
        }
        // Replacing the whole list with one cluster fits the speaker count, because detectRuns
        // reports only frames with exactly one speaker.
        for (int g = first; g < end; ++g) perFrameClusters[static_cast<std::size_t>(g)] = {chosen->clusterIndex};
        std::string cosines;
        for (double c : chosen->cosines) cosines += (cosines.empty() ? "" : ", ") + fixedDecimal(c, 3);
        logger_.info(span + "assigned S" + std::to_string(chosen->clusterIndex + 1) + " (cosines [" + cosines + "])");
    }
}

// Walks the segments in start order and grows the current one while the same speaker follows
// closely enough. Another speaker's segment in between ends the merge, even if the gap is small.
std::vector<TimedSpeakerSegment> OfflineReconstruction::mergeSegments(std::vector<TimedSpeakerSegment> segments,
                                                                      double gapThreshold) const {
    if (segments.empty()) return {};
    sortByStart(segments);
    std::vector<TimedSpeakerSegment> merged;
    TimedSpeakerSegment current = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const auto& next = segments[i];
        // Overlapping segments give a negative gap and are merged too, provided the threshold is
        // not below it. A NaN gap fails the comparison and keeps the two apart.
        const double gap = static_cast<double>(next.startTimeSeconds) - static_cast<double>(current.endTimeSeconds);
        if (next.speakerId != current.speakerId || !(gap <= gapThreshold)) {
            merged.push_back(std::move(current));
            current = next;
            continue;
        }
        const double dA = current.durationSeconds();
        const double dB = next.durationSeconds();
        // Weights quality by length: 2 s at 0.9 and 1 s at 0.6 give 0.8. The plain mean is used
        // when the lengths do not add up to a positive number.
        const double quality = dA + dB > 0.0 ? (dA * current.qualityScore + dB * next.qualityScore) / (dA + dB)
                                             : (static_cast<double>(current.qualityScore) + next.qualityScore) * 0.5;
        // The first segment's embedding is kept. Taking the later end matters when the next
        // segment lies wholly inside the current one.
        current = TimedSpeakerSegment(current.speakerId, current.embedding, current.startTimeSeconds,
                                      std::max(current.endTimeSeconds, next.endTimeSeconds), clampUnit(quality));
    }
    merged.push_back(std::move(current));
    return merged;
}

// Sorts again because it can be called directly with segments in any order, and excludeOverlaps
// depends on that order.
std::vector<TimedSpeakerSegment> OfflineReconstruction::sanitize(std::vector<TimedSpeakerSegment> segments) const {
    sortByStart(segments);
    // The stricter of the two minimum lengths decides; a segment of exactly that length is kept.
    const float minimum = std::max(static_cast<float>(config_.embedding.minSegmentDurationSeconds),
                                   static_cast<float>(config_.segmentation.minDurationOn));
    std::vector<TimedSpeakerSegment> kept;
    for (auto& s : segments)
        if (s.endTimeSeconds - s.startTimeSeconds >= minimum) kept.push_back(std::move(s));
    return config_.postProcessing.exclusiveSegments ? excludeOverlaps(kept) : kept;
}

// Gives contested time to the segment that comes first. The input must be sorted by start, since
// only the end of the last kept segment is checked.
std::vector<TimedSpeakerSegment> OfflineReconstruction::excludeOverlaps(
    const std::vector<TimedSpeakerSegment>& segments) const {
    const float minimum = static_cast<float>(config_.embedding.minSegmentDurationSeconds);
    std::vector<TimedSpeakerSegment> result;
    for (const auto& s : segments) {
        const float l = s.startTimeSeconds;
        const float h = s.endTimeSeconds;
        const float m = result.empty() ? l : std::max(l, result.back().endTimeSeconds);
        // Drops a segment that is already covered, or whose uncovered rest is too short.
        if (h <= m || h - m < minimum) continue;
        // Quality shrinks with the share that is left. A segment from 2 s to 6 s with quality 0.8,
        // cut to start at 3 s, keeps 3 / 4 of it and ends up at 0.6.
        const double quality = h - l > 0.0f ? static_cast<double>(s.qualityScore) * (h - m) / (h - l)
                                            : static_cast<double>(s.qualityScore);
        result.emplace_back(s.speakerId, s.embedding, m, h, clampUnit(quality));
    }
    return result;
}

std::map<std::string, std::vector<float>> OfflineReconstruction::buildSpeakerDatabase(
    const std::vector<TimedSpeakerSegment>& segments) {
    std::map<std::string, std::pair<std::vector<float>, int>> sums;
    for (const auto& s : segments) {
        // The first embedding seeds the sum with a count of 0, and the increment below raises it
        // to 1, so the later division never sees zero.
        auto [it, inserted] = sums.try_emplace(s.speakerId, s.embedding, 0);
        if (!inserted)
            for (std::size_t i = 0; i < it->second.first.size() && i < s.embedding.size(); ++i)
                it->second.first[i] += s.embedding[i];
        ++it->second.second;
    }
    std::map<std::string, std::vector<float>> database;
    for (auto& [label, entry] : sums) {
        // A plain mean per segment, regardless of length: (1, 0) and (0, 1) give (0.5, 0.5).
        const float scale = 1.0f / static_cast<float>(entry.second);
        for (float& x : entry.first) x *= scale;
        database[label] = std::move(entry.first);
    }
    return database;
}

}  // namespace velmarin
