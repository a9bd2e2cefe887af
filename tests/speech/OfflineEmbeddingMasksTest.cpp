/*
 * Drives the offline extractor from speaker masks to finished records, using fake models whose
 * answers reveal what they were given. Audio passes through the filter-bank fake, the embedding
 * fake answers with the sum of its weights, and the projection fake keeps the start of that
 * embedding, so a frame count placed in a mask can be followed to the end. The fakes of the
 * harness share one locked call log, from which tests read batching and reuse. Further tests cover
 * parallel windows, cancellation, single spans and the mask similarity.
 */
#include "audio/ArrayAudioSampleSource.h"
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/OfflineEmbeddingExtractor.h"
#include "support/CancellationError.h"

#include "FloatShape.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>

namespace velmarin {
namespace {

using testing::shaped;

// What the fakes were asked, in order: "fbank <windows>", "embed", "rho <first values>".
struct CallLog {
    // Models may be called from several worker threads at once, so writers hold this mutex. It is
    // not recursive: code that already holds it must append directly and not call add.
    std::mutex mutex;
    std::vector<std::string> calls;
    // Rows as the model received them, after any resampling, and including the warm-up's.
    std::vector<std::vector<float>> weights;  // per embedding call
    void add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

// Passes the audio through as its features.
class LoggingEchoFbank final : public Model {
public:
    // The sample count becomes the last dimension of both the declared input and output, which
    // keeps the echoed tensor consistent with its description.
    explicit LoggingEchoFbank(std::shared_ptr<CallLog> log, std::int64_t samples)
        : log_(std::move(log)), samples_(samples) {}
    std::string architecture() const override { return "fbank"; }
    std::vector<FeatureDescription> inputDescriptions() const override {
        return {{"audio", true, shaped({1, 1, samples_})}};
    }
    std::vector<FeatureDescription> outputDescriptions() const override {
        return {{"fbank_features", true, shaped({1, 1, samples_})}};
    }
    std::int64_t parameterCount() const override { return 0; }
    // Writes nothing to the log; a filter-bank entry arises from the batch call below.
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        return {{"fbank_features", *provider.featureValue("audio")}};
    }
    // Logs the size of the batch before the base class handles it, so the tests can see how many
    // windows were grouped together.
    std::vector<FeatureMap> predictBatch(const std::vector<ZeroCopyDiarizerFeatureProvider>& inputs) const override {
        log_->add("fbank " + std::to_string(inputs.size()));
        return Model::predictBatch(inputs);
    }

private:
    std::shared_ptr<CallLog> log_;
    std::int64_t samples_;
};

// Records each row of weights; answers per row a 256-value embedding of that row's sum.
class RecordingEmbedding final : public Model {
public:
    // The frame count sets the declared weights width, and with it whether the extractor has to
    // resample its 589-frame masks.
    RecordingEmbedding(std::shared_ptr<CallLog> log, std::int64_t samples, std::int64_t frames)
        : log_(std::move(log)), samples_(samples), frames_(frames) {}
    std::string architecture() const override { return "embedding"; }
    std::vector<FeatureDescription> inputDescriptions() const override {
        return {{"fbank_features", true, shaped({1, 1, samples_})}, {"weights", true, shaped({1, frames_})}};
    }
    std::vector<FeatureDescription> outputDescriptions() const override {
        return {{"embedding", true, shaped({1, 256})}};
    }
    std::int64_t parameterCount() const override { return 0; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        const Tensor input = *provider.featureValue("weights");
        const auto all = input.toFloats();
        // Both sizes are read from the tensor itself, so a batch of several rows is handled
        // although the declared shape has one.
        const auto rows = input.shape()[0], width = input.shape()[1];
        std::vector<float> out(static_cast<std::size_t>(rows * 256), 0.0f);
        // Held over the whole loop, so the rows of one call stay next to each other in the log and
        // calls and weights grow in step.
        std::lock_guard lock(log_->mutex);
        for (std::int64_t r = 0; r < rows; ++r) {
            // Row r occupies the values from r * width up to (r + 1) * width.
            const std::vector<float> weights(all.begin() + r * width, all.begin() + (r + 1) * width);
            log_->calls.push_back("embed");
            log_->weights.push_back(weights);
            // Element 0 of each 256-value row carries the sum and the rest stay zero. An
            // unresampled mask with 210 active frames therefore answers 210.
            out[static_cast<std::size_t>(r * 256)] = std::accumulate(weights.begin(), weights.end(), 0.0f);
        }
        return {{"embedding", Tensor::fromFloats({rows, 256}, out)}};
    }

private:
    std::shared_ptr<CallLog> log_;
    std::int64_t samples_, frames_;
};

// rho = the first 128 values of each embedding; logs "rho" and each row's first value.
class LoggingPrefixRho final : public Model {
public:
    // Without a log the projection still works but leaves no trace, which suits tests that do not
    // look at batches.
    explicit LoggingPrefixRho(std::shared_ptr<CallLog> log = nullptr) : log_(std::move(log)) {}
    std::string architecture() const override { return "rho"; }
    std::vector<FeatureDescription> inputDescriptions() const override { return {{"embeddings", true, {}}}; }
    std::vector<FeatureDescription> outputDescriptions() const override { return {{"rho", true, {}}}; }
    std::int64_t parameterCount() const override { return 0; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        const auto in = provider.featureValue("embeddings")->toFloats();
        // The row count comes from the amount of data, at 256 values per embedding, because the
        // declared input has no shape.
        const auto rows = static_cast<std::int64_t>(in.size() / 256);
        std::vector<float> out;
        std::string call = "rho";
        for (std::int64_t r = 0; r < rows; ++r) {
            out.insert(out.end(), in.begin() + r * 256, in.begin() + r * 256 + 128);
            // Two embeddings starting with 150 and 170 give "rho 150,170", so one entry shows both
            // the size of a batch and whose rows are in it. The cast drops any fraction.
            call += (r ? "," : " ") + std::to_string(static_cast<int>(in[static_cast<std::size_t>(r * 256)]));
        }
        if (log_) log_->add(call);
        return {{"rho", Tensor::fromFloats({rows, 128}, out)}};
    }

private:
    std::shared_ptr<CallLog> log_;
};

// The mask length used throughout; with the same number of weight frames in the model, masks reach
// it without resampling.
constexpr std::int64_t windowFrames = 589;
// Ten seconds over 589 frames, about 17 ms each. Record times and minimum durations follow from
// this value, independently of the much shorter audio window that the harness configures.
constexpr double frameDuration = 10.0 / 589;

// Bundles an extractor, its fakes and their log. Use a new one for each run whose calls are
// examined: the log is never cleared, so a second run would also return the calls of the first.
struct Harness {
    explicit Harness(OfflineDiarizerConfig config = {}, std::int64_t weightFrames = windowFrames) {
        config.segmentation.windowDurationSeconds = 0.1;  // 1,600-sample windows keep the fakes cheap
        // The log is usable here because default member initialisers run before the constructor's
        // body. The extractor is optional for a related reason: it can be built only once the
        // config has been adjusted.
        PLDATransform plda(std::make_shared<LoggingPrefixRho>(log), std::vector<double>(128, 1.0));
        extractor.emplace(std::make_shared<LoggingEchoFbank>(log, 1600),
                          std::make_shared<RecordingEmbedding>(log, 1600, weightFrames), plda, config);
    }

