/*
 * Runs the whole offline diarizer on synthetic audio with fake models, so that the right answer is
 * known in advance. A sample's value says who is speaking; the fake segmentation model turns it
 * into per-frame scores, the fake feature model passes the audio on, and the fake embedding model
 * turns it into a vector that differs by voice. The Scripted fixture bundles these fakes with a
 * counting loader and gives the manager to test. The tests then check turns, progress,
 * cancellation, error reporting, the thread limit, file input and the rules for loading and
 * retrying models.
 */
#include "audio/AudioSourceFactory.h"
#include "kit/PrivateTmpdir.h"
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/OfflineDiarizerManager.h"
#include "speech/models/ModelCache.h"
#include "speech/runtime/RuntimeThreads.h"
#include "speech/runtime/SpeakerModelConverter.h"
#include "support/CancellationError.h"
#include "support/TemporaryFolder.h"

#include "FloatShape.h"
#include "SpeechLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace velmarin {
namespace {

// The scripted recording: each sample's value says who speaks there.
constexpr float voiceA = 0.25f, voiceB = 0.5f;
// A window is 160000 samples, 10 s at this rate, and is scored in 589 frames, so one frame spans
// about 271.6 samples or 17 ms.
constexpr std::int64_t rate = 16000, window = 160000, frames = 589;

// Gives 1 for values near 0.25, 2 for values near 0.5 and 0 for the rest. The tolerance of 0.01 is
// far smaller than the gap of 0.25 between the levels, so no value matches both.
int voiceOf(float value) { return std::abs(value - voiceA) < 0.01f ? 1 : std::abs(value - voiceB) < 0.01f ? 2 : 0; }

// Turns are given as start and end in seconds and a level. A turn must not end after the
// recording, since the samples are written without a bounds check. Where turns overlap, the later
// one in the list wins. Times are cut to whole samples: 2.0001 s gives 32001 samples.
std::vector<float> recording(double seconds, const std::vector<std::tuple<double, double, float>>& turns) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (auto [from, to, voice] : turns)
        for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate); ++i)
            samples[i] = voice;
    return samples;
}

using testing::shaped;

// Reads the sample at the middle of a frame: frame 0 maps to 135 and frame 588 to 159864. Both lie
// inside the window, so the pointer needs exactly one full window behind it.
float atFrame(const float* windowSamples, std::int64_t frame) {
    return windowSamples[static_cast<std::int64_t>((static_cast<double>(frame) + 0.5) * window / frames)];
}

// Reads the voice at each frame's centre: voice A is local speaker 0, voice B
// local speaker 1, anything else silence.
class ScriptedSegmentation final : public Model {
public:
    // Called once per predict(), before any scoring, with the number of windows in the batch.
    // Tests use it to tell batches apart or to throw from inside the model.
    std::function<void(std::int64_t batch)> onPredict;
    // Each window of a batch, on the runtime's thread that scores it.
    std::function<void(std::int64_t batch)> onWindow;
    // It is also the score column used for silence: 0 keeps silence as silence, 1 reports it as
    // voice A and 2 as voice B.
    int hearsSilenceAs = 0;  // a voice, as a head that hears the last window's padding as speech
    std::string architecture() const override { return "segmentation"; }
    std::vector<FeatureDescription> inputDescriptions() const override {
        return {{"audio", true, shaped({1, 1, window})}};
    }
    std::vector<FeatureDescription> outputDescriptions() const override {
        return {{"segments", true, shaped({1, frames, 7})}};
    }
    std::int64_t parameterCount() const override { return 0; }
    // Scores are laid out as batch, frame, then 7 classes. The chosen class gets 5 and the others
    // stay 0, so the winner is clear. The batch size comes from the tensor passed in, not from the
    // shape in the description.
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        const Tensor audio = *provider.featureValue("audio");
        const auto batch = audio.shape()[0];
        if (onPredict) onPredict(batch);
        const auto samples = audio.toFloats();
        std::vector<float> scores(static_cast<std::size_t>(batch * frames * 7), 0.0f);
        // Window by window on the runtime's threads, as the network goes.
        RuntimeThreads::parallelFor(batch, [&](std::int64_t b) {
            // The hook receives the size of the batch, not the index of this window, so that a
            // test can recognise which batch the window belongs to.
            if (onWindow) onWindow(batch);
            for (std::int64_t t = 0; t < frames; ++t) {
                const int voice = voiceOf(atFrame(samples.data() + b * window, t));
                // For window 1, frame 2 and voice B the index is (589 + 2) * 7 + 2 = 4139. Each
                // window writes only its own range of 589 * 7 values, so the threads need no lock.
                scores[static_cast<std::size_t>((b * frames + t) * 7 + (voice ? voice : hearsSilenceAs))] = 5.0f;
            }
        });
        return {{"segments", Tensor::fromFloats({batch, frames, 7}, scores)}};
    }
};

