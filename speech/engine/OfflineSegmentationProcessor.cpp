/*
 * Slides a fixed-length window over the audio, runs the segmentation model on batches of windows
 * and converts its class scores into on/off weights per local speaker. After a warmup, windows are
 * filled in order, because each can reuse samples of the one before, and copied into a pooled
 * input tensor. A frame's winning class is looked up in the powerset table to see which speakers
 * are active. Finished windows are appended to the output and offered to an optional handler,
 * while running counts are kept for the log lines at the end. Cancellation or unusable model
 * output ends the run with an exception.
 */
#include "speech/engine/OfflineSegmentationProcessor.h"

#include "audio/AudioSampleSource.h"
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/ProfilingLog.h"
#include "support/CancellationError.h"
#include "support/PointDecimal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

namespace velmarin {
namespace {

using Steady = std::chrono::steady_clock;

// Three speakers have 2 * 2 * 2 = 8 combinations. The value must match the number of rows in
// powerset(), since clamped class indices are used to look up that table.
constexpr std::size_t powersetSize = 8;
// Cut-offs for the winning probability. The counts are cumulative: 0.92 is counted under 0.5, 0.7,
// 0.8 and 0.9.
constexpr std::array<double, 9> thresholds{0.5, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.999};

// Cancellation leaves by exception, so process returns no partial output.
void checkCancellation(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

double secondsSince(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

// "segments", else "log_probs", else the first array the model returned.
const Tensor* findScores(const FeatureMap& outputs) {
    // A preferred name with an empty tensor is passed over like a missing one. The returned
    // pointer refers into outputs, so that map must outlive its use.
    for (const char* name : {"segments", "log_probs"}) {
        auto found = outputs.find(name);
        if (found != outputs.end() && !found->second.empty()) return &found->second;
    }
    for (const auto& [name, tensor] : outputs)
        if (!tensor.empty()) return &tensor;
    return nullptr;
}

// Builds the list for the error message. If the model describes no outputs, the names it actually
// returned are used.
std::string quotedNames(const Model& model, const FeatureMap& outputs) {
    std::vector<std::string> names;
    for (const auto& description : model.outputDescriptions()) names.push_back(description.name);
    if (names.empty())
        for (const auto& [name, tensor] : outputs) names.push_back(name);
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
    return text + "]";
}

std::string bracketed(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// Running counts for the diagnostic lines at the end of a run.
struct Diagnostics {
    std::array<std::int64_t, powersetSize> classCounts{};
    std::array<double, powersetSize> classProbabilitySums{};
    std::int64_t speechFrames = 0;
    // The minimum starts at 1 and the maximum at 0, so the first probability replaces both.
    double winningMin = 1.0, winningMax = 0.0, winningSum = 0.0;
    std::array<std::int64_t, thresholds.size()> thresholdCounts{};
    double emptyClassSum = 0.0;
    // Counts frames by their total speech probability, independent of which class won.
    std::int64_t maskFrames = 0;
    double fillSeconds = 0.0, predictSeconds = 0.0;
};

}  // namespace

OfflineSegmentationProcessor::OfflineSegmentationProcessor()
    : memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {}

// Row number is the class, row content the active speakers: class 0 is silence and class 5 means
// speakers 0 and 2 together. The table is built once, so the returned reference stays valid.
const std::vector<std::vector<int>>& OfflineSegmentationProcessor::powerset() {
    static const std::vector<std::vector<int>> table{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
    return table;
}

// Computes log(sum(exp(v))) with the maximum taken out first, because exp overflows a float for
// large scores. Two values of 1000 give 1000 + log(2), about 1000.693.
float OfflineSegmentationProcessor::logSumExp(const float* values, std::size_t count) {
    // The sum over nothing is zero, and its logarithm is minus infinity.
    if (count == 0) return -std::numeric_limits<float>::infinity();
    const float m = *std::max_element(values, values + count);
    // With an infinite maximum the subtraction below would yield NaN, so the maximum itself is
    // returned.
    if (!std::isfinite(m)) return m;
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) sum += std::exp(values[i] - m);
    return m + std::log(sum);
}

// Runs the model once on a silent window of the real length and discards the result. A failure is
// only logged, so a model error here does not stop the run.
void OfflineSegmentationProcessor::performWarmup(const Model& model, std::int64_t windowSamples) const {
    try {
        const Tensor buffer = memoryOptimizer_->getPooledBuffer(
            "offline_segmentation_warmup_" + std::to_string(windowSamples), {1, 1, windowSamples},
            ElementType::float32);
        // Pooled memory may hold earlier contents, so silence has to be written explicitly.
        buffer.zero();
        (void)model.predict(ZeroCopyDiarizerFeatureProvider({{"audio", buffer}}));
    } catch (const std::exception& error) {
        logger_.debug(std::string("Segmentation warmup skipped due to error: ") + error.what());
    }
}

SegmentationOutput OfflineSegmentationProcessor::process(const AudioSampleSource& audioSource,
                                                         const Model& segmentationModel,
                                                         const OfflineDiarizerConfig& config,
                                                         const SegmentationChunkHandler& handler,
                                                         std::stop_token stop) {
    const std::int64_t n = audioSource.sampleCount();
    if (n <= 0) throw OfflineDiarizationError::noSpeechDetected();
    const auto& settings = config.segmentation;
    // The cast drops any fraction of a sample.
    const auto W = static_cast<std::int64_t>(settings.windowDurationSeconds * static_cast<double>(settings.sampleRate));
    const std::int64_t S = config.samplesPerStep();
    // A zero step would divide by zero in the window count, and a window below one sample holds no
    // audio.
    if (W < 1 || S < 1) throw OfflineDiarizationError::processingFailed("Segmentation produced no analysis windows");
    logger_.debug("Offline segmentation: chunkSize=" + std::to_string(W) + ", stepSize=" + std::to_string(S) +
                  ", totalSamples=" + std::to_string(n));

    // Lives outside the batch loop so that the overlap can be carried over from one batch to the
    // next.
    std::vector<float> window(static_cast<std::size_t>(W), 0.0f);
    Diagnostics d;
    SegmentationOutput output;
    output.numSpeakers = localSpeakerCount;
    bool handlerActive = static_cast<bool>(handler);
    bool firstWindowOfRun = true;
    std::int64_t previousStart = 0;
    std::int64_t frames = 0;

    performWarmup(segmentationModel, W);
    checkCancellation(stop);

    // Rounds up, giving one window for every start before the end of the audio. With 25 samples
    // and a step of 10, windows start at 0, 10 and 20, and whatever lies past the end is filled
    // with zeros.
    const std::int64_t windowCount = (n + S - 1) / S;
    if (windowCount <= 0) throw OfflineDiarizationError::processingFailed("Segmentation produced no analysis windows");

    // Fills `window` for the window starting at `start`; reuses the overlap
    // with the previous window instead of reading it again.
    auto populateWindow = [&](std::int64_t start) {
        // Reuse needs overlapping windows and a buffer that holds exactly the preceding window;
        // otherwise stale samples would be kept.
        const bool reuse = S < W && !firstWindowOfRun && start == previousStart + S;
        if (reuse) {
            // With W = 10 and S = 4, the last 6 samples move to the front and 4 new ones are read
            // behind them. Copying forward is valid here because the destination lies before the
            // source.
            std::copy(window.begin() + S, window.end(), window.begin());
            const std::int64_t from = start + (W - S);
            const std::int64_t copied = audioSource.copySamples(window.data() + (W - S), from, S);
            // Zeroes what the source did not deliver, which would otherwise be leftovers of the
            // previous window. A negative result counts as nothing read.
            std::fill(window.begin() + (W - S) + std::max<std::int64_t>(0, copied), window.end(), 0.0f);
        } else {
            // Limits the read to the samples that remain after start.
            const std::int64_t wanted = std::max<std::int64_t>(0, std::min(n - start, W));
            const std::int64_t copied = wanted > 0 ? audioSource.copySamples(window.data(), start, wanted) : 0;
            std::fill(window.begin() + std::max<std::int64_t>(0, copied), window.end(), 0.0f);
        }
        firstWindowOfRun = false;
        previousStart = start;
    };

    for (std::int64_t first = 0; first < windowCount; first += maxBatchSize) {
        const std::int64_t groupSize = std::min<std::int64_t>(maxBatchSize, windowCount - first);
        // Group size and window length are part of the buffer name, so a smaller last batch asks
        // for a buffer of its own shape.
        const Tensor input = memoryOptimizer_->getPooledBuffer(
            "offline_segmentation_audio_" + std::to_string(groupSize) + "_" + std::to_string(W), {groupSize, 1, W},
            ElementType::float32);
        // Rows are placed by the tensor's own stride, which may be larger than W if rows are
        // padded.
        const std::int64_t rowStride = input.strides().front();
        const auto fillStart = Steady::now();
        for (std::int64_t b = 0; b < groupSize; ++b) {
            // The window number runs on across batches, keeping consecutive starts exactly S apart
            // as the reuse check requires.
            populateWindow((first + b) * S);
            std::copy(window.begin(), window.end(), input.floats() + b * rowStride);
        }
        d.fillSeconds += secondsSince(fillStart);

        FeatureMap outputs;
        {
            auto interval = signposter_.beginInterval("Segmentation Model Prediction");
            // Checked right before the prediction, so a stop request made while the batch was
            // being filled avoids that work.
            checkCancellation(stop);
            const auto predictStart = Steady::now();
            outputs = segmentationModel.predict(ZeroCopyDiarizerFeatureProvider({{"audio", input}}));
            d.predictSeconds += secondsSince(predictStart);
        }

        const Tensor* scores = findScores(outputs);
        if (!scores)
            throw OfflineDiarizationError::processingFailed(
                "Segmentation model missing expected multiarray output. Available: " +
                quotedNames(segmentationModel, outputs));
        const auto& shape = scores->shape();
        // A two-dimensional result is read as one window of frames by classes; with three
        // dimensions the batch comes first.
        std::int64_t B = 1, C = 0;
        if (shape.size() == 2) {
            frames = shape[0];
            C = shape[1];
        } else if (shape.size() == 3) {
            B = shape[0];
            frames = shape[1];
            C = shape[2];
        } else {
            throw OfflineDiarizationError::processingFailed("Unexpected segmentation output shape " + bracketed(shape));
        }
        // Reported but not fatal: decoding goes on, with the winning class limited to the table
        // further down.
        if (C > static_cast<std::int64_t>(powersetSize))
            logger_.error("Segmentation model returned " + std::to_string(C) + " classes but only " +
                          std::to_string(powersetSize) + " powerset entries available");
        const std::vector<float> values = scores->toFloats();
        // Derived from what the model returned instead of being configured: a 10 s window with 500
        // frames gives 0.02 s per frame.
        const double frameDuration = settings.windowDurationSeconds / static_cast<double>(frames);

        // Result rows beyond the group have no window behind them and are ignored.
        for (std::int64_t b = 0; b < std::min(B, groupSize); ++b) {
            const std::int64_t index = first + b;
            SegmentationChunk chunk;
            chunk.chunkIndex = static_cast<int>(index);
            // Multiplying in whole samples before dividing keeps rounding errors from building up
            // over many windows.
            chunk.chunkOffsetSeconds = static_cast<double>(index * S) / static_cast<double>(settings.sampleRate);
            chunk.frameDuration = frameDuration;
            chunk.logProbs.reserve(static_cast<std::size_t>(frames));
            chunk.speakerWeights.reserve(static_cast<std::size_t>(frames));
            for (std::int64_t t = 0; t < frames; ++t) {
                // Scores lie window by window, then frame by frame. With 100 frames and 8 classes,
                // frame 5 of window 1 starts at (100 + 5) * 8 = 840.
                const float* row = values.data() + (b * frames + t) * C;
                std::size_t winner = 0;
                // The strict comparison gives ties to the lower class, and a row with nothing
                // above this start value stays at class 0, silence.
                float best = std::numeric_limits<float>::lowest();
                for (std::int64_t c = 0; c < C; ++c)
                    if (row[c] > best) {
                        best = row[c];
                        winner = static_cast<std::size_t>(c);
                    }
                // Normalises the row so that its probabilities add up to 1. Scores that are
                // already log probabilities have a value near 0 here and hardly change.
                const float lse = logSumExp(row, static_cast<std::size_t>(C));
                std::vector<float> logProbs(static_cast<std::size_t>(C));
                std::vector<float> probabilities(static_cast<std::size_t>(C));
                for (std::int64_t c = 0; c < C; ++c) {
                    logProbs[c] = row[c] - lse;
                    probabilities[c] = std::exp(logProbs[c]);
                }
                for (std::size_t c = 0; c < std::min<std::size_t>(powersetSize, probabilities.size()); ++c)
                    d.classProbabilitySums[c] += probabilities[c];
                if (winner < powersetSize) ++d.classCounts[winner];

                // Keeps the table lookup in range when the model has extra classes. Such a winner
                // is not included in classCounts.
                const std::size_t clamped = std::min<std::size_t>(winner, powersetSize - 1);
                std::vector<float> weights(localSpeakerCount, 0.0f);
                bool speech = false;
                // Weights are all or nothing: class 4 sets speakers 0 and 1 to 1, however narrowly
                // it won.
                for (int speaker : powerset()[clamped])
                    if (speaker < localSpeakerCount) {
                        weights[static_cast<std::size_t>(speaker)] = 1.0f;
                        speech = true;
                    }
                const double p0 = probabilities.empty() ? 0.0 : probabilities[0];
                if (speech) {
                    ++d.speechFrames;
                    const double p = clamped < probabilities.size() ? probabilities[clamped] : 0.0;
                    d.winningMin = std::min(d.winningMin, p);
                    d.winningMax = std::max(d.winningMax, p);
                    d.winningSum += p;
                    for (std::size_t k = 0; k < thresholds.size(); ++k)
                        if (p >= thresholds[k]) ++d.thresholdCounts[k];
                    d.emptyClassSum += p0;
                }
                // Can differ from the winner. If silence has 0.4 and three speaker classes have
                // 0.2 each, silence wins, yet the speech probability of 0.6 passes a threshold of
                // 0.5.
                if (std::clamp(1.0 - p0, 0.0, 1.0) >= settings.speechOnsetThreshold) ++d.maskFrames;
                chunk.logProbs.push_back(std::move(logProbs));
                chunk.speakerWeights.push_back(std::move(weights));
            }

            // The per-window lists grow together, so the same index refers to the same window in
            // all of them.
            output.chunkOffsets.push_back(chunk.chunkOffsetSeconds);
            output.frameDuration = frameDuration;
            // Copied, not moved, because the handler and the diagnostics below still read the
            // chunk.
            output.logProbs.push_back(chunk.logProbs);
            output.speakerWeights.push_back(chunk.speakerWeights);
            // A stop answer ends only the calls to the handler. The remaining windows are still
            // processed and the returned output is complete.
            if (handlerActive && handler(chunk) == SegmentationChunkContinuation::stop) handlerActive = false;
            if (index == 0) {
                std::string counts = "[";
                for (int s = 0; s < localSpeakerCount; ++s) {
                    std::int64_t count = 0;
                    for (const auto& row : chunk.speakerWeights)
                        if (row[static_cast<std::size_t>(s)] >= settings.speechOnsetThreshold) ++count;
                    counts += (s ? ", " : "") + std::to_string(count);
                }
                logger_.debug("Chunk 0 speaker frame counts: " + counts + "]");
            }
            ++output.numChunks;
        }
        output.numFrames = static_cast<int>(frames);
        checkCancellation(stop);
    }

    std::int64_t total = 0;
    for (auto count : d.classCounts) total += count;
    // Guards the divisions by total below.
    if (total > 0) {
        const auto speechFrames = total - d.classCounts[0];
        logger_.debug("Segmentation histogram: speechFrames=" + std::to_string(speechFrames) +
                      " totalFrames=" + std::to_string(total) + " speechRatio=" +
                      fixedDecimal(static_cast<double>(speechFrames) / static_cast<double>(total), 3) +
                      " avgNonSpeechProb=" + fixedDecimal(d.classProbabilitySums[0] / static_cast<double>(total), 3));
    }
    const std::int64_t allFrames = frames * output.numChunks;
    if (d.maskFrames > 0 && allFrames > 0)
        logger_.debug(
            "Segmentation mask speech frames = " + std::to_string(d.maskFrames) + " / " + std::to_string(allFrames) +
            " (ratio=" + fixedDecimal(static_cast<double>(d.maskFrames) / static_cast<double>(allFrames), 3) +
            ", speechSeconds\u2248" + fixedDecimal(output.frameDuration * static_cast<double>(d.maskFrames), 1) + "s)");
    // Without speech frames the averages would divide by zero, and the minimum and maximum would
    // show their starting values.
    if (d.speechFrames > 0) {
        const auto k = static_cast<double>(d.speechFrames);
        logger_.debug("Winning speaker probability stats: count=" + std::to_string(d.speechFrames) +
                      ", avg=" + fixedDecimal(d.winningSum / k, 3) + ", min=" + fixedDecimal(d.winningMin, 3) +
                      ", max=" + fixedDecimal(d.winningMax, 3));
        std::string distribution = "Winning probability distribution ";
        for (std::size_t i = 0; i < thresholds.size(); ++i)
            distribution += (i ? ", \u2265" : "\u2265") + fixedDecimal(thresholds[i], 3) + ":" +
                            std::to_string(d.thresholdCounts[i]);
        logger_.debug(distribution);
        logger_.debug("Empty-class probability on speech frames: avg=" + fixedDecimal(d.emptyClassSum / k, 3));
    }
    if (output.numChunks > 0) {
        // Held as a double so that it can serve as the divisor for the per-window times.
        const double w = output.numChunks;
        // The prepare time covers filling windows and copying them into the tensor, and the
        // prediction time covers the model calls; decoding is in neither.
        const std::string line = "Segmentation timings: windows=" + std::to_string(output.numChunks) +
                                 " prepareTotal=" + fixedDecimal(d.fillSeconds * 1000, 2) +
                                 "ms (perWindow=" + fixedDecimal(d.fillSeconds * 1000 / w, 4) +
                                 "ms) predictionTotal=" + fixedDecimal(d.predictSeconds * 1000, 2) +
                                 "ms (perWindow=" + fixedDecimal(d.predictSeconds * 1000 / w, 4) + "ms)";
        logger_.debug(line);
        emitProfileLog(line, logger_);
    }
    return output;
}

}  // namespace velmarin