    // Windows one after the other, each 2 s apart, over enough audio.
    std::vector<TimedEmbedding> run(const std::vector<std::vector<std::vector<float>>>& windows) {
        SegmentationOutput segmentation;
        segmentation.speakerWeights = windows;
        segmentation.numChunks = static_cast<int>(windows.size());
        segmentation.numSpeakers = 3;
        segmentation.frameDuration = frameDuration;
        // Starts at 0, 2, 4 seconds and so on; the 60 seconds of audio below have room for up to
        // thirty such windows.
        for (std::size_t k = 0; k < windows.size(); ++k) segmentation.chunkOffsets.push_back(2.0 * k);
        const auto result = extractor->extractEmbeddings(std::vector<float>(16000 * 60, 0.1f), segmentation);
        // The fakes write the log under this mutex, so it is read under it too.
        std::lock_guard lock(log->mutex);
        // Drop the warm-up's calls: everything before the first filter-bank batch.
        auto first = std::find_if(log->calls.begin(), log->calls.end(),
                                  [](const std::string& c) { return c.rfind("fbank", 0) == 0; });
        // The warm-up logs a filter-bank entry of its own, so the search resumes one past it and
        // the second entry marks the start of the real work. When no window reached the filter
        // bank the search ends at the end and the copied list is empty.
        first = std::find_if(first + 1, log->calls.end(),
                             [](const std::string& c) { return c.rfind("fbank", 0) == 0; });
        calls.assign(first, log->calls.end());
        return result;
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::optional<OfflineEmbeddingExtractor> extractor;
    // The calls of the run without the warm-up's; the shared log keeps both.
    std::vector<std::string> calls;
};

// A window whose speakers talk in the given half-open frame ranges.
std::vector<std::vector<float>> speakingWindow(const std::vector<std::vector<std::pair<int, int>>>& speakers) {
    // Indexed by frame, then speaker, with three columns whatever the list holds. Callers must
    // name at most three speakers and keep ranges within 0 to 589, since nothing is checked here.
    std::vector<std::vector<float>> rows(windowFrames, std::vector<float>(3, 0.0f));
    for (std::size_t s = 0; s < speakers.size(); ++s)
        for (auto [from, to] : speakers[s])
            for (int f = from; f < to; ++f) rows[static_cast<std::size_t>(f)][s] = 1.0f;
    return rows;
}

TEST(OfflineEmbeddingMasksTest, ASpeakerNeedsAFifthOfTheWindowOutsideOverlap) {
    // 589 frames: the bar is 117.8, so 118 clean frames pass and 117 do not.
    const struct {
        const char* name;
        std::vector<std::vector<std::pair<int, int>>> speakers;
        bool excludeOverlap;
        std::vector<int> embedded;  // local speakers that get an embedding
    } cases[] = {
        {"silent window", {}, true, {}},
        {"118 frames alone", {{{0, 118}}}, true, {0}},
        {"117 frames alone", {{{0, 117}}}, true, {}},
        {"118 frames in two runs", {{{0, 59}, {300, 359}}}, true, {0}},
        {"200 frames, 100 of them overlapped", {{{0, 200}}, {{100, 200}}}, true, {}},
        {"the same without overlap exclusion", {{{0, 200}}, {{100, 200}}}, false, {0}},
        {"only overlapped speech", {{{0, 300}}, {{0, 300}}, {{0, 300}}}, true, {}},
        {"three speakers in turn", {{{0, 150}}, {{150, 300}}, {{300, 589}}}, true, {0, 1, 2}},
        {"a third speaker only inside the overlap", {{{0, 300}}, {{200, 500}}, {{250, 260}}}, true, {0, 1}},
    };
    // With overlap excluded, 200 frames of which 100 are shared leave 100, below the bar; without
    // exclusion all 200 count. In the last case the first two speakers keep 200 clean frames each,
    // 0 to 200 and 300 to 500, while the third keeps none.
    for (const auto& c : cases) {
        OfflineDiarizerConfig config;
        config.embedding.excludeOverlap = c.excludeOverlap;
        // A new harness per case, because the extractor takes its config when it is built.
        Harness h(config);
        const auto result = h.run({speakingWindow(c.speakers)});
        std::vector<int> embedded;
        // The comparison covers order as well as membership: records must come in ascending
        // speaker order.
        for (const auto& e : result) embedded.push_back(e.speakerIndex);
        EXPECT_EQ(embedded, c.embedded) << c.name;
    }
}

TEST(OfflineEmbeddingMasksTest, TheUsedMaskGivesTheFramesTimesAndWeights) {
    Harness h;
    // The first window's speaker 0 is silent, so its record belongs to speaker 1, whose two runs
    // make 10 + 200 = 210 frames.
    const auto result = h.run({speakingWindow({{}, {{10, 20}, {100, 300}}}), speakingWindow({{{0, 589}}})});
    ASSERT_EQ(result.size(), 2u);
    const auto& first = result[0];
    EXPECT_EQ(first.chunkIndex, 0);
    EXPECT_EQ(first.speakerIndex, 1);
    EXPECT_EQ(first.startFrame, 10);
    // The end frame is inclusive, the last active one, while the end time is that frame's far
    // edge, hence 300 frame lengths. The gap between the two runs changes neither.
    EXPECT_EQ(first.endFrame, 299);
    EXPECT_DOUBLE_EQ(first.startTime, frameDuration * 10);
    EXPECT_DOUBLE_EQ(first.endTime, frameDuration * 300);
    EXPECT_EQ(std::accumulate(first.frameWeights.begin(), first.frameWeights.end(), 0.0f), 210.0f);
    EXPECT_EQ(first.embedding256[0], 210.0f) << "weights of the same length go to the model unchanged";
    EXPECT_EQ(first.rho128.size(), 128u);
    EXPECT_EQ(first.rho128[0], 210.0);
    EXPECT_EQ(result[1].chunkIndex, 1);
    // The window's offset is added to times within the window: 2 s at the start, and 589 frames or
    // 10 s later at the end.
    EXPECT_DOUBLE_EQ(result[1].startTime, 2.0);
    EXPECT_DOUBLE_EQ(result[1].endTime, 2.0 + 10.0);
}

TEST(OfflineEmbeddingMasksTest, TheFullMaskStandsInWhenTheCleanOneIsBelowTheMinimumDuration) {
    // A 5 s minimum needs 295 frames; 250 clean frames pass the fifth but not
    // the minimum, so the mask with its overlapped frames is used.
    OfflineDiarizerConfig config;
    // 5 s divided by 10/589 s is 294.5 frames, which makes 295 the smallest sufficient count.
    config.embedding.minSegmentDurationSeconds = 5.0;
    Harness h(config);
    const auto result = h.run({speakingWindow({{{0, 300}}, {{250, 300}}})});
    // The second speaker's 50 frames are all overlapped, so no record appears for them; the
    // fallback does not rescue a speaker who fails the fifth.
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].speakerIndex, 0);
    EXPECT_EQ(std::accumulate(result[0].frameWeights.begin(), result[0].frameWeights.end(), 0.0f), 300.0f);
    EXPECT_EQ(result[0].endFrame, 299);

