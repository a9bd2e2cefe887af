/*
 * Builds an offline embedding extractor on fake models that do no computing, so what it reports
 * depends on the shapes, names and batch size it is given. The shape tests vary one model's
 * declaration and read back the derived input shape, the refusal test breaks one feature at a
 * time, and the input test checks truncation, zero filling and batch order. The last test
 * exercises the weight resampler by itself, with no model involved.
 */
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/OfflineEmbeddingExtractor.h"
#include "speech/engine/WeightInterpolation.h"

#include "FloatShape.h"
#include "SpeechLogCapture.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

// Declares whatever it is told; records what it is asked.
class DeclaringModel final : public Model {
public:
    // Public so that a test can rename or remove a feature after the helpers below have built a
    // well-formed model, and before the extractor sees it.
    std::vector<FeatureDescription> inputs, outputs;
    // Mutable because predict is const. It lets a test prove that an empty batch never reaches the
    // model.
    mutable int predictions = 0;

    std::string architecture() const override { return "declaring"; }
    std::vector<FeatureDescription> inputDescriptions() const override { return inputs; }
    std::vector<FeatureDescription> outputDescriptions() const override { return outputs; }
    std::int64_t parameterCount() const override { return 0; }
    // Echoes its inputs: "audio" comes back as "fbank_features", and any other name is stored
    // under "embedding", where a later input replaces an earlier one. The echo lets a test
    // recognise its own samples in the result.
    FeatureMap predict(const ZeroCopyDiarizerFeatureProvider& provider) const override {
        ++predictions;
        FeatureMap out;
        for (const auto& name : provider.featureNames())
            out[name == "audio" ? "fbank_features" : "embedding"] = *provider.featureValue(name);
        return out;
    }
};

using testing::shaped;

std::shared_ptr<DeclaringModel> fbankDeclaring(std::optional<MultiArrayConstraint> audio) {
    auto model = std::make_shared<DeclaringModel>();
    model->inputs = {{"audio", true, std::move(audio)}};
    model->outputs = {{"fbank_features", true, shaped({1, 998, 80})}};
    return model;
}

std::shared_ptr<DeclaringModel> embeddingDeclaring(std::optional<MultiArrayConstraint> weights) {
    auto model = std::make_shared<DeclaringModel>();
    model->inputs = {{"fbank_features", true, shaped({1, 998, 80})}, {"weights", true, std::move(weights)}};
    model->outputs = {{"embedding", true, shaped({1, 256})}};
    return model;
}

OfflineEmbeddingExtractor extractor(std::shared_ptr<const Model> fbank, std::shared_ptr<const Model> embedding,
                                    int batchSize = 32) {
    // The PLDA transform gets a null model and no values, so extractors built here suit tests of
    // construction, input preparation and the filter bank, not of projection.
    OfflineDiarizerConfig config;
    config.embedding.batchSize = batchSize;
    return OfflineEmbeddingExtractor(std::move(fbank), std::move(embedding), PLDATransform(nullptr, {}), config);
}

TEST(OfflineEmbeddingExtractorTest, AdaptsToTheDeclaredAudioShape) {
    const struct {
        const char* name;
        MultiArrayConstraint audio;
        std::int64_t samples;
        std::vector<std::int64_t> shape;
    } cases[] = {
        {"as used", shaped({1, 1, 160000}), 160000, {1, 1, 160000}},
        {"longer than a window", shaped({1, 1, 320000}), 160000, {1, 1, 320000}},
        {"shorter than a window", shaped({1, 1, 4000}), 4000, {1, 1, 4000}},
        {"last dimension open", shaped({1, 8000, 0}), 8000, {1, 8000, 8000}},
        {"open in the middle", shaped({1, -1, 16000}), 16000, {1, 1, 16000}},
        {"nothing positive", shaped({1, 0, 0}), 160000, {1, 1, 160000}},
        {"no shape, enumerated", {{}, ElementType::float32, {{2, 1, 3000}}, {}}, 160000, {2, 1, 3000}},
        {"only ranges", {{}, ElementType::float32, {}, {{1, 32}, {0, 4}, {5000, 5000}}}, 160000, {1, 1, 5000}},
        {"nothing at all", {{}, ElementType::float32, {}, {}}, 160000, {1, 1, 160000}},
    };
    // An oversized shape keeps its 320000 while the sample count stays at 160000. An open last
    // dimension takes the sample count, so {1, 8000, 0} becomes {1, 8000, 8000}; an open middle
    // one becomes 1. With ranges alone the lower ends are used, and a lower end of 0 is raised to
    // 1, which gives {1, 1, 5000}.
    for (const auto& c : cases) {
        const auto e = extractor(fbankDeclaring(c.audio), embeddingDeclaring(shaped({1, 589})));
        EXPECT_EQ(e.audioSampleCount(), c.samples) << c.name;
        EXPECT_EQ(e.fbankInputShape(), c.shape) << c.name;
    }
}