// Returns the audio itself as the features, so the embedding model below can read the voices from
// them with the same frame lookup as the segmentation model.
class EchoFbank final : public Model {
public:
    std::string architecture() const override { return "fbank"; }
    std::vector<FeatureDescription> inputDescriptions() const override {
        return {{"audio", true, shaped({1, 1, window})}};
    }
    std::vector<FeatureDescription> outputDescriptions() const override {
        return {{"fbank_features", true, shaped({1, 1, window})}};
    }
    std::int64_t parameterCount() const override { return 0; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        return {{"fbank_features", *provider.featureValue("audio")}};
    }
};

// Per row of weights, the weighted frames spoken by each voice, as the first two values.
class VoiceEmbedding final : public Model {
public:
    // Runs only for calls in which some weight is above zero, on the thread that called predict().
    std::function<void()> onPredict;
    bool notANumber = false;  // as a network with a NaN weight answers
    std::string architecture() const override { return "embedding"; }
    std::vector<FeatureDescription> inputDescriptions() const override {
        return {{"fbank_features", true, shaped({1, 1, window})}, {"weights", true, shaped({1, frames})}};
    }
    std::vector<FeatureDescription> outputDescriptions() const override {
        return {{"embedding", true, shaped({1, 256})}};
    }
    std::int64_t parameterCount() const override { return 0; }
    // Voice A adds to value 0 and voice B to value 1. A mask of weight 1 over 100 frames of voice
    // A gives (100, 0, 0, ...), and the same for voice B gives (0, 100, 0, ...). The two are at
    // right angles, so clustering can separate them whatever the length of the turns.
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        const Tensor input = *provider.featureValue("weights");
        const auto weights = input.toFloats();
        // Warm-ups weigh no frame.
        if (onPredict && std::any_of(weights.begin(), weights.end(), [](float w) { return w > 0; })) onPredict();
        const auto audio = provider.featureValue("fbank_features")->toFloats();
        const auto rows = input.shape()[0];
        std::vector<float> out(static_cast<std::size_t>(rows * 256), 0.0f);
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t f = 0; f < frames; ++f) {
                // The rows share one window of audio: the frame lookup starts at the beginning of
                // the features for each row, and only the weights differ between rows.
                const int voice = voiceOf(atFrame(audio.data(), f));
                if (voice > 0)
                    out[static_cast<std::size_t>(r * 256 + voice - 1)] +=
                        weights[static_cast<std::size_t>(r * frames + f)];
            }
        if (notANumber) std::fill(out.begin(), out.end(), std::nanf(""));
        return {{"embedding", Tensor::fromFloats({rows, 256}, out)}};
    }
};

// Cuts each embedding of 256 values to its first 128. The voices are told apart by values 0 and 1,
// so the cut loses nothing that clustering needs.
class PrefixRho final : public Model {
public:
    bool notANumber = false;
    std::string architecture() const override { return "rho"; }
    std::vector<FeatureDescription> inputDescriptions() const override { return {{"embeddings", true, {}}}; }
    std::vector<FeatureDescription> outputDescriptions() const override { return {{"rho", true, {}}}; }
    std::int64_t parameterCount() const override { return 0; }
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        const auto in = provider.featureValue("embeddings")->toFloats();
        // The row count is worked out from the amount of data, so the input must hold whole rows
        // of 256 values.
        const auto rows = static_cast<std::int64_t>(in.size() / 256);
        std::vector<float> out;
        for (std::int64_t r = 0; r < rows; ++r) out.insert(out.end(), in.begin() + r * 256, in.begin() + r * 256 + 128);
        if (notANumber) std::fill(out.begin(), out.end(), std::nanf(""));
        return {{"rho", Tensor::fromFloats({rows, 128}, out)}};
    }
};