    Harness preset;  // 1 s needs 59 frames, below the fifth: the clean mask is used
    const auto clean = preset.run({speakingWindow({{{0, 300}}, {{250, 300}}})});
    ASSERT_EQ(clean.size(), 1u);
    // Here the overlapped frames 250 to 299 are left out, which also moves the last active frame
    // to 249.
    EXPECT_EQ(std::accumulate(clean[0].frameWeights.begin(), clean[0].frameWeights.end(), 0.0f), 250.0f);
    EXPECT_EQ(clean[0].endFrame, 249);
}

TEST(OfflineEmbeddingMasksTest, MasksAreResampledToTheModelsWeightFrames) {
    // The model declares 100 weight frames, so a 589-frame mask has to be shortened before the
    // call. A mask of ones must remain ones.
    Harness h({}, 100);
    const auto result = h.run({speakingWindow({{{0, 589}}})});
    ASSERT_EQ(result.size(), 1u);
    // Read from the shared log rather than from the trimmed calls, which is why the warm-up's row
    // is counted.
    ASSERT_EQ(h.log->weights.size(), 2u) << "the warm-up's call, then the window's";
    EXPECT_EQ(h.log->weights.back(), std::vector<float>(100, 1.0f));
    EXPECT_EQ(result[0].frameWeights.size(), 589u) << "the record keeps the mask itself";
}

TEST(OfflineEmbeddingMasksTest, PldaBatchesAreFlushedWhenFullEvenInTheMiddleOfAWindow) {
    // Batch size 2: a projection holds two rows, so the first window's third
    // speaker goes out with the second window's. Each window's filter bank
    // runs on its own, as the window reaches a worker. Each projection starts
    // with the transform's one-row warm-up ("rho 0"); the embedding fake
    // answers the mask's frame count.
    OfflineDiarizerConfig config;
    config.embedding.batchSize = 2;
    Harness h(config);
    // Distinct lengths serve as labels: 150, 320 - 150 = 170 and 589 - 320 = 269, each above the
    // bar of 117.8.
    const auto three = speakingWindow({{{0, 150}}, {{150, 320}}, {{320, 589}}});
    const auto one = speakingWindow({{{0, 589}}});
    // Five embeddings arise in the order 150, 170, 269, 589, 589. Cut into pairs they give two
    // full projections and a last one with a single row, flushed at the end of the run.
    const auto result = h.run({three, one, one});
    std::vector<std::string> projections, batches;
    for (const auto& call : h.calls) {
        // Real rows here start at 150 or more, so skipping "rho 0" removes the warm-ups and
        // nothing else.
        if (call.rfind("rho", 0) == 0 && call != "rho 0") projections.push_back(call);
        if (call.rfind("fbank", 0) == 0) batches.push_back(call);
    }
    EXPECT_EQ(projections, (std::vector<std::string>{"rho 150,170", "rho 269,589", "rho 589"}));
    EXPECT_EQ(batches, (std::vector<std::string>{"fbank 1", "fbank 1", "fbank 1"}));
    ASSERT_EQ(result.size(), 5u);
    const std::vector<std::pair<int, int>> order{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {2, 0}};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(result[i].chunkIndex, order[i].first) << i;
        EXPECT_EQ(result[i].speakerIndex, order[i].second) << i;
        // Batches cross window borders, so a row given to the wrong record would show up as two
        // different first values.
        EXPECT_EQ(result[i].rho128[0], result[i].embedding256[0]) << "each record keeps its own projection";
    }
}

