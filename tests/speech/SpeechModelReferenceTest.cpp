/*
 * Runs small generated models and compares their outputs with numbers stored in a JSON fixture.
 * The suite writes the models once, from the seed in that fixture, and its tests load them from
 * the shared folder. Inputs are rebuilt from a signal formula or read from the fixture, so the
 * seed, the formula and the stored outputs belong together: change one alone and the comparisons
 * fail. Further tests cover batches, concurrent use, refused inputs, loading through the store and
 * the shapes of full-size models.
 */
#include "speech/engine/OfflineDiarizerModels.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelHub.h"
#include "speech/models/ModelNames.h"
#include "speech/models/ModelRegistry.h"
#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/FbankModel.h"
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

// The reference script's test signal: two tones and a repeating ramp.
std::vector<float> testAudio(int window, std::int64_t samples) {
    std::vector<float> out(static_cast<std::size_t>(samples));
    // The 64-bit counter keeps the products in the ramp far from overflow.
    for (std::int64_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / 16000.0;
        // The window number shifts the first tone's phase by one radian and offsets the ramp, so
        // windows differ and a mix-up shows. For window 1 and n = 0 the remainder is 729, and 729
        // / 500 - 1 = 0.458 adds 0.0458. The amplitudes sum to 0.9, which keeps samples within -1
        // to 1. The sum is formed in double and rounded to float once.
        out[static_cast<std::size_t>(n)] = static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * 440.0 * t + window) +
            0.3 * std::sin(2 * std::numbers::pi * 1234.5 * t) +
            0.1 * (static_cast<double>((n * 7919 + window * 104729) % 1000) / 500.0 - 1.0));
    }
    return out;
}

std::vector<float> floatsOf(const nlohmann::json& values) { return values.get<std::vector<float>>(); }

// |actual − expected| ≤ tolerance × max(1, |expected|) for every value.
void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, double tolerance,
                 const char* what) {
    // A failed ASSERT leaves only this helper, not the calling test. It guards the indexing below
    // against a shorter expected list.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    std::size_t bad = 0;
    double worst = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The floor of 1 makes the error absolute for small values and relative for large ones:
        // 0.02 against 0.01 and 101 against 100 both give 0.01.
        const double error = std::abs(static_cast<double>(actual[i]) - expected[i]) /
                             std::max(1.0, std::abs(static_cast<double>(expected[i])));
        worst = std::max(worst, error);
        // Written as a negation so that NaN counts as bad, because any comparison with NaN is
        // false. std::max keeps the earlier worst value in that case, so the message can show a
        // small error beside a count above zero.
        bad += !(error <= tolerance);
    }
    EXPECT_EQ(bad, 0u) << what << ": worst relative error " << worst;
}

// The static members are filled once before the first test and shared by the whole suite, so tests
// must only read them.
class SpeechModelReferenceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(fs::path(VELMARIN_TEST_SOURCE_DIR) / "speech" / "fixtures" / "speech_models_reference.json");
        reference = nlohmann::json::parse(in);
        folder = new TemporaryFolder("velmarin-speech-models-");
        // The seed has to come from the fixture: other weights would give other outputs than the
        // stored ones.
        RandomModelFolder::write(folder->path(), RandomModelFolder::Size::tiny,
                                 reference.at("seed").get<std::uint64_t>());
    }
    static void TearDownTestSuite() {
        delete folder;
        // Cleared so that no dangling pointer remains if the suite is set up again, as with
        // repeated runs.
        folder = nullptr;
    }

    static std::shared_ptr<const Model> load(std::string_view name) { return loadModel(folder->path() / name); }

    // Row k of the batch is testAudio(k), laid out one window after the other with a single
    // channel. The order must match the stored outputs, which are compared as one flat list.
    static Tensor audioBatch(std::int64_t windows, std::int64_t samples) {
        const Tensor audio = ANEMemoryUtils::createAlignedArray({windows, 1, samples}, ElementType::float32);
        std::vector<float> all;
        for (int k = 0; k < windows; ++k) {
            const auto one = testAudio(k, samples);
            all.insert(all.end(), one.begin(), one.end());
        }
        // The const covers the tensor handle, not its numbers, which are still filled in here.
        audio.assignFloats(all);
        return audio;
    }

    static inline nlohmann::json reference;
    static inline TemporaryFolder* folder = nullptr;
};

TEST_F(SpeechModelReferenceTest, FilterBankMatchesItsReference) {
    const auto model = load(names::fbankFile);
    const auto& fbank = reference.at("fbank");
    const auto shape = fbank.at("shape").get<std::vector<std::int64_t>>();
    // The window count comes from the stored output shape. The 4000 samples per window, a quarter
    // of a second at 16000 per second, are fixed here and have to match what the fixture was made
    // with.
    const auto out = model->predict(ZeroCopyDiarizerFeatureProvider({{"audio", audioBatch(shape[0], 4000)}}));
    EXPECT_EQ(out.at("fbank_features").shape(), shape);
    expectClose(out.at("fbank_features").toFloats(), floatsOf(fbank.at("output")), reference.at("tolerance"), "fbank");
}