TEST(OfflineEmbeddingExtractorTest, AdaptsToTheDeclaredWeightsShapeAndBatchSize) {
    const struct {
        const char* name;
        MultiArrayConstraint weights;
        std::int64_t frames;
        std::vector<std::int64_t> shape;
    } cases[] = {
        {"as used", shaped({1, 589}), 589, {1, 589}},
        {"other length", shaped({1, 27}), 27, {1, 27}},
        {"open length", shaped({300, -1}), 300, {300, 300}},
        {"nothing positive", shaped({0, 0}), 589, {1, 589}},
    };
    for (const auto& c : cases) {
        // The last positive dimension supplies the frame count and also fills an open length, so
        // {300, -1} gives 300 frames and the shape {300, 300}. With nothing positive the result
        // falls back to 589 frames in one row.
        const auto e = extractor(fbankDeclaring(shaped({1, 1, 160000})), embeddingDeclaring(c.weights));
        EXPECT_EQ(e.weightFrameCount(), c.frames) << c.name;
        EXPECT_EQ(e.weightInputShape(), c.shape) << c.name;
    }
    // The configured batch size is held between 1 and 32: 0 and -3 both give 1, 7 passes
    // unchanged, and 33 is cut to 32.
    for (const auto& [configured, limit] :
         std::vector<std::pair<int, int>>{{0, 1}, {-3, 1}, {7, 7}, {32, 32}, {33, 32}})
        EXPECT_EQ(extractor(fbankDeclaring(shaped({1, 1, 160000})), embeddingDeclaring(shaped({1, 589})), configured)
                      .modelBatchLimit(),
                  limit)
            << configured;
}

TEST(OfflineEmbeddingExtractorTest, RefusesModelsWithoutTheirFeatures) {
    testing::SpeechLogCapture log;
    // Each broken model lacks one feature, by a new name or by removal, and is paired with a good
    // partner, so the message can come from that one defect.
    auto noAudio = fbankDeclaring(shaped({1, 1, 10}));
    noAudio->inputs.front().name = "samples";
    auto noFeatures = fbankDeclaring(shaped({1, 1, 10}));
    noFeatures->outputs.clear();
    auto noWeights = embeddingDeclaring(shaped({1, 5}));
    noWeights->inputs.pop_back();
    auto noEmbedding = embeddingDeclaring(shaped({1, 5}));
    noEmbedding->outputs.front().name = "vector";
    const auto goodFbank = fbankDeclaring(shaped({1, 1, 10}));
    const auto goodEmbedding = embeddingDeclaring(shaped({1, 5}));
    const struct {
        std::shared_ptr<const Model> fbank, embedding;
        std::string message;
    } cases[] = {
        {noAudio, goodEmbedding, "FBANK model is missing `audio` multiarray input; required for offline pipeline"},
        {noFeatures, goodEmbedding, "FBANK model missing `fbank_features` multiarray output"},
        {goodFbank, noWeights, "Embedding model missing `weights` multiarray input"},
        {goodFbank, noEmbedding, "Embedding model missing `embedding` multiarray output"},
    };
    ::testing::internal::CaptureStderr();
    // A case passes when the constructor throws this error type and the same text was logged as an
    // error. The log is not cleared between cases, but the four messages differ, so an earlier
    // entry cannot satisfy a later check.
    for (const auto& c : cases) {
        try {
            extractor(c.fbank, c.embedding);
            ADD_FAILURE() << c.message;
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_TRUE(log.contains(LogLevel::error, c.message));
        }
    }
    ::testing::internal::GetCapturedStderr();
}