// The fakes are held by shared pointers that are also given to the models, so a test can set a
// hook or a flag after the manager has been made, or even after its models are loaded, and it
// still takes effect.
struct Scripted {
    std::shared_ptr<ScriptedSegmentation> segmentation = std::make_shared<ScriptedSegmentation>();
    std::shared_ptr<VoiceEmbedding> embedding = std::make_shared<VoiceEmbedding>();
    std::shared_ptr<PrefixRho> rho = std::make_shared<PrefixRho>();
    int loads = 0;
    int failingLoads = 0;  // the first this many loads fail

    // The vector has 128 entries to match the width of the features from PrefixRho. The final 0.25
    // is the compile time that a test expects to find again in the timings.
    OfflineDiarizerModels models() const {
        return OfflineDiarizerModels(segmentation, std::make_shared<EchoFbank>(), embedding, rho,
                                     std::vector<double>(128, 2.0), 0.25);
    }
    OfflineDiarizerManager manager(OfflineDiarizerConfig config = {}) {
        OfflineDiarizerManager m(config);
        // The loader captures this object by address, so the fixture must outlive the manager and
        // must not be moved. It ignores the folder it is given, which means that no files are
        // needed.
        m.setModelLoader([this](const std::filesystem::path&, auto, std::stop_token) {
            // The counter goes up before the comparison, so failed attempts count too. With
            // failingLoads at 1, the first load throws "load 1 failed" and the second succeeds.
            if (++loads <= failingLoads) throw std::runtime_error("load " + std::to_string(loads) + " failed");
            return models();
        });
        return m;
    }
};

// The 2 s pause keeps the turns apart, and both are longer than a window, so each speaker has to
// be joined up across windows.
TEST(OfflineDiarizerManagerTest, TheScriptedTurnsComeBackWithinOneFrame) {
    Scripted scripted;
    auto manager = scripted.manager();
    const auto result = manager.process(recording(30, {{1, 11, voiceA}, {13, 25, voiceB}}));
    // 10 / 589 is about 0.017 s. Turn edges can be placed no more finely than the frames that the
    // segmentation scores.
    const double frame = 10.0 / frames;
    ASSERT_EQ(result.segments.size(), 2u);
    const struct { double start, end; } expected[] = {{1, 11}, {13, 25}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(result.segments[i].startTimeSeconds, expected[i].start, frame) << i;
        EXPECT_NEAR(result.segments[i].endTimeSeconds, expected[i].end, frame) << i;
    }
    // Only the difference between the ids matters here; their spelling is left open.
    EXPECT_NE(result.segments[0].speakerId, result.segments[1].speakerId);
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
    ASSERT_TRUE(result.timings);
    EXPECT_EQ(result.timings->modelCompilationSeconds, 0.25);
    EXPECT_GE(result.timings->postProcessingSeconds, 0.0);
    EXPECT_FALSE(result.chunkEmbeddings) << "window embeddings only when asked for";
    EXPECT_EQ(scripted.loads, 1) << "models are prepared on first use";
}

// A network whose weights overflow answers no number for any window: the
// run fails naming the damaged file in the folder the models came from, as
// the Settings row shows it, not with a speaker whose voice is no number.
TEST(OfflineDiarizerManagerTest, OutputsThatAreNoNumbersFailTheRunAsADamagedModelFile) {
    // The segmentation stays sound in this test, so speech is found and the run gets as far as the
    // model whose output is spoiled.
    Scripted scripted;
    scripted.embedding->notANumber = true;
    namespace fs = std::filesystem;
    // The manager is not told a folder, so the default one applies. It is made absolute and
    // normalised because paths are compared by their text, and the same folder written in another
    // way would not be equal.
    const fs::path folder = fs::absolute(OfflineDiarizerModels::defaultModelsDirectory()).lexically_normal();
    auto manager = scripted.manager();
    try {
        manager.process(recording(30, {{1, 11, voiceA}, {13, 25, voiceB}}));
        ADD_FAILURE() << "a run gave speakers whose voices are no numbers";
    } catch (const ModelFileError& error) {
        EXPECT_EQ(error.kind(), ModelFileError::Kind::damagedInstall);
        EXPECT_EQ(error.path(), folder / "speaker-diarization");
        EXPECT_EQ(error.reason(), "Embedding.gguf: the voice embeddings it computes are not finite numbers");
    }

    // The same of the comparison model's features for embeddings that are numbers.
    scripted.embedding->notANumber = false;
    // The embeddings are finite again, so the run passes the check that stopped the first one and
    // reaches the comparison model. The error must now name the other file.
    scripted.rho->notANumber = true;
    auto comparing = scripted.manager();
    try {
        comparing.process(recording(30, {{1, 11, voiceA}, {13, 25, voiceB}}));
        ADD_FAILURE() << "a run clustered features that are no numbers";
    } catch (const ModelFileError& error) {
        EXPECT_EQ(error.reason(), "PldaRho.gguf: the speaker features it computes are not finite numbers");
    }
    scripted.rho->notANumber = false;
    scripted.embedding->notANumber = true;

    // Models handed over by a caller have no folder: the file is still named.
    OfflineDiarizerManager handed(OfflineDiarizerConfig{});
    // initialize() passes the models straight in and the loader is not used. Without a folder to
    // point to, the error is an OfflineDiarizationError and not a ModelFileError.
    handed.initialize(scripted.models());
    try {
        handed.process(recording(30, {{1, 11, voiceA}, {13, 25, voiceB}}));
        ADD_FAILURE() << "a run gave speakers whose voices are no numbers";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_EQ(error.message(), "Embedding.gguf: the voice embeddings it computes are not finite numbers");
    }
}

