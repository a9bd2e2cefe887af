/*
 * Runs the speech models over generated weights and checks how prediction behaves: single and
 * batched calls, two threads at once, repeated use of one thread, and refused inputs. The fixture
 * writes one folder of tiny models for its suite, and its tests take their models from there. Test
 * signals depend only on a window number and a length, so a result can be compared exactly with an
 * earlier one. Two further tests load that folder through the store's layout and check the shapes
 * of full-size models from a folder of their own.
 */
#include "speech/engine/OfflineDiarizerModels.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelHub.h"
#include "speech/models/ModelNames.h"
#include "speech/models/ModelRegistry.h"
#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/FbankModel.h"
#include "speech/runtime/GgufFile.h"
#include "speech/runtime/Model.h"
#include "speech/runtime/SegmentationModel.h"
#include "speech/tools/RandomModelFolder.h"

#include "SpeechLogCapture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
namespace names = ModelNames::OfflineDiarizer;

// A test signal: two tones and a repeating ramp.
std::vector<float> testAudio(int window, std::int64_t samples) {
    // The window number shifts the phase of the 440 Hz tone and the start of the ramp, so two
    // windows differ while one number gives the same samples again. At n = 0 the ramp term is 729
    // / 500 - 1 = 0.458 for window 1 and -1 for window 0. The three factors add up to 0.9, which
    // keeps the signal between -0.9 and 0.9.
    std::vector<float> out(static_cast<std::size_t>(samples));
    for (std::int64_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / 16000.0;
        out[static_cast<std::size_t>(n)] = static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * 440.0 * t + window) +
            0.3 * std::sin(2 * std::numbers::pi * 1234.5 * t) +
            0.1 * (static_cast<double>((n * 7919 + window * 104729) % 1000) / 500.0 - 1.0));
    }
    return out;
}

// The engine's models over tiny random weights: how they are called, not
// what they compute (SpeakerModelConversionTest matches that against the
// public networks).
class SpeechModelRuntimeTest : public ::testing::Test {
protected:
    // The weights are written once and shared by the tests of the suite, which load or copy from
    // the folder. A test that changed a file in it would change what later tests see.
    static void SetUpTestSuite() {
        folder = new TemporaryFolder("velmarin-speech-models-");
        RandomModelFolder::write(folder->path(), RandomModelFolder::Size::tiny, 1);
    }
    static void TearDownTestSuite() {
        delete folder;
        // Cleared so that no stale pointer is left should the suite be set up again in the same
        // process.
        folder = nullptr;
    }

    // The pointer is to a const Model, so whatever the tests do with it, from two threads as well,
    // goes through const methods.
    static std::shared_ptr<const Model> load(std::string_view name) { return loadModel(folder->path() / name); }

    // Lays the windows one after another in a tensor of shape {windows, 1, samples}, with window k
    // holding testAudio(k). Two windows of 4000 samples give 8000 floats, the second window
    // starting at index 4000.
    static Tensor audioBatch(std::int64_t windows, std::int64_t samples) {
        const Tensor audio = ANEMemoryUtils::createAlignedArray({windows, 1, samples}, ElementType::float32);
        std::vector<float> all;
        for (int k = 0; k < windows; ++k) {
            const auto one = testAudio(k, samples);
            all.insert(all.end(), one.begin(), one.end());
        }
        audio.assignFloats(all);
        return audio;
    }

    // Static because the suite's set-up and tear-down run without a test object; the tests reach
    // the same folder through it.
    static inline TemporaryFolder* folder = nullptr;
};