// Holds the embedding of the mask of `heldFrames` frames until the one of
// `awaitedFrames` frames has begun, and says whether it saw that happen.
class WaitingEmbedding final : public Model {
public:
    // Masks are told apart by their frame counts, so the windows of a test need different ones.
    // Comparing floats for equality is sound here because sums of this many ones are exact.
    WaitingEmbedding(float heldFrames, float awaitedFrames) : held_(heldFrames), awaited_(awaitedFrames) {}
    std::string architecture() const override { return "embedding"; }
    std::vector<FeatureDescription> inputDescriptions() const override {
        return {{"fbank_features", true, shaped({1, 1, 1600})}, {"weights", true, shaped({1, windowFrames})}};
    }
    std::vector<FeatureDescription> outputDescriptions() const override {
        return {{"embedding", true, shaped({1, 256})}};
    }
    std::int64_t parameterCount() const override { return 0; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        const auto weights = provider.featureValue("weights")->toFloats();
        const float frames = std::accumulate(weights.begin(), weights.end(), 0.0f);
        // A unique_lock is needed because waiting releases the mutex; otherwise the awaited call
        // could not enter to set its flag. That flag stays set, so the held call also succeeds at
        // once if the awaited one came first. The wait returns the state of the flag, which is
        // false after a timeout. Other frame counts pass straight through.
        std::unique_lock lock(mutex_);
        if (frames == awaited_) {
            awaitedBegan_ = true;
            changed_.notify_all();
        } else if (frames == held_) {
            // Only a guard against hanging when the awaited embedding never
            // begins: the test passes as soon as it does.
            sawAwaited_ = changed_.wait_for(lock, std::chrono::seconds(60), [&] { return awaitedBegan_; });
        }
        std::vector<float> out(256, 0.0f);
        out[0] = frames;
        return {{"embedding", Tensor::fromFloats({1, 256}, out)}};
    }
    // Locks because the value is written on whichever thread ran the held embedding.
    bool sawAwaited() const {
        std::lock_guard lock(mutex_);
        return sawAwaited_;
    }

private:
    float held_, awaited_;
    // Mutable, like the members below, because predict is const yet has to coordinate between
    // threads.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool awaitedBegan_ = false, sawAwaited_ = false;
};