// 25.3 s does not fill a whole number of steps, so the last windows reach past the end of the
// audio and are padded. The fake hears that padding as voice A, which extends the real turn, or as
// voice B, which makes up a turn that has no audio at all.
TEST(OfflineDiarizerManagerTest, NoTurnOutlastsTheAudio) {
    const struct {
        const char* name;
        int silence;
    } cases[] = {{"the last turn runs into the padding", 1}, {"a voice only in the padding", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted scripted;
        scripted.segmentation->hearsSilenceAs = c.silence;
        auto manager = scripted.manager();
        const auto result = manager.process(recording(25.3, {{0, 25.3, voiceA}}));
        ASSERT_FALSE(result.segments.empty());
        for (const auto& segment : result.segments) {
            // The start must lie strictly before the end of the audio, so a turn that begins in
            // the padding has to be dropped and not cut to zero length. The end may touch the
            // limit.
            EXPECT_LT(segment.startTimeSeconds, 25.3f);
            EXPECT_LE(segment.endTimeSeconds, 25.3f);
        }
        // Voice A speaks up to the last sample, so trimming must stop exactly at the end and not
        // shorten the real turn.
        EXPECT_EQ(result.segments.back().endTimeSeconds, 25.3f);
    }
}

TEST(OfflineDiarizerManagerTest, StagesAreMarkedAndTimedOnStandardError) {
    Scripted scripted;
    auto manager = scripted.manager();
    // Loaded before the capture starts, so that whatever preparation logs is kept out of the
    // counts below.
    manager.prepareModels();
    testing::SpeechLogCapture log;
    ::testing::internal::CaptureStderr();
    manager.process(recording(30, {{1, 11, voiceA}, {13, 25, voiceB}}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Profiling] Segmentation timings: windows=15 "), std::string::npos) << err;
    EXPECT_NE(err.find("[Profiling] Embedding timings: fbankTotal="), std::string::npos) << err;
    std::vector<std::string> marks;
    // An end mark carries a duration that changes from run to run. Cutting at the last space turns
    // "end Embedding Extraction 12ms" into "end Embedding Extraction" and keeps the space inside
    // the stage's name.
    for (const auto& record : log.records())
        if (record.subsystem == "com.sonquill.diarization" && record.category == "PointsOfInterest")
            // "begin <stage>", "end <stage> <milliseconds>ms"
            marks.push_back(record.message.rfind("end ", 0) == 0 ? record.message.substr(0, record.message.rfind(' '))
                                                                 : record.message);
    // Whole strings are compared, so the mark "begin Segmentation Model Prediction" is not counted
    // as a second "begin Segmentation".
    for (const char* stage : {"Segmentation", "Embedding Extraction", "Clustering", "Reconstruction"}) {
        EXPECT_EQ(std::count(marks.begin(), marks.end(), std::string("begin ") + stage), 1) << stage;
        EXPECT_EQ(std::count(marks.begin(), marks.end(), std::string("end ") + stage), 1) << stage;
    }
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "begin Segmentation Model Prediction"), 1)
        << "one batch of 15 windows";
}

