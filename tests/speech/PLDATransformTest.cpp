/*
 * Runs PLDATransform against a randomly generated model and loadPLDAPsi against parameter files
 * written on the spot, so neither needs an installed model. The transform tests share one loaded
 * model and watch it through the prediction observer, which reports the batch size of each
 * prediction and thereby shows batching, refusal and stopping. The score test needs no model,
 * since it compares plain vectors. The psi tests build a JSON document around base64 data, write
 * it to a folder of their own and check the decoded values or the exact error.
 */
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/OfflineDiarizerModels.h"
#include "speech/engine/PLDATransform.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelNames.h"
#include "speech/runtime/Model.h"
#include "speech/tools/RandomModelFolder.h"

#include "support/Base64.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Holds the model for the whole suite in static members. The tests build their own PLDATransform
// from it, so observers and warm-up state don't carry over from one test to the next.
class PLDATransformTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, not once per test. The folder
    // has to be filled before loadModel reads the file from it.
    static void SetUpTestSuite() {
        folder = new TemporaryFolder("velmarin-plda-test-");
        RandomModelFolder::write(folder->path(), RandomModelFolder::Size::tiny);
        model = loadModel(folder->path() / ModelNames::OfflineDiarizer::pldaRhoFile);
    }
    static void TearDownTestSuite() {
        // The suite's reference to the model is dropped before the folder it was loaded from is
        // deleted. Because the members are static, no destructor of the fixture would do either.
        model.reset();
        delete folder;
    }

    // Values come from one sine running on across row ends, so the input is the same in each run
    // and rows differ from one another. With the default width, row 1 starts at sin(0.1 * 256) =
    // sin(25.6).
    static std::vector<std::vector<float>> rows(std::size_t count, std::size_t width = 256) {
        std::vector<std::vector<float>> out(count, std::vector<float>(width));
        for (std::size_t r = 0; r < count; ++r)
            for (std::size_t i = 0; i < width; ++i)
                out[r][i] = static_cast<float>(std::sin(0.1 * static_cast<double>(r * width + i)));
        return out;
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline TemporaryFolder* folder = nullptr;
    static inline std::shared_ptr<const Model> model;
};

TEST_F(PLDATransformTest, SeventyRowsGoInBatchesOf32And6AfterOneWarmUp) {
    PLDATransform transform(model, {1.0, 2.0});
    std::vector<std::int64_t> predictions;
    transform.setPredictionObserver([&](std::int64_t n) { predictions.push_back(n); });
    const auto input = rows(70);
    const auto rho = transform.transform(input);
    // 70 rows split as 32 + 32 + 6, and the leading 1 is the warm-up. This has to be checked
    // before the lone rows below, whose predictions are appended to the same vector.
    EXPECT_EQ(predictions, (std::vector<std::int64_t>{1, 32, 32, 6}));
    ASSERT_EQ(rho.size(), 70u);
    // Each row is projected on its own, so a lone row gives what it gave inside its batch.
    for (std::size_t r : {0u, 31u, 32u, 69u}) {
        const auto alone = transform.transform(input[r]);
        ASSERT_EQ(alone.size(), 128u);
        // The tolerance is 1e-5 absolute for values up to magnitude 1 and relative above that,
        // since a batch and a lone row may round differently.
        for (std::size_t i = 0; i < 128; ++i)
            EXPECT_NEAR(alone[i], rho[r][i], 1e-5 * std::max(1.0, std::abs(rho[r][i]))) << r;
    }
    EXPECT_EQ(transform.phiParameters(), (std::vector<double>{1.0, 2.0}));
}