TEST(OfflineEmbeddingExtractorTest, InputsHoldWhatFitsAndZerosAfter) {
    const auto fbank = fbankDeclaring(shaped({1, 1, 6}));
    const auto e = extractor(fbank, embeddingDeclaring(shaped({1, 4})));
    const std::vector<float> samples{1, 2, 3, 4, 5, 6, 7, 8};
    // The tensor's size follows the declared shape, not the caller's count: eight samples lose
    // their last two, and two samples are followed by four zeros. Weights obey the same rule.
    EXPECT_EQ(e.prepareFbankInput(samples.data(), 8).toFloats(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(e.prepareFbankInput(samples.data(), 2).toFloats(), (std::vector<float>{1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(e.prepareWeightsInput({1, 1, 1, 1, 1}).toFloats(), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(e.prepareWeightsInput({0.5f}).toFloats(), (std::vector<float>{0.5f, 0, 0, 0}));

    // An empty batch returns an empty result without a prediction, which the counter confirms.
    EXPECT_TRUE(e.runFbankBatch({}).empty());
    EXPECT_EQ(fbank->predictions, 0);
    // The two inputs start at different samples, 1 and 2, so the first values show that results
    // keep the order of their inputs.
    const auto features = e.runFbankBatch(
        {e.prepareFbankInput(samples.data(), 1), e.prepareFbankInput(samples.data() + 1, 1)});
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].toFloats().front(), 1.0f);
    EXPECT_EQ(features[1].toFloats().front(), 2.0f);
}

TEST(WeightInterpolationTest, ResamplesWithHalfSampleAlignment) {
    // Equal lengths must reproduce the input exactly, and a single value must spread over the
    // whole output.
    const WeightInterpolation::InterpolationCoefficients identity(5, 5);
    EXPECT_EQ(identity.interpolate({1, 2, 3, 4, 5}), (std::vector<float>{1, 2, 3, 4, 5}));
    const WeightInterpolation::InterpolationCoefficients single(1, 4);
    EXPECT_EQ(single.interpolate({7}), (std::vector<float>{7, 7, 7, 7}));
    // Output i reads input position (i + 0.5) * 2 / 4 - 0.5, that is -0.25, 0.25, 0.75 and 1.25.
    // The outer two are held to the ends, so 2 and 10 become 2, 4, 8, 10.
    const WeightInterpolation::InterpolationCoefficients upsample(2, 4);
    const float a = 2, b = 10;
    EXPECT_EQ(upsample.interpolate({a, b}), (std::vector<float>{a, 0.75f * a + 0.25f * b, 0.25f * a + 0.75f * b, b}));
    // Two inputs make index 1 the highest one that may be read. An empty input gives an empty
    // output, whereas a non-empty one that is too short throws.
    EXPECT_EQ(upsample.maxUpperIndex, 1);
    EXPECT_TRUE(upsample.interpolate({}).empty());
    // Constant input must stay constant, which holds when the two coefficients of each output sum
    // to one. The comparison allows for float rounding.
    const WeightInterpolation::InterpolationCoefficients down(589, 27);
    const auto out = down.interpolate(std::vector<float>(589, 1.0f));
    EXPECT_EQ(out.size(), 27u);
    for (float v : out) EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_THROW(upsample.interpolate({1}), std::invalid_argument);
    EXPECT_THROW(WeightInterpolation::InterpolationCoefficients(0, 3), std::invalid_argument);
}

}  // namespace
}  // namespace velmarin