// The expected count is the length divided by the 2 s step, rounded up: 60 s gives 30 and 0.5 s
// gives 1. At 2.0001 s there are 32001 samples, one more than a step, and that calls for a second
// window.
TEST(OfflineDiarizerManagerTest, ProgressCountsEveryWindowAgainstTheExpectedCount) {
    const struct {
        double seconds;
        int windows;
    } cases[] = {{60, 30}, {2, 1}, {0.5, 1}, {2.0001, 2}};
    for (const auto& c : cases) {
        Scripted scripted;
        auto manager = scripted.manager();
        // Guards the list in case progress is reported from a worker thread and not from the one
        // that called process().
        std::mutex mutex;
        std::vector<std::pair<int, int>> calls;
        try {
            manager.process(recording(c.seconds, {{0, c.seconds, voiceA}}), [&](int done, int total) {
                std::lock_guard lock(mutex);
                calls.emplace_back(done, total);
            });
        } catch (const OfflineDiarizationError& error) {
            // Half a second is too short for an embedding; progress is still reported.
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::noSpeechDetected) << c.seconds;
        }
        // Compares the whole sequence, so a skipped, repeated or out-of-order report fails as well
        // as a wrong total.
        std::vector<std::pair<int, int>> expected;
        for (int k = 1; k <= c.windows; ++k) expected.emplace_back(k, c.windows);
        EXPECT_EQ(calls, expected) << c.seconds;
    }
}

// Covers an empty sample list and 20 s of zeros. Both must end in the same error kind and not in
// an empty result.
TEST(OfflineDiarizerManagerTest, NoSamplesOrNoSpeechIsNoSpeechDetected) {
    for (double seconds : {0.0, 20.0}) {
        Scripted scripted;
        auto manager = scripted.manager();
        try {
            manager.process(recording(seconds, {}));
            ADD_FAILURE() << seconds;
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::noSpeechDetected) << seconds;
        }
    }
}

// 120 s makes 60 windows, so a stop asked for at the third report leaves most of the work undone.
// The run must end with CancellationError, not with a partial result or a "no speech" error.
TEST(OfflineDiarizerManagerTest, AStopDuringPreparationEndsTheRunWithCancellation) {
    Scripted scripted;
    auto manager = scripted.manager();
    std::stop_source stop;
    EXPECT_THROW(manager.process(
                     recording(120, {{0, 120, voiceA}}),
                     [&](int done, int) {
                         if (done == 3) stop.request_stop();
                     },
                     stop.get_token()),
                 CancellationError);
}

// Segmentation's threads and the embedding's workers draw on one budget of
// threads: however their work falls together, no more of them compute at
// once than were set. Here the first embedding and the first window of the
// last segmentation batch on each of its threads wait for one another, so
// all three compute at once unless the budget holds one back, which shows
// as a thread waiting for its turn and lets them go on.
TEST(OfflineDiarizerManagerTest, SegmentationAndEmbeddingTogetherComputeOnNoMoreThreadsThanSet) {
    // With three threads wanting to compute, two from segmentation and one from embedding, a limit
    // of 2 is the largest that still has to hold one back.
    constexpr int budget = 2;
    struct ThreadCount {
        // Tied to the scope so that the count is set back to 0 even if the test leaves by an
        // exception. It is declared first and therefore destroyed last, after the manager.
        ThreadCount() { RuntimeThreads::setCount(budget); }
        ~ThreadCount() { RuntimeThreads::setCount(0); }
    } threads;
    std::mutex mutex;
    int computing = 0, most = 0, embeddings = 0;
    bool firstBatchBegan = false, lastBatchBegan = false, firstEmbeddingBegan = false;
    std::set<std::thread::id> lastBatchThreads;
    // Must be called with the mutex held, as it changes the shared counters. It records the
    // highest number of hooks that were active at the same moment.
    const auto enter = [&] {
        ++computing;
        most = std::max(most, computing);
    };
    // Polls and does not use a condition variable, because RuntimeThreads::waiting() changes
    // without notifying this test. The lock is let go between checks so that the other hooks can
    // update the state; it is held again whenever the condition is evaluated and on return.
    const auto waitUntil = [&](std::unique_lock<std::mutex>& lock, const auto& done) {
        while (!done()) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    };
    Scripted scripted;
    // 40 windows: a batch of 32, then one of 8.
    scripted.segmentation->onPredict = [&](std::int64_t batch) {
        std::lock_guard lock(mutex);
        // Warm-ups are batches of one.
        if (batch == 32) firstBatchBegan = true;
        // Remembered apart from the windows, because the first embedding may only take a waiting
        // thread as its signal once this batch has begun.
        if (batch == 8) lastBatchBegan = true;
    };
    scripted.segmentation->onWindow = [&](std::int64_t batch) {
        std::unique_lock lock(mutex);
        // Lets through only the first window of each thread in the batch of 8. For other batches
        // the left side already decides, so their threads are not entered in the set.
        if (batch != 8 || !lastBatchThreads.insert(std::this_thread::get_id()).second) return;
        enter();
        // Ends in one of two ways: all three parties have arrived, which means that the limit was
        // broken and shows in the peak count, or some thread is queuing for its turn, which means
        // that the limit held. Without the second way the test would hang when the limit works.
        waitUntil(lock, [&] {
            return (lastBatchThreads.size() == 2 && firstEmbeddingBegan) || RuntimeThreads::waiting() > 0;
        });
        --computing;
    };
    scripted.embedding->onPredict = [&] {
        std::unique_lock lock(mutex);
        if (!firstBatchBegan) return;
        enter();
        // Only the first embedding waits. Later ones enter and leave at once, but they still count
        // towards the peak.
        if (embeddings++ == 0) {
            firstEmbeddingBegan = true;
            waitUntil(lock, [&] {
                // A thread may also be queuing while the first batch runs. Without the check on
                // lastBatchBegan, that would release this embedding before the last batch, and the
                // three would not meet.
                return lastBatchThreads.size() == 2 || (lastBatchBegan && RuntimeThreads::waiting() > 0);
            });
        }
        --computing;
    };
    auto manager = scripted.manager();
    const auto result = manager.process(recording(80, {{0, 80, voiceA}}));
    EXPECT_EQ(result.segments.size(), 1u);
    // Shows that the embedding hook really ran during the measured phase; a peak within the limit
    // would mean little if hardly any embedding had been counted.
    EXPECT_GE(embeddings, 32);
    EXPECT_LE(most, budget);
}