// One slow window does not hold up the windows after it: on two threads,
// the third window is embedded while the first is still being embedded,
// though a batch of two windows would have held it back until both were done.
// The records still come in window order.
TEST(OfflineEmbeddingMasksTest, WindowsAfterASlowOneGoOnWhileItRuns) {
    // The destructor sets the count back to 0 even when an ASSERT leaves the test early. Declared
    // first, it is destroyed last, after the extractor is gone.
    struct ThreadCount {
        ThreadCount() { RuntimeThreads::setCount(2); }
        ~ThreadCount() { RuntimeThreads::setCount(0); }
    } twoThreads;
    OfflineDiarizerConfig config;
    config.segmentation.windowDurationSeconds = 0.1;
    config.embedding.batchSize = 2;
    const auto embedding = std::make_shared<WaitingEmbedding>(300.0f, 400.0f);
    // Built directly because the harness always installs the recording embedding. The log handed
    // to the filter bank is not read.
    const OfflineEmbeddingExtractor extractor(
        std::make_shared<LoggingEchoFbank>(std::make_shared<CallLog>(), 1600), embedding,
        PLDATransform(std::make_shared<LoggingPrefixRho>(), std::vector<double>(128, 1.0)), config);
    SegmentationOutput segmentation;
    // The 300 frames of the first window are the held mask and the 400 of the third the awaited
    // one; the 200 in between pass freely, leaving the second thread able to move on. All three
    // exceed the bar of 117.8.
    segmentation.speakerWeights = {speakingWindow({{{0, 300}}}), speakingWindow({{{0, 200}}}),
                                   speakingWindow({{{0, 400}}})};
    segmentation.numChunks = 3;
    segmentation.numSpeakers = 3;
    segmentation.frameDuration = frameDuration;
    segmentation.chunkOffsets = {0.0, 2.0, 4.0};
    const auto result = extractor.extractEmbeddings(std::vector<float>(16000 * 10, 0.1f), segmentation);
    EXPECT_TRUE(embedding->sawAwaited());
    ASSERT_EQ(result.size(), 3u);
    // The first window finishes after the third has begun, so this order must come from the
    // extractor and not from completion times.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(result[static_cast<std::size_t>(k)].chunkIndex, k);
    EXPECT_EQ(result[0].embedding256[0], 300.0f);
    EXPECT_EQ(result[2].embedding256[0], 400.0f);
}