TEST_F(SpeechModelRuntimeTest, BatchPredictionKeepsCountAndOrder) {
    const auto model = load(names::segmentationFile);
    // The reference results: window k predicted by itself lands in alone[k], and the batched
    // results below are measured against these.
    std::vector<std::vector<float>> alone;
    for (int window : {0, 1})
        alone.push_back(model
                            ->predict(ZeroCopyDiarizerFeatureProvider(
                                {{"audio", Tensor::fromFloats({1, 1, 4000}, testAudio(window, 4000))}}))
                            .at("segments")
                            .toFloats());
    // If the two windows gave equal output, a batch returned in the wrong order would still pass,
    // so the test stops here in that case.
    ASSERT_NE(alone[0], alone[1]);
    // Window 1 first, then window 0, then window 1 again.
    std::vector<ZeroCopyDiarizerFeatureProvider> inputs;
    // The order differs from that of `alone`, and window 1 comes twice, so neither sorting the
    // inputs nor merging equal ones would go unnoticed.
    for (int window : {1, 0, 1})
        inputs.emplace_back(
            std::map<std::string, Tensor>{{"audio", Tensor::fromFloats({1, 1, 4000}, testAudio(window, 4000))}});
    const auto results = model->predictBatch(inputs);
    // Fatal on a mismatch, because the loop below uses the result's index in an array of three.
    ASSERT_EQ(results.size(), 3u);
    const int order[] = {1, 0, 1};
    // Floats are compared for exact equality: batching may not change a result even by rounding.
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].at("segments").toFloats(), alone[static_cast<std::size_t>(order[i])]) << i;
    // Two windows in one input are two batch items as well.
    const auto both = model->predict(ZeroCopyDiarizerFeatureProvider({{"audio", audioBatch(2, 4000)}})).at("segments");
    // The output of a two-window input is expected to be window 0's values followed directly by
    // window 1's.
    auto joined = alone[0];
    joined.insert(joined.end(), alone[1].begin(), alone[1].end());
    EXPECT_EQ(both.toFloats(), joined);
    EXPECT_TRUE(model->predictBatch({}).empty());
}

TEST_F(SpeechModelRuntimeTest, TwoThreadsPredictingAtOnceGetWhatOneGets) {
    const auto segmentation = load(names::segmentationFile);
    const auto embedding = load(names::embeddingFile);
    const Tensor audio = audioBatch(2, 4000);
    const Tensor features = load(names::fbankFile)
                                ->predict(ZeroCopyDiarizerFeatureProvider({{"audio", audioBatch(1, 4000)}}))
                                .at("fbank_features");
    std::vector<float> rows(3 * 27, 0.0f);
    // A fixed pattern from 0.0 to 1.0 in steps of 0.1, so the three rows carry different weights:
    // i = 1 gives 37 % 11 = 4, hence 0.4, and i = 2 gives 74 % 11 = 8, hence 0.8.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<float>((i * 37) % 11) / 10.0f;
    const Tensor weights = Tensor::fromFloats({3, 27}, rows);
    const ZeroCopyDiarizerFeatureProvider segmentationInput({{"audio", audio}});
    // One window of features goes with three rows of weights, so this call also covers several
    // weightings of the same audio.
    const ZeroCopyDiarizerFeatureProvider embeddingInput({{"fbank_features", features}, {"weights", weights}});
    // Both references are computed before the threads start, while nothing else is predicting.
    const auto soloSegments = segmentation->predict(segmentationInput).at("segments").toFloats();
    const auto soloEmbedding = embedding->predict(embeddingInput).at("embedding").toFloats();

    // Sized up front so that each thread writes only to its own slot; that is why the writes need
    // no lock.
    std::vector<std::vector<float>> segments(2), embeddings(2);
    {
        // The jthreads join when this vector leaves the inner scope, so the comparisons after it
        // read finished results.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                // Repeating gives the two threads more chance to overlap. Each round overwrites
                // the one before, so the last round is what gets compared.
                for (int round = 0; round < 3; ++round) {
                    segments[t] = segmentation->predict(segmentationInput).at("segments").toFloats();
                    embeddings[t] = embedding->predict(embeddingInput).at("embedding").toFloats();
                }
            });
    }
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(segments[t], soloSegments);
        EXPECT_EQ(embeddings[t], soloEmbedding);
    }
}