TEST_F(PLDATransformTest, RowsOfTheWrongLengthAreRefusedBeforeAnyPrediction) {
    PLDATransform transform(model, {});
    std::vector<std::int64_t> predictions;
    transform.setPredictionObserver([&](std::int64_t n) { predictions.push_back(n); });
    auto input = rows(5);
    // Row 2 now has 255 values while its neighbours keep 256, so a check of the first row alone
    // would miss it.
    input[2].pop_back();
    try {
        transform.transform(input);
        ADD_FAILURE() << "a short row was projected";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::invalidConfiguration);
        // The overload for many rows says "embeddings" and the one for a single row, tested below,
        // says "embedding".
        EXPECT_EQ(error.message(), "Expected 256-dim embeddings, got 255");
    }
    try {
        transform.transform(std::vector<float>(257));
        ADD_FAILURE() << "a long row was projected";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_EQ(error.message(), "Expected 256-dim embedding, got 257");
    }
    EXPECT_TRUE(transform.transform(std::vector<std::vector<float>>{}).empty());
    // Covers the three calls above: neither the refused rows nor the empty input may even cause
    // the warm-up.
    EXPECT_TRUE(predictions.empty());
    // One row more than the batch size of 32. It stands after the check of the predictions, which
    // therefore says nothing about this call.
    EXPECT_THROW(transform.transformBatch(rows(33), 0, 33), OfflineDiarizationError);
}

TEST_F(PLDATransformTest, AStopBeforeABatchEndsTheCall) {
    PLDATransform transform(model, {});
    std::stop_source stop;
    int predictions = 0;
    // The first report is the warm-up and the second the first batch of 32. The stop requested
    // there must keep the remaining 38 rows from being predicted, so the count stays at 2.
    transform.setPredictionObserver([&](std::int64_t) {
        if (++predictions == 2) stop.request_stop();
    });
    EXPECT_THROW(transform.transform(rows(70), stop.get_token()), CancellationError);
    EXPECT_EQ(predictions, 2);
}

TEST(PLDAScoreTest, CosineOfRhoVectors) {
    std::vector<double> a(128, 0.5), zero(128, 0.0), opposite(128, -0.5);
    EXPECT_DOUBLE_EQ(PLDATransform::score(a, a), 1.0);
    EXPECT_DOUBLE_EQ(PLDATransform::score(a, opposite), -1.0);
    // A zero vector has no direction, and dividing by its length would give NaN. The score is
    // defined as 0 instead.
    EXPECT_EQ(PLDATransform::score(a, zero), 0.0);
    // Equal vectors would have a cosine of 1, but a length other than 128 scores 0, even when both
    // sides agree on it.
    EXPECT_EQ(PLDATransform::score(std::vector<double>(127, 1.0), std::vector<double>(127, 1.0)), 0.0);
    EXPECT_EQ(PLDATransform::score(a, std::vector<double>(129, 1.0)), 0.0);
}

class PsiTest : public ::testing::Test {
protected:
    // Copies the floats in the byte order of the host, which matches the little-endian format
    // under test on a little-endian machine.
    static std::string floatBytes(std::initializer_list<float> values) {
        std::string bytes(values.size() * 4, '\0');
        std::memcpy(bytes.data(), std::data(values), bytes.size());
        return bytes;
    }
    void writeParameters(const fs::path& path, const nlohmann::json& value) { writeJsonFileAtomically(path, value); }
    // Takes JSON rather than a string so that a case can pass a number as the data. The shape
    // stays at 2 whatever the data holds, and the tests with 1 or 20 values show that the count
    // follows the bytes.
    static nlohmann::json withData(const nlohmann::json& data) {
        return {{"tensors", {{"psi", {{"data_base64", data}, {"shape", {2}}}}}}};
    }
    // Not static, so each test starts with an empty folder and can't find a file left by another.
    TemporaryFolder temporary{"velmarin-psi-test-"};
};

TEST_F(PsiTest, ReadsLittleEndianFloatsAndPrefersTheModelsFolderItself) {
    writeParameters(temporary.path() / "speaker-diarization" / "plda-parameters.json",
                    withData(base64Encoded(floatBytes({1.5f, 2.0f}))));
    EXPECT_EQ(OfflineDiarizerModels::loadPLDAPsi(temporary.path()), (std::vector<double>{1.5, 2.0}));
    // Both files exist from here on. Getting the single value 3.0 shows that the file directly in
    // the folder wins over the one in the subfolder.
    writeParameters(temporary.path() / "plda-parameters.json", withData(base64Encoded(floatBytes({3.0f}))));
    EXPECT_EQ(OfflineDiarizerModels::loadPLDAPsi(temporary.path()), (std::vector<double>{3.0}));
}