TEST(OfflineEmbeddingMasksTest, SimilarMasksReuseTheEmbeddingWithinOneWindowBatch) {
    OfflineDiarizerConfig config;
    // Identical masks have a cosine of 1, above the 0.9 threshold, so the second window needs no
    // model call. With a batch size of 2 the third falls into a new batch and is embedded again.
    config.embedding.skipStrategy = OfflineDiarizerConfig::EmbeddingSkipStrategy::maskSimilarity(0.9f);
    config.embedding.batchSize = 2;
    Harness h(config);
    const auto same = speakingWindow({{{0, 300}}});
    const auto result = h.run({same, same, same});
    ASSERT_EQ(result.size(), 3u);
    const auto embeds = std::count(h.calls.begin(), h.calls.end(), "embed");
    EXPECT_EQ(embeds, 2) << "the second window reuses; the next batch starts afresh";
}

TEST(OfflineEmbeddingMasksTest, WindowsPastTheAudioOrWithoutFramesYieldNothing) {
    Harness h;
    SegmentationOutput segmentation;
    segmentation.speakerWeights = {speakingWindow({{{0, 589}}}), {}, speakingWindow({{{0, 589}}})};
    // The audio lasts one second. The first window lies inside it, the second also starts inside
    // but has no frames, and the third starts at 30 s, past the end.
    segmentation.chunkOffsets = {0.0, 0.5, 30.0};
    segmentation.numChunks = 3;
    segmentation.frameDuration = frameDuration;
    const auto result = h.extractor->extractEmbeddings(std::vector<float>(16000, 0.1f), segmentation);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].chunkIndex, 0);
}