// A thread keeps its activation memory from one window to the next: what a
// window gets does not depend on what the thread computed before it.
TEST_F(SpeechModelRuntimeTest, AWindowsEmbeddingDoesNotDependOnTheWindowsBeforeItOnItsThread) {
    const auto fbank = load(names::fbankFile);
    const auto embedding = load(names::embeddingFile);
    // Called from within embed, so the fbank model runs on the same thread as the embedding model
    // and its use of that thread is covered too.
    const auto features = [&](int window) {
        return fbank
            ->predict(
                ZeroCopyDiarizerFeatureProvider({{"audio", Tensor::fromFloats({1, 1, 4000}, testAudio(window, 4000))}}))
            .at("fbank_features");
    };
    const Tensor weights = Tensor::fromFloats({1, 27}, std::vector<float>(27, 1.0f));
    const auto embed = [&](int window) {
        return embedding
            ->predict(ZeroCopyDiarizerFeatureProvider({{"fbank_features", features(window)}, {"weights", weights}}))
            .at("embedding")
            .toFloats();
    };
    std::vector<float> fresh;
    // A new thread that has predicted nothing yet; joining at once makes `fresh` ready to read on
    // the next line.
    std::jthread([&] { fresh = embed(0); }).join();
    std::vector<std::vector<float>> inTurn;
    std::jthread([&] {
        // Window 0 runs twice on this one thread, once after window 1 and once after window 2, and
        // lands at indexes 1 and 3.
        for (int window : {1, 0, 2, 0}) inTurn.push_back(embed(window));
    }).join();
    // Shows that windows 1 and 0 have different embeddings; otherwise leftovers from window 1
    // could not be seen in the checks that follow.
    ASSERT_NE(inTurn[0], fresh);
    EXPECT_EQ(inTurn[1], fresh);
    EXPECT_EQ(inTurn[3], fresh);
}

