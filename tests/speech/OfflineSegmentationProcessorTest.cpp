/*
 * Runs OfflineSegmentationProcessor on tiny synthetic recordings with fake models, so that
 * batching, window contents and score decoding can be checked exactly. FakeSegmentation stores
 * what each prediction receives and answers with scores chosen by the test. The processor first
 * sends one silent warm-up window, then the real windows in batches of up to 32, so recorded
 * inputs have to be read from the second entry on. Decoded windows go to an optional handler and
 * into the returned output. The remaining tests cover bad model output, empty audio, the two ways
 * of stopping, and the numerics of logSumExp.
 */
#include "audio/ArrayAudioSampleSource.h"
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/OfflineSegmentationProcessor.h"
#include "support/CancellationError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>

namespace velmarin {
namespace {

// Records every input batch; answers each frame with scores(window row, frame).
class FakeSegmentation final : public Model {
public:
    std::int64_t frames = 4;
    std::int64_t classes = 7;
    std::string outputName = "segments";
    std::vector<std::int64_t> outputShape;  // overrides [B, frames, classes] when set
    // When unset, each class scores zero, and the tie decodes to class 0, which means no speaker.
    std::function<std::vector<float>(const float* window, std::int64_t samples, std::int64_t frame)> scores;
    // Mutable because predict() is const, yet has to record its calls.
    mutable std::vector<std::vector<float>> inputs;  // per prediction, row-major
    mutable std::vector<std::int64_t> batchSizes;