TEST_F(SpeechModelReferenceTest, SegmentationMatchesItsReference) {
    const auto model = load(names::segmentationFile);
    const auto& segmentation = reference.at("segmentation");
    const auto shape = segmentation.at("shape").get<std::vector<std::int64_t>>();
    const auto out = model->predict(ZeroCopyDiarizerFeatureProvider({{"audio", audioBatch(shape[0], 4000)}}));
    EXPECT_EQ(out.at("segments").shape(), shape);
    expectClose(out.at("segments").toFloats(), floatsOf(segmentation.at("output")), reference.at("tolerance"),
                "segmentation");
}

TEST_F(SpeechModelReferenceTest, EmbeddingMatchesItsReferenceForEveryWeightsRow) {
    const auto model = load(names::embeddingFile);
    const auto& embedding = reference.at("embedding");
    auto featureShape = embedding.at("featureShape").get<std::vector<std::int64_t>>();
    // The fixture leaves out the batch dimension of the features, so {23, 16} becomes {1, 23, 16}.
    // That one set of features serves every row of weights, and the output has one row of 256
    // values per weights row.
    featureShape.insert(featureShape.begin(), 1);
    const auto weightShape = embedding.at("weightShape").get<std::vector<std::int64_t>>();
    const Tensor features = ANEMemoryUtils::createAlignedArray(featureShape, ElementType::float32);
    features.assignFloats(floatsOf(embedding.at("features")));
    const Tensor weights = ANEMemoryUtils::createAlignedArray(weightShape, ElementType::float32);
    weights.assignFloats(floatsOf(embedding.at("weights")));
    const auto out = model->predict(
        ZeroCopyDiarizerFeatureProvider({{"fbank_features", features}, {"weights", weights}}));
    EXPECT_EQ(out.at("embedding").shape(), (std::vector<std::int64_t>{weightShape[0], 256}));
    const auto values = out.at("embedding").toFloats();
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }));
    expectClose(values, floatsOf(embedding.at("output")), reference.at("tolerance"), "embedding");
}

TEST_F(SpeechModelReferenceTest, PldaProjectionMatchesItsReference) {
    const auto model = load(names::pldaRhoFile);
    const auto& plda = reference.at("plda");
    const Tensor input = ANEMemoryUtils::createAlignedArray({3, 256}, ElementType::float32);
    input.assignFloats(floatsOf(plda.at("input")));
    const auto out = model->predict(ZeroCopyDiarizerFeatureProvider({{"embeddings", input}}));
    // One row comes out for each row that goes in, narrowed from 256 values to 128.
    EXPECT_EQ(out.at("rho").shape(), (std::vector<std::int64_t>{3, 128}));
    expectClose(out.at("rho").toFloats(), floatsOf(plda.at("output")), reference.at("tolerance"), "plda");
}

TEST_F(SpeechModelReferenceTest, BatchPredictionKeepsCountAndOrder) {
    const auto model = load(names::segmentationFile);
    // This is the number of values per window, 27 frames of 7 each, or 189. It is the stride for
    // cutting the flat stored output into windows.
    const std::int64_t frames = 27 * 7;
    const auto expected = floatsOf(reference.at("segmentation").at("output"));
    // Window 1 first, then window 0, then window 1 again.
    std::vector<ZeroCopyDiarizerFeatureProvider> inputs;
    for (int window : {1, 0, 1})
        inputs.emplace_back(
            std::map<std::string, Tensor>{{"audio", Tensor::fromFloats({1, 1, 4000}, testAudio(window, 4000))}});
    const auto results = model->predictBatch(inputs);
    ASSERT_EQ(results.size(), 3u);
    // Must repeat the order of the inputs above. The stored output starts with window 0, so window
    // 1 is the slice from 189 up to, but not including, 378. Asking for a window twice and out of
    // order shows results that are sorted or merged.
    const int order[] = {1, 0, 1};
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::vector<float> want(expected.begin() + order[i] * frames, expected.begin() + (order[i] + 1) * frames);
        expectClose(results[i].at("segments").toFloats(), want, reference.at("tolerance"), "batch item");
    }
    // An empty batch is valid and gives an empty result, not an error.
    EXPECT_TRUE(model->predictBatch({}).empty());
}