TEST_F(PsiTest, EncodingsAndTheirFailures) {
    std::string wrapped = base64Encoded(
        floatBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    // The step is 77 because each inserted newline shifts the rest by one. Here 20 floats are 80
    // bytes and 108 base64 characters, so one break goes in at 76 and the next position, 153, is
    // past the end.
    for (std::size_t at = 76; at < wrapped.size(); at += 77) wrapped.insert(at, "\n");
    const struct {
        const char* name;
        nlohmann::json document;
        // No value means that loading must fail with the message beside it. Bytes that don't fill
        // a float are dropped: six bytes give one value, three give none and so count as an empty
        // tensor.
        std::optional<std::size_t> values;
        std::string message;
    } cases[] = {
        {"line breaks every 76 characters", withData(wrapped), 20, ""},
        {"six bytes give one value", withData(base64Encoded(std::string(6, '\x01'))), 1, ""},
        {"three bytes", withData(base64Encoded(std::string(3, '\x01'))), std::nullopt, "PLDA psi tensor is empty"},
        {"data as a number", withData(12), std::nullopt, "Failed to decode PLDA psi parameters"},
        {"no psi", {{"tensors", nlohmann::json::object()}}, std::nullopt, "Failed to decode PLDA psi parameters"},
        {"tensors as a list",
         {{"tensors", nlohmann::json::array()}},
         std::nullopt,
         "Failed to decode PLDA psi parameters"},
        {"top level list", nlohmann::json::array(), std::nullopt, "Failed to decode PLDA psi parameters"},
    };
    for (const auto& c : cases) {
        writeParameters(temporary.path() / "plda-parameters.json", c.document);
        try {
            const auto psi = OfflineDiarizerModels::loadPLDAPsi(temporary.path());
            ASSERT_TRUE(c.values.has_value()) << c.name;
            EXPECT_EQ(psi.size(), *c.values) << c.name;
        } catch (const OfflineDiarizationError& error) {
            EXPECT_FALSE(c.values.has_value()) << c.name << ": " << error.what();
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed) << c.name;
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
    }
}

TEST_F(PsiTest, ANonFiniteValueIsADamagedInstallNamingTheFile) {
    const fs::path folder = temporary.path() / "speaker-diarization";
    // The bad value follows a good one, so checking the first value alone would not be enough.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        writeParameters(folder / "plda-parameters.json", withData(base64Encoded(floatBytes({1.5f, bad}))));
        try {
            OfflineDiarizerModels::loadPLDAPsi(temporary.path());
            ADD_FAILURE() << "a value of " << bad << " was taken";
        } catch (const ModelFileError& error) {
            EXPECT_EQ(error.kind(), ModelFileError::Kind::damagedInstall);
            // The path is the subfolder in which the file was found, not the folder passed in. The
            // file name appears in the reason.
            EXPECT_EQ(error.path(), folder);
            EXPECT_EQ(error.reason(), "plda-parameters.json: tensor psi holds a value that is not a finite number");
        }
    }
}

TEST_F(PsiTest, AMissingFileNamesTheFolderAndBrokenJsonPassesThrough) {
    const fs::path empty = temporary.path() / "empty";
    fs::create_directories(empty);
    try {
        OfflineDiarizerModels::loadPLDAPsi(empty);
        ADD_FAILURE() << "no file, no error";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_EQ(error.message(), "PLDA parameters file not found in " + empty.string());
    }
    // Written as raw text because the JSON helper takes a parsed value and can't produce broken
    // syntax. The parser's own exception must come out, unlike valid JSON of the wrong structure,
    // which becomes an OfflineDiarizationError.
    writeFileAtomically(empty / "plda-parameters.json", "{not json");
    EXPECT_THROW(OfflineDiarizerModels::loadPLDAPsi(empty), nlohmann::json::parse_error);
}

}  // namespace
}  // namespace velmarin