// 16 kHz mono 32-bit float WAV: the decoder hands these samples back unchanged.
void writeFloatWav(const std::filesystem::path& file, const std::vector<float>& samples) {
    std::ofstream out(file, std::ios::binary);
    // Numbers are written in the byte order of the machine, and WAV wants little-endian, so this
    // relies on a little-endian host.
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes. What remains before the samples is 4 for
    // "WAVE", 8 + 16 for the format chunk and 8 for the data chunk's header, together 36.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(1);
    u32(rate);
    // Bytes per second: 16000 samples of 4 bytes, 64000. The two values after it are the 4 bytes
    // of one mono frame and the 32 bits of one sample.
    u32(rate * 4);
    u16(4);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

TEST(OfflineDiarizerManagerTest, AFileGoesThroughADiskBackedSourceThatIsRemovedOnEveryWayOut) {
    // Gives the test a temporary directory to look through, so that leftovers with the streaming
    // prefix can be put down to its own runs.
    testkit::PrivateTmpdir tmp;
    TemporaryFolder files("velmarin-file-road-");
    const auto speech = recording(30, {{1, 11, voiceA}, {13, 25, voiceB}});
    writeFloatWav(files.path() / "speech.wav", speech);
    writeFloatWav(files.path() / "nothing.wav", {});
    writeFloatWav(files.path() / "silence.wav", recording(20, {}));
    writeFloatWav(files.path() / "long.wav", recording(120, {{0, 120, voiceA}}));

    // The same speech processed from memory serves as the yardstick. The WAV holds the identical
    // floats, so the results are later compared with exact equality and not within a tolerance.
    Scripted reference;
    const DiarizationResult fromSamples = reference.manager().process(speech);
    ASSERT_EQ(fromSamples.segments.size(), 2u);

    enum class Outcome { result, noSpeech, exportFailed, cancelled, unreadable, invalidConfiguration };
    const struct {
        const char* name;
        const char* file;
        Outcome outcome;
    } rows[] = {
        {"speech", "speech.wav", Outcome::result},
        {"no samples: prepare fails", "nothing.wav", Outcome::noSpeech},
        {"silence: cluster finds no embeddings", "silence.wav", Outcome::noSpeech},
        {"the export at the end of cluster fails", "speech.wav", Outcome::exportFailed},
        {"stop during preparation", "long.wav", Outcome::cancelled},
        {"no such file", "missing.wav", Outcome::unreadable},
        // The file would fail to decode: the configuration is refused first.
        {"an invalid configuration", "missing.wav", Outcome::invalidConfiguration},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scripted scripted;
        OfflineDiarizerConfig config;
        // The parent folder does not exist, so the export cannot open its file. This brings about
        // a failure late in the run, after the disk-backed source has been in use.
        if (row.outcome == Outcome::exportFailed)
            config.exportSettings.embeddingsPath = (files.path() / "no-such-folder" / "embeddings.json").string();
        if (row.outcome == Outcome::invalidConfiguration) config.clustering.threshold = 5;
        auto manager = scripted.manager(config);
        std::stop_source stop;
        // Passed in every row, but it asks for a stop only in the cancellation row, where the 120
        // s file provides 60 windows and so goes well past the third.
        const auto progress = [&](int done, int) {
            if (row.outcome == Outcome::cancelled && done == 3) stop.request_stop();
        };
        const auto run = [&] { return manager.process(files.path() / row.file, progress, stop.get_token()); };
        // Returns the kind of engine error, or an empty optional if the run succeeded, which then
        // compares unequal to the expected kind. Other exception types pass through and fail the
        // test.
        const auto engineFailure = [&] {
            try {
                run();
            } catch (const OfflineDiarizationError& error) {
                return std::optional(error.kind());
            }
            return std::optional<OfflineDiarizationError::Kind>();
        };
        switch (row.outcome) {
        case Outcome::result: {
            const DiarizationResult result = run();
            ASSERT_EQ(result.segments.size(), fromSamples.segments.size());
            for (std::size_t i = 0; i < result.segments.size(); ++i) {
                EXPECT_EQ(result.segments[i].speakerId, fromSamples.segments[i].speakerId);
                EXPECT_EQ(result.segments[i].startTimeSeconds, fromSamples.segments[i].startTimeSeconds);
                EXPECT_EQ(result.segments[i].endTimeSeconds, fromSamples.segments[i].endTimeSeconds);
            }
            ASSERT_TRUE(result.timings);
            EXPECT_GT(result.timings->audioLoadingSeconds, 0.0) << "the file's load time is counted";
            break;
        }
        case Outcome::noSpeech: EXPECT_EQ(engineFailure(), OfflineDiarizationError::Kind::noSpeechDetected); break;
        case Outcome::exportFailed: EXPECT_EQ(engineFailure(), OfflineDiarizationError::Kind::exportFailed); break;
        case Outcome::cancelled: EXPECT_THROW(run(), CancellationError); break;
        case Outcome::unreadable:
            EXPECT_THROW(run(), AudioSourceError);
            // With no load counted, the file must have been opened before the models were asked
            // for, so an unreadable file does not cost a model load.
            EXPECT_EQ(scripted.loads, 0) << "the file fails before any processing";
            break;
        case Outcome::invalidConfiguration:
            EXPECT_EQ(engineFailure(), OfflineDiarizationError::Kind::invalidConfiguration);
            EXPECT_EQ(scripted.loads, 0);
            break;
        }
        // The manager is still alive here, so the source has to be removed by the end of the run
        // itself and not by the manager's destructor.
        EXPECT_EQ(tmp.entriesStartingWith("sonquill-streaming-"), std::vector<std::string>{});
    }
}

TEST(OfflineDiarizerManagerTest, AFailingWorkerStopsTheOtherAndItsErrorIsThrown) {
    const struct {
        const char* name;
        bool segmentationFails;
    } cases[] = {{"segmentation", true}, {"embedding", false}};
    for (const auto& c : cases) {
        Scripted scripted;
        auto manager = scripted.manager();
        // Done before the hooks are set, so that the failure happens in the middle of process()
        // and not while the models are being prepared.
        manager.prepareModels();
        if (c.segmentationFails)
            scripted.segmentation->onPredict = [](std::int64_t batch) {
                // The recording of 200 s makes 100 windows, in batches larger than one. Batches of
                // a single window, such as warm-ups, are let through.
                if (batch > 1) throw std::runtime_error("segmentation broke");
            };
        else
            scripted.embedding->onPredict = [] { throw std::runtime_error("embedding broke"); };
        try {
            manager.process(recording(200, {{0, 200, voiceA}}));
            ADD_FAILURE() << c.name;
        } catch (const CancellationError&) {
            ADD_FAILURE() << c.name << ": the failure, not the cancellation it caused, is thrown";
        } catch (const std::runtime_error& error) {
            // When one worker fails, the other is cancelled and may end with an error of its own.
            // The text proves that the original failure is the one passed on.
            EXPECT_EQ(std::string(error.what()), std::string(c.name) + " broke");
        }
    }
}

// At most two attempts are made. In the row that fails twice, the third load would succeed, so a
// count of 2 shows that the manager gives up in time.
TEST(OfflineDiarizerManagerTest, ModelsLoadOnceAndALoadFailureIsRetriedOnce) {
    const struct {
        const char* name;
        int failing;
        int loads;
        bool held;
    } cases[] = {{"first load works", 0, 1, true}, {"fails once", 1, 2, true}, {"fails twice", 2, 2, false}};
    for (const auto& c : cases) {
        testing::SpeechLogCapture log;
        Scripted scripted;
        scripted.failingLoads = c.failing;
        auto manager = scripted.manager();
        try {
            manager.prepareModels(std::filesystem::temp_directory_path() / "velmarin-no-models");
            EXPECT_TRUE(c.held) << c.name;
        } catch (const std::runtime_error& error) {
            EXPECT_FALSE(c.held) << c.name;
            // The caller sees the error of the second attempt. The first one is only written to
            // the log, which is checked below.
            EXPECT_EQ(std::string(error.what()), "load 2 failed") << c.name;
        }
        EXPECT_EQ(scripted.loads, c.loads) << c.name;
        EXPECT_EQ(manager.models().has_value(), c.held) << c.name;
        EXPECT_EQ(log.contains(LogLevel::error, "Initial offline diarizer model load failed: load 1 failed"),
                  c.failing >= 1)
            << c.name;
        if (c.held) {
            // Called without a folder this time, although the first call named one: models that
            // are already held are kept either way.
            manager.prepareModels();
            EXPECT_EQ(scripted.loads, c.loads) << c.name << ": held models are kept";
            EXPECT_TRUE(log.contains(LogLevel::debug, "already prepared; skipping load")) << c.name;
        }
    }
}

// The store's own fresh install already failed: loading again would download
// and convert the same files a second time.
TEST(OfflineDiarizerManagerTest, AFailedFreshInstallIsNotTriedAgain) {
    const struct {
        const char* name;
        std::function<void()> fail;
        int loads;
    } cases[] = {
        {"a damaged install",
         [] {
             // A damaged install and a refused conversion are final, so one load is expected. The
             // corrupt file in the last row has the same exception type as the first but another
             // kind, and it is worth a second attempt.
             throw ModelFileError(ModelFileError::Kind::damagedInstall, "/models/speaker-diarization",
                                  "The speaker models are damaged");
         },
         1},
        {"files the converter refused",
         [] { throw ModelConversionError("embedding/pytorch_model.bin: key resnet.seg_1.weight holds a NaN"); }, 1},
        {"a file that did not load", [] { throw ModelFileError(ModelFileError::Kind::corruptFile, "/x", "bad"); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SpeechLogCapture log;
        int loads = 0;
        OfflineDiarizerManager manager(OfflineDiarizerConfig{});
        manager.setModelLoader([&](const std::filesystem::path&, auto, std::stop_token) -> OfflineDiarizerModels {
            ++loads;
            c.fail();
            // Not reached by these rows, since each fail function throws. It gives the loader a
            // valid result to return.
            return Scripted().models();
        });
        EXPECT_ANY_THROW(manager.prepareModels(std::filesystem::temp_directory_path() / "velmarin-no-models"));
        EXPECT_EQ(loads, c.loads);
        // The message about the fallback must appear only where a second load took place, so the
        // log and the load count are checked against each other.
        EXPECT_EQ(log.contains(LogLevel::info, "Attempting fallback download and compilation"), c.loads == 2);
    }
}

// The manager can be built with a threshold of 5, outside (0, 2]; the refusal comes from
// process(). The load count of 0 at the end shows that the settings are checked before the models
// are fetched.
TEST(OfflineDiarizerManagerTest, AnInvalidConfigurationFailsBeforeAnyWork) {
    Scripted scripted;
    OfflineDiarizerConfig config;
    config.clustering.threshold = 5;
    auto manager = scripted.manager(config);
    try {
        manager.process(recording(5, {{0, 5, voiceA}}));
        FAIL() << "no error";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::invalidConfiguration);
    }
    EXPECT_EQ(scripted.loads, 0);
}

}  // namespace
}  // namespace velmarin