TEST_F(SpeechModelRuntimeTest, MissingOrMisshapenInputsAreRefused) {
    const auto segmentation = load(names::segmentationFile);
    const auto embedding = load(names::embeddingFile);
    // The other tests pass float audio of shape {windows, 1, 4000} and weights of shape {rows,
    // 27}. The rows here depart from what the models take in one respect each: a missing input, a
    // wrong rank, channel count, element type or size, or an empty dimension.
    const struct {
        const char* name;
        std::shared_ptr<const Model> model;
        std::map<std::string, Tensor> inputs;
    } cases[] = {
        {"no audio", segmentation, {}},
        {"audio of rank 2", segmentation, {{"audio", Tensor::make({1, 4000}, ElementType::float32)}}},
        {"two channels", segmentation, {{"audio", Tensor::make({1, 2, 4000}, ElementType::float32)}}},
        {"integer audio", segmentation, {{"audio", Tensor::make({1, 1, 4000}, ElementType::int32)}}},
        {"no weights", embedding, {{"fbank_features", Tensor::make({1, 23, 16}, ElementType::float32)}}},
        {"features of another size",
         embedding,
         {{"fbank_features", Tensor::make({1, 20, 16}, ElementType::float32)},
          {"weights", Tensor::make({1, 27}, ElementType::float32)}}},
        {"weights without frames",
         embedding,
         {{"fbank_features", Tensor::make({1, 23, 16}, ElementType::float32)},
          {"weights", Tensor::make({1, 0}, ElementType::float32)}}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(c.model->predict(ZeroCopyDiarizerFeatureProvider(c.inputs)), ModelPredictionError) << c.name;
}

TEST_F(SpeechModelRuntimeTest, AGeneratedFolderLoadsThroughTheStore) {
    testing::SpeechLogCapture log;
    TemporaryFolder models("velmarin-store-load-");
    // The store is given the parent folder and finds the model files in a subfolder named after
    // the repository.
    const fs::path repoFolder = models.path() / Repo::diarizer.folderName();
    fs::create_directories(repoFolder);
    for (const auto& entry : fs::directory_iterator(folder->path()))
        fs::copy_file(entry.path(), repoFolder / entry.path().filename());
    // The marker names the revision these files count as, passed through mapRevision. The unnamed
    // stream closes at the end of the statement, so the marker is complete before the load begins.
    std::ofstream(repoFolder / ModelCache::revisionMarkerName)
        << ModelRegistry::mapRevision(Repo::diarizer.remotePath(), Repo::diarizer.revision()) << "\n";

    std::vector<double> fractions;
    const auto loaded = OfflineDiarizerModels::load(
        models.path(), std::nullopt, [&](const DownloadProgress& p) { fractions.push_back(p.fractionCompleted); });
    EXPECT_EQ(loaded.segmentationModel()->architecture(), "segmentation");
    EXPECT_EQ(loaded.fbankModel()->architecture(), "fbank");
    EXPECT_EQ(loaded.embeddingModel()->architecture(), "embedding");
    EXPECT_EQ(loaded.pldaRhoModel()->architecture(), "plda_rho");
    EXPECT_EQ(loaded.pldaPsi().size(), 128u);
    // Sorted when read backwards means descending order, with equal neighbours allowed.
    EXPECT_TRUE(std::is_sorted(loaded.pldaPsi().rbegin(), loaded.pldaPsi().rend()));
    // Progress comes in two runs, and the second falls back to 0.5. The first climbs from 0.5 to
    // 1.0 in thirds of the upper half, about 0.667 and 0.833; the second goes straight from 0.5 to
    // 1.0. The doubles are compared exactly, so a change in how the fractions are computed can
    // fail here through rounding alone.
    EXPECT_EQ(fractions, (std::vector<double>{0.5, 0.5, 0.5 + 0.5 / 3, 0.5 + 1.0 / 3, 1.0, 0.5, 0.5, 1.0}));
    EXPECT_TRUE(log.contains(LogLevel::info, "Found speaker-diarization locally, no download needed"));
    EXPECT_TRUE(log.contains(LogLevel::info, "computeUnits: segmentation/embedding/plda=.all, fbank=.cpuOnly)"));
}

TEST(FullSizeModelTest, ShapesAndSizesAreThoseOfProductionModels) {
    TemporaryFolder models("velmarin-full-models-");
    RandomModelFolder::write(models.path(), RandomModelFolder::Size::full);
    const auto segmentation = loadModel(models.path() / names::segmentationFile);
    const auto embedding = loadModel(models.path() / names::embeddingFile);
    const auto fbank = loadModel(models.path() / names::fbankFile);
    EXPECT_EQ(segmentation->outputDescriptions().front().constraint->shape, (std::vector<std::int64_t>{1, 589, 7}));
    // 160000 samples are ten seconds at the 16000 samples per second that testAudio assumes.
    EXPECT_EQ(segmentation->inputDescriptions().front().constraint->shape, (std::vector<std::int64_t>{1, 1, 160000}));
    EXPECT_EQ(fbank->outputDescriptions().front().constraint->shape, (std::vector<std::int64_t>{1, 998, 80}));
    // The second input takes one weight for each of the 589 frames the segmentation model puts
    // out, so the two numbers must change together. Access by position also fixes the order of the
    // inputs.
    EXPECT_EQ(embedding->inputDescriptions().at(1).constraint->shape, (std::vector<std::int64_t>{1, 589}));
    // The tolerances accept 1.4 to 1.6 million parameters here and 6.62 to 6.64 million for the
    // embedding model.
    EXPECT_NEAR(static_cast<double>(segmentation->parameterCount()), 1.5e6, 0.1e6);
    EXPECT_NEAR(static_cast<double>(embedding->parameterCount()), 6.63e6, 0.01e6);
    // 80 bins → 10 after three strides of 2; 256 channels; means and deviations.
    const auto file = GgufFile::read(models.path() / names::embeddingFile);
    // The 5120 columns are 10 bins times 256 channels times 2 statistics.
    EXPECT_NO_THROW(file.weights("pool.output.weight", {256, 5120}));
    EXPECT_NO_THROW(file.weights("stage0.block2.conv2.weight", {32, 32, 3, 3}));
    EXPECT_NO_THROW(file.weights("stage3.block2.conv2.weight", {256, 256, 3, 3}));
    // The last stage must end at block2; a further block would show up under this name.
    EXPECT_EQ(file.tensors().count("stage3.block3.conv1.weight"), 0u);
}

}  // namespace
}  // namespace velmarin