TEST_F(SpeechModelReferenceTest, TwoThreadsPredictingAtOnceGetWhatOneGets) {
    const auto segmentation = load(names::segmentationFile);
    const auto embedding = load(names::embeddingFile);
    const Tensor audio = audioBatch(2, 4000);
    const auto& ref = reference.at("embedding");
    const Tensor features = Tensor::fromFloats({1, 23, 16}, floatsOf(ref.at("features")));
    const Tensor weights = Tensor::fromFloats({3, 27}, floatsOf(ref.at("weights")));
    const ZeroCopyDiarizerFeatureProvider segmentationInput({{"audio", audio}});
    const ZeroCopyDiarizerFeatureProvider embeddingInput({{"fbank_features", features}, {"weights", weights}});
    // The single-threaded results are taken first and serve as the yardstick for the threads.
    const auto soloSegments = segmentation->predict(segmentationInput).at("segments").toFloats();
    const auto soloEmbedding = embedding->predict(embeddingInput).at("embedding").toFloats();

    // Sized before the threads start, so each thread writes only to its own element and no lock is
    // needed.
    std::vector<std::vector<float>> segments(2), embeddings(2);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for both threads.
        // Without the block the comparisons below could read vectors still being written.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                // Repeating both models gives the threads more chance to overlap inside the same
                // model object.
                for (int round = 0; round < 3; ++round) {
                    segments[t] = segmentation->predict(segmentationInput).at("segments").toFloats();
                    embeddings[t] = embedding->predict(embeddingInput).at("embedding").toFloats();
                }
            });
    }
    for (std::size_t t = 0; t < 2; ++t) {
        // Compared exactly, without the tolerance used elsewhere: the same model on the same input
        // must give identical floats, whoever else is running it.
        EXPECT_EQ(segments[t], soloSegments);
        EXPECT_EQ(embeddings[t], soloEmbedding);
    }
}

TEST_F(SpeechModelReferenceTest, MissingOrMisshapenInputsAreRefused) {
    const auto segmentation = load(names::segmentationFile);
    const auto embedding = load(names::embeddingFile);
    // Each row departs from a valid input in one respect, such as 20 feature rows where the model
    // takes 23, so the refusal can be put down to that. An empty map stands for no inputs, and {1,
    // 0} for a weights row of length zero.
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

TEST_F(SpeechModelReferenceTest, AGeneratedFolderLoadsThroughTheStore) {
    testing::SpeechLogCapture log;
    TemporaryFolder models("velmarin-store-load-");
    // The store looks for a repository's files in a folder of its own below the models directory,
    // so the generated files are copied there and not into the root.
    const fs::path repoFolder = models.path() / Repo::diarizer.folderName();
    fs::create_directories(repoFolder);
    for (const auto& entry : fs::directory_iterator(folder->path()))
        fs::copy_file(entry.path(), repoFolder / entry.path().filename());
    // The marker must hold the mapped revision, the one the loader asks for, so that the folder is
    // taken as it is. It is written and closed before loading starts.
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
    // Walking backwards in ascending order means the values run from largest to smallest; equal
    // neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(loaded.pldaPsi().rbegin(), loaded.pldaPsi().rend()));
    // Progress starts at 0.5, as nothing has to be downloaded. The first five values climb in
    // thirds of the other half: 0.5, 0.667, 0.833, 1. Then the list starts over with a single
    // step, in line with the log text below, where three models share one compute setting and
    // fbank has another.
    EXPECT_EQ(fractions, (std::vector<double>{0.5, 0.5, 0.5 + 0.5 / 3, 0.5 + 1.0 / 3, 1.0, 0.5, 0.5, 1.0}));
    EXPECT_TRUE(log.contains(LogLevel::info, "Found speaker-diarization locally, no download needed"));
    EXPECT_TRUE(log.contains(LogLevel::info, "computeUnits: segmentation/embedding/plda=.all, fbank=.cpuOnly)"));
}

// Uses no fixture class, as it reads no stored outputs; only shapes and parameter counts are
// checked, and no prediction is run.
TEST(FullSizeModelTest, ShapesAndSizesAreThoseOfProductionModels) {
    TemporaryFolder models("velmarin-full-models-");
    RandomModelFolder::write(models.path(), RandomModelFolder::Size::full);
    const auto segmentation = loadModel(models.path() / names::segmentationFile);
    const auto embedding = loadModel(models.path() / names::embeddingFile);
    const auto fbank = loadModel(models.path() / names::fbankFile);
    EXPECT_EQ(segmentation->outputDescriptions().front().constraint->shape, (std::vector<std::int64_t>{1, 589, 7}));
    EXPECT_EQ(segmentation->inputDescriptions().front().constraint->shape, (std::vector<std::int64_t>{1, 1, 160000}));
    EXPECT_EQ(fbank->outputDescriptions().front().constraint->shape, (std::vector<std::int64_t>{1, 998, 80}));
    // Inputs are looked up by position, so their order matters here. The 589 must equal the frame
    // count of the segmentation output above, because there is one weight for each frame.
    EXPECT_EQ(embedding->inputDescriptions().at(1).constraint->shape, (std::vector<std::int64_t>{1, 589}));
    // The bounds allow 1.4 to 1.6 million parameters here and 6 to 7 million for the embedding
    // model.
    EXPECT_NEAR(static_cast<double>(segmentation->parameterCount()), 1.5e6, 0.1e6);
    EXPECT_NEAR(static_cast<double>(embedding->parameterCount()), 6.5e6, 0.5e6);
}

}  // namespace
}  // namespace velmarin