    std::string architecture() const override { return "fake"; }
    std::vector<FeatureDescription> inputDescriptions() const override { return {{"audio", true, {}}}; }
    std::vector<FeatureDescription> outputDescriptions() const override { return {{outputName, true, {}}}; }
    std::int64_t parameterCount() const override { return 0; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        const Tensor audio = *provider.featureValue("audio");
        // Dimension 0 is the batch and dimension 2 the samples of a window.
        const auto batch = audio.shape()[0], samples = audio.shape()[2];
        batchSizes.push_back(batch);
        // Stored before the loop, since the score callback gets a pointer into this stored copy.
        inputs.push_back(audio.toFloats());
        std::vector<float> out;
        for (std::int64_t b = 0; b < batch; ++b)
            for (std::int64_t t = 0; t < frames; ++t) {
                // Rows lie one after another, so window b starts at b × samples.
                auto row = scores ? scores(inputs.back().data() + b * samples, samples, t)
                                  : std::vector<float>(static_cast<std::size_t>(classes), 0.0f);
                out.insert(out.end(), row.begin(), row.end());
            }
        auto shape = outputShape.empty() ? std::vector<std::int64_t>{batch, frames, classes} : outputShape;
        std::int64_t count = std::accumulate(shape.begin(), shape.end(), std::int64_t{1}, std::multiplies<>());
        // Cuts or zero-fills the scores to the number of values the shape asks for, so a test can
        // set an odd shape without matching data.
        out.resize(static_cast<std::size_t>(count), 0.0f);
        return {{outputName, Tensor::fromFloats(shape, out)}};
    }
};

// A 10 ms window (160 samples) every 2 ms (32 samples).
OfflineDiarizerConfig smallWindows(double stepRatio = 0.2) {
    // At 16000 samples per second 0.01 s is 160 samples, and a fifth of that is the 32-sample
    // step.
    OfflineDiarizerConfig config;
    config.segmentation.windowDurationSeconds = 0.01;
    config.segmentation.stepRatio = stepRatio;
    return config;
}

// Counts from 1, so every sample is distinct and none is zero: a zero in a model input can only be
// padding, and a shifted window shows at once.
std::vector<float> counting(std::int64_t n) {
    std::vector<float> samples(static_cast<std::size_t>(n));
    std::iota(samples.begin(), samples.end(), 1.0f);
    return samples;
}

TEST(OfflineSegmentationProcessorTest, WindowsAreBatchedByThirtyTwoWithOffsetsAtEachStep) {
    const auto config = smallWindows();
    const std::int64_t S = config.samplesPerStep();
    ASSERT_EQ(S, 32);
    // A window starts at each step that still lies inside the audio, which makes ceil(samples /
    // 32) windows. So 31 × 32 + 1 = 993 samples fill one batch of 32, 1025 samples spill one
    // window into a second batch, and 2048 samples give two full batches with no empty one after
    // them.
    const struct {
        std::int64_t samples;
        std::vector<std::int64_t> batches;  // after the warm-up's single window
    } cases[] = {
        {1, {1}},
        {31 * S + 1, {32}},
        {32 * S + 1, {32, 1}},
        {64 * S, {32, 32}},
    };
    for (const auto& c : cases) {
        FakeSegmentation model;
        OfflineSegmentationProcessor processor;
        const auto output = processor.process(ArrayAudioSampleSource(counting(c.samples)), model, config);
        // The leading 1 is the warm-up prediction, which adds no window to the output.
        std::vector<std::int64_t> expected{1};
        expected.insert(expected.end(), c.batches.begin(), c.batches.end());
        EXPECT_EQ(model.batchSizes, expected) << c.samples;
        const auto windows = std::accumulate(c.batches.begin(), c.batches.end(), std::int64_t{0});
        ASSERT_EQ(output.numChunks, windows) << c.samples;
        ASSERT_EQ(output.chunkOffsets.size(), static_cast<std::size_t>(windows));
        // Offsets grow by 32 / 16000 = 0.002 s per window and carry on across batches.
        for (std::int64_t k = 0; k < windows; ++k)
            EXPECT_DOUBLE_EQ(output.chunkOffsets[k], static_cast<double>(k * S) / 16000.0) << c.samples << " " << k;
        EXPECT_EQ(output.numSpeakers, 3);
        EXPECT_EQ(output.numFrames, 4);
        // The window's length is divided by the frame count the model returned, here 0.01 / 4 =
        // 0.0025 s.
        EXPECT_DOUBLE_EQ(output.frameDuration, 0.01 / 4);
    }
}

TEST(OfflineSegmentationProcessorTest, EachWindowHoldsItsSamplesThenZeros) {
    // Overlapping windows reuse the samples already read; a step at least a
    // window long reads each window afresh. Both must give the same windows.
    for (double ratio : {0.2, 0.5, 1.0, 1.5}) {
        const auto config = smallWindows(ratio);
        // The length gives 34 windows at each ratio: the last starts at 33 × S and holds 7
        // samples, the rest being padding. With more than 32 windows the comparison also crosses
        // from one batch into the next, where reused samples have to carry over.
        const std::int64_t W = 160, S = config.samplesPerStep(), n = 33 * S + 7;
        const auto samples = counting(n);
        FakeSegmentation model;
        OfflineSegmentationProcessor processor;
        processor.process(ArrayAudioSampleSource(samples), model, config);
        EXPECT_EQ(model.inputs.front(), std::vector<float>(W, 0.0f)) << "the warm-up is silent";
        // Counts windows across all predictions, while b restarts with each batch. The outer loop
        // begins at 1 to pass over the warm-up.
        std::int64_t k = 0;
        for (std::size_t p = 1; p < model.inputs.size(); ++p)
            for (std::int64_t b = 0; b < model.batchSizes[p]; ++b, ++k) {
                std::vector<float> expected(W, 0.0f);
                // Stops at the end of the audio and leaves the remaining entries at zero.
                for (std::int64_t i = 0; i < W && k * S + i < n; ++i) expected[i] = samples[k * S + i];
                const std::vector<float> row(model.inputs[p].begin() + b * W, model.inputs[p].begin() + (b + 1) * W);
                ASSERT_EQ(row, expected) << "ratio " << ratio << " window " << k;
            }
        // Guards against missing windows, which the loop alone would not notice because it checks
        // just those that arrived.
        EXPECT_EQ(k, (n + S - 1) / S) << ratio;
    }
}

TEST(OfflineSegmentationProcessorTest, FramesDecodeToNormalisedLogProbabilitiesAndSpeakerWeights) {
    // The highest-scoring class alone decides the weights: class 0 is silence, classes 1 to 3 are
    // single speakers, 4 is speakers 0 and 1, 6 is speakers 1 and 2, and 7 is all three. In the
    // first case 5 beats seven scores of 4.9, so scores are not summed per speaker.
    const struct {
        const char* name;
        std::vector<float> scores;
        std::vector<float> weights;
    } cases[] = {
        {"class 0 wins: no speaker, whatever else scores", {5, 4.9f, 4.9f, 4.9f, 4.9f, 4.9f, 4.9f, 4.9f}, {0, 0, 0}},
        {"speaker 0", {0, 3, 0, 0, 0, 0, 0, 0}, {1, 0, 0}},
        {"speaker 2", {0, 0, 0, 3, 0, 0, 0, 0}, {0, 0, 1}},
        {"speakers 0 and 1", {0, 0, 0, 0, 3, 0, 0, 0}, {1, 1, 0}},
        {"speakers 1 and 2", {0, 0, 0, 0, 0, 0, 3, 0}, {0, 1, 1}},
        {"all three", {0, 0, 0, 0, 0, 0, 0, 3}, {1, 1, 1}},
        {"a tie goes to the lower class", {0, 0, 2, 0, 2, 0, 0, 0}, {0, 1, 0}},
        {"tie with class 0", {2, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 0}},
        {"negative scores", {-9, -8, -7, -1, -6, -5, -4, -3}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        FakeSegmentation model;
        // The fake answers with seven classes by default; the eighth is needed here for three
        // speakers at once.
        model.classes = 8;
        model.frames = 1;
        model.scores = [&](const float*, std::int64_t, std::int64_t) { return c.scores; };
        std::vector<SegmentationChunk> handed;
        const auto output = OfflineSegmentationProcessor().process(ArrayAudioSampleSource(counting(10)), model,
                                                                   smallWindows(), [&](const SegmentationChunk& chunk) {
                                                                       // The chunk arrives by reference, so it is copied
                                                                       // for the checks after the run.
                                                                       handed.push_back(chunk);
                                                                       return SegmentationChunkContinuation::proceed;
                                                                   });
        ASSERT_EQ(handed.size(), 1u) << c.name;
        EXPECT_EQ(handed[0].speakerWeights, std::vector<std::vector<float>>{c.weights}) << c.name;
        EXPECT_EQ(output.speakerWeights[0], handed[0].speakerWeights) << c.name;
        const auto& logProbs = handed[0].logProbs.at(0);
        ASSERT_EQ(logProbs.size(), 8u) << c.name;
        // Normalising subtracts the same logSumExp from each score, so the probabilities add up to
        // 1 while differences between classes stay as they were. For "speaker 0" that amount is
        // log(7 + e^3) ≈ 3.299, giving about -0.299 for class 1 and -3.299 for the others.
        double total = 0;
        for (std::size_t i = 0; i < logProbs.size(); ++i) {
            total += std::exp(logProbs[i]);
            EXPECT_NEAR(logProbs[i] - logProbs[0], c.scores[i] - c.scores[0], 1e-5) << c.name;
        }
        EXPECT_NEAR(total, 1.0, 1e-5) << c.name;
    }
}

TEST(OfflineSegmentationProcessorTest, ScoresAreFoundUnderEitherNameOrTheRunFailsWithTheirDescription) {
    // An empty shape keeps the fake's usual batch, frames and classes. The overriding shapes all
    // hold 28 values, so the rank is what makes the difference, not the amount of data.
    const struct {
        const char* name;
        std::string outputName;
        std::vector<std::int64_t> shape;
        std::string error;  // empty: decodes
    } cases[] = {
        {"log_probs fallback", "log_probs", {}, ""},
        {"any other array", "scores", {}, ""},
        {"two dimensions read as one window", "segments", {4, 7}, ""},
        {"rank four", "segments", {1, 1, 4, 7}, "Unexpected segmentation output shape [1, 1, 4, 7]"},
        {"rank one", "segments", {28}, "Unexpected segmentation output shape [28]"},
    };
    for (const auto& c : cases) {
        FakeSegmentation model;
        model.outputName = c.outputName;
        model.outputShape = c.shape;
        // Class 2 wins in each frame, which is speaker 1 and so the weights {0, 1, 0}.
        model.scores = [](const float*, std::int64_t, std::int64_t) { return std::vector<float>{0, 0, 5, 0, 0, 0, 0}; };
        try {
            const auto output = OfflineSegmentationProcessor().process(ArrayAudioSampleSource(counting(10)), model,
                                                                       smallWindows());
            // Fails when a case that should raise an error decodes instead. In the other
            // direction, an unexpected error fails below, as its message will not equal the empty
            // string.
            EXPECT_EQ(c.error, "") << c.name;
            ASSERT_EQ(output.numChunks, 1) << c.name;
            EXPECT_EQ(output.speakerWeights[0][0], (std::vector<float>{0, 1, 0})) << c.name;
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed) << c.name;
            EXPECT_EQ(error.message(), c.error) << c.name;
        }
    }
}

// Describes two outputs but returns an empty feature map, which forces the error that lists the
// described names.
class OutputlessModel final : public Model {
public:
    std::string architecture() const override { return "fake"; }
    std::vector<FeatureDescription> inputDescriptions() const override { return {}; }
    std::vector<FeatureDescription> outputDescriptions() const override {
        return {{"first", true, {}}, {"second", false, {}}};
    }
    std::int64_t parameterCount() const override { return 0; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider&) const override { return {}; }
};

TEST(OfflineSegmentationProcessorTest, AnAnswerWithoutArraysNamesTheModelsOutputs) {
    try {
        OfflineSegmentationProcessor().process(ArrayAudioSampleSource(counting(10)), OutputlessModel(), smallWindows());
        // Reached only if nothing was thrown; without it a run that succeeds would pass the test
        // unnoticed.
        FAIL() << "no error";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_EQ(error.message(),
                  "Segmentation model missing expected multiarray output. Available: [\"first\", \"second\"]");
    }
}

TEST(OfflineSegmentationProcessorTest, NoSamplesMeansNoSpeechBeforeAnyPrediction) {
    FakeSegmentation model;
    try {
        OfflineSegmentationProcessor().process(ArrayAudioSampleSource({}), model, smallWindows());
        FAIL() << "no error";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::noSpeechDetected);
    }
    // Not even the warm-up has run, so the check for samples has to come before the first use of
    // the model.
    EXPECT_TRUE(model.batchSizes.empty());
}

TEST(OfflineSegmentationProcessorTest, AHandlerThatStopsGetsNoMoreWindowsButTheOutputHasAll) {
    FakeSegmentation model;
    std::vector<int> handed;
    const auto output = OfflineSegmentationProcessor().process(
        ArrayAudioSampleSource(counting(40 * 32)), model, smallWindows(), [&](const SegmentationChunk& chunk) {
            handed.push_back(chunk.chunkIndex);
            // Stopping through the return value ends the handler calls but not the processing,
            // unlike the stop token in the next test.
            return chunk.chunkIndex == 3 ? SegmentationChunkContinuation::stop : SegmentationChunkContinuation::proceed;
        });
    EXPECT_EQ(handed, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(output.numChunks, 40);
    EXPECT_EQ(output.speakerWeights.size(), 40u);
}

TEST(OfflineSegmentationProcessorTest, AStopEndsTheRunWithCancellationBeforeTheNextBatch) {
    FakeSegmentation model;
    std::stop_source stop;
    std::vector<int> handed;
    EXPECT_THROW(OfflineSegmentationProcessor().process(
                     ArrayAudioSampleSource(counting(100 * 32)), model, smallWindows(),
                     [&](const SegmentationChunk& chunk) {
                         handed.push_back(chunk.chunkIndex);
                         // The stop is requested at the first window, and the handler still
                         // returns proceed, so the token alone ends the run. The other 31 windows
                         // of the batch are handed over all the same; of the 100 windows, 68 never
                         // reach the model.
                         stop.request_stop();
                         return SegmentationChunkContinuation::proceed;
                     },
                     stop.get_token()),
                 CancellationError);
    EXPECT_EQ(handed.size(), 32u) << "the batch being decoded is finished, no further one is run";
    EXPECT_EQ(model.batchSizes, (std::vector<std::int64_t>{1, 32}));
}

TEST(OfflineSegmentationProcessorTest, LogSumExpStaysFiniteForLargeScores) {
    // exp(1000) overflows, so summing the exponentials directly would give infinity. Taking out
    // the maximum first leaves 1000 + log(1 + 1).
    const float big[] = {1000.0f, 1000.0f};
    const float mixed[] = {0.0f, std::log(3.0f)};
    // A count of zero gives the logarithm of an empty sum, and the null pointer is acceptable
    // because there is nothing to read.
    EXPECT_EQ(OfflineSegmentationProcessor::logSumExp(nullptr, 0), -INFINITY);
    EXPECT_NEAR(OfflineSegmentationProcessor::logSumExp(big, 2), 1000.0f + std::log(2.0f), 1e-3);
    // exp(0) + exp(log 3) = 1 + 3, hence log 4.
    EXPECT_NEAR(OfflineSegmentationProcessor::logSumExp(mixed, 2), std::log(4.0f), 1e-6);
}

}  // namespace
}  // namespace velmarin