TEST(OfflineEmbeddingMasksTest, AStoppedRunEndsWithCancellation) {
    Harness h;
    std::stop_source stop;
    int handed = 0;
    // Never returns an empty optional, so the requested stop is what ends the run. The third chunk
    // is still handed over after the request, and the count of 3 shows that no fourth was asked
    // for.
    const SegmentationChunkSequence sequence = [&]() -> std::optional<SegmentationChunk> {
        if (++handed == 3) stop.request_stop();
        SegmentationChunk chunk;
        chunk.chunkIndex = handed - 1;
        chunk.frameDuration = frameDuration;
        chunk.speakerWeights = speakingWindow({{{0, 589}}});
        return chunk;
    };
    EXPECT_THROW(h.extractor->extractEmbeddings(ArrayAudioSampleSource(std::vector<float>(16000, 0.1f)), sequence,
                                                stop.get_token()),
                 CancellationError);
    EXPECT_EQ(handed, 3);
}

TEST(OfflineEmbeddingMasksTest, SpansAreHeldToTheAudioAndOneWindow) {
    Harness h;
    const ArrayAudioSampleSource audio(std::vector<float>(8000, 0.1f));  // half a second
    const struct {
        double start, end;
        float weightedFrames;  // of 589
    } cases[] = {
        {0.0, 0.05, 295},   // half the 1,600-sample window
        {-1.0, 0.05, 295},  // a start before the audio is held to 0
        {0.49, 3.0, 59},    // the end is held to the audio's end
        {0.0, 0.4, 589},    // longer than a window: its first window
        {0.0, 0.0001, 1},   // two samples still weight one frame
    };
    for (const auto& c : cases) {
        // The first value is the number of weighted frames: 0.05 s is 800 of 1,600 samples, and
        // half of 589, 294.5, gives 295. From 0.49 s to the audio's end are 160 samples, or 58.9
        // frames, giving 59. Two samples come to about 0.74 of a frame and give 1.
        const auto embedding = h.extractor->embedSpan(audio, c.start, c.end);
        ASSERT_EQ(embedding.size(), 256u);
        EXPECT_EQ(embedding[0], c.weightedFrames) << c.start << " " << c.end;
    }
    // A span of zero length, a reversed one, and one that starts exactly at the audio's end, where
    // holding the end to the audio leaves nothing.
    for (auto [start, end] : std::vector<std::pair<double, double>>{{0.2, 0.2}, {0.3, 0.1}, {0.5, 1.0}}) {
        try {
            h.extractor->embedSpan(audio, start, end);
            ADD_FAILURE() << start << " " << end;
        } catch (const OfflineDiarizationError& error) {
            // rfind with position 0 tests for a prefix, so the numbers after the bracket are left
            // open.
            EXPECT_EQ(error.message().rfind("embedSpan: empty span [", 0), 0u) << error.message();
        }
    }
}

TEST(OfflineEmbeddingMasksTest, MaskSimilarityIsACosineThatRefusesMismatches) {
    EXPECT_FLOAT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({1, 1, 0}, {1, 1, 0}), 1.0f);
    EXPECT_FLOAT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({1, 0}, {0, 1}), 0.0f);
    // The dot product is 1 and the lengths are √2 and 1, so the cosine is 1/√2, about 0.707.
    EXPECT_FLOAT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({1, 1}, {1, 0}), std::sqrt(0.5f));
    // Empty masks, unequal lengths and a mask of zeros have no usable cosine. They give exactly 0
    // instead of a division by zero, which keeps them below a reuse threshold such as 0.9.
    EXPECT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({}, {}), 0.0f);
    EXPECT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({1, 1}, {1, 1, 1}), 0.0f);
    EXPECT_EQ(OfflineEmbeddingExtractor::maskCosineSimilarity({0, 0}, {1, 1}), 0.0f);
}

}  // namespace
}  // namespace velmarin
