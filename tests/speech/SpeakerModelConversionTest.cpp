// Checkpoints in the public repository's layout (random weights, saved by
// torch and numpy from the networks' public definitions) converted into the
// engine's model files, and each model matched against the outputs the
// public definitions give (fixtures/make_public_speaker_fixtures.py).
#include "speech/engine/OfflineDiarizerManager.h"
#include "speech/engine/OfflineDiarizerModels.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelNames.h"
#include "speech/models/ModelRegistry.h"
#include "speech/models/Repo.h"
#include "speech/runtime/GgufFile.h"
#include "speech/runtime/Model.h"
#include "speech/runtime/NpzArchive.h"
#include "speech/runtime/SpeakerModelConverter.h"
#include "speech/runtime/TorchCheckpoint.h"

#include "SpeechLogCapture.h"
#include "kit/ExternalTool.h"
#include "support/CancellationError.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <set>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
namespace names = ModelNames::OfflineDiarizer;

// The root is compiled in as VELMARIN_TEST_SOURCE_DIR, so the fixtures are found whatever
// directory the test binary is started from.
const fs::path fixtures = fs::path(VELMARIN_TEST_SOURCE_DIR) / "speech" / "fixtures" / "public-speaker-models";
// The same segmentation weights and PLDA transform in the forms the hub's files take.
const fs::path hubForms = fs::path(VELMARIN_TEST_SOURCE_DIR) / "speech" / "fixtures" / "public-speaker-models-hub";

// The fixture script's test signal: two tones and a repeating ramp, rounded to float32.
std::vector<float> testAudio(int window, std::int64_t samples) {
    // Everything is computed in double and narrowed once at the end, so the rounding happens in
    // one place. Changing a constant or the order of the arithmetic here would put the signal out
    // of step with the stored outputs.
    std::vector<float> out(static_cast<std::size_t>(samples));
    for (std::int64_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / 16000.0;
        // `window` shifts the phase of the first tone and the start of the ramp, so windows of one
        // batch differ and a mix-up between them shows. The ramp term for n = 1, window 0 is 7919
        // % 1000 = 919, then 919 / 500 − 1 = 0.838, scaled to 0.0838. The three amplitudes add up
        // to 0.9, so the signal stays inside ±1.
        out[static_cast<std::size_t>(n)] = static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * 440.0 * t + window) +
            0.3 * std::sin(2 * std::numbers::pi * 1234.5 * t) +
            0.1 * (static_cast<double>((n * 7919 + window * 104729) % 1000) / 500.0 - 1.0));
    }
    return out;
}

// |actual − expected| ≤ 1e-4 × max(1, |expected|) for every value.
void expectClose(const std::vector<float>& actual, const std::vector<double>& expected, const char* what) {
    // The assertion leaves this function only; the calling test runs on, so code after a call
    // can't rely on the sizes being equal. It also guards the loop, which indexes both vectors by
    // the size of the first.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    std::size_t bad = 0;
    double worst = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The tolerance is relative for large values and absolute for small ones: an expected 200
        // may be off by 0.02, an expected 0.01 by 0.0001. Dividing by the bare expected value
        // would blow up near zero.
        const double error = std::abs(actual[i] - expected[i]) / std::max(1.0, std::abs(expected[i]));
        worst = std::max(worst, error);
        // The negated comparison counts a NaN as bad, which `error > 1e-4` would not. std::max
        // leaves `worst` as it was when the error is NaN, so a failure that reports a tiny worst
        // error points to NaNs.
        bad += !(error <= 1e-4);
    }
    EXPECT_EQ(bad, 0u) << what << ": worst relative error " << worst;
}

std::string bytesOf(const fs::path& file) {
    // Binary mode keeps the bytes as they are on every platform. A file that can't be opened gives
    // an empty string, not an error.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Renames keys of the checkpoint's pickle, each to a name of the same length, one after the other.
void renameInPickle(zip_t* archive, const std::vector<std::pair<std::string, std::string>>& renames) {
    zip_int64_t index = -1;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const std::string entry = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        // "/data.pkl" is nine characters long, so the size test asks for a folder name in front of
        // it, as torch archives have. The folder's name itself is left open, and the last match
        // would win.
        if (entry.size() > 9 && entry.ends_with("/data.pkl")) index = i;
    }
    ASSERT_GE(index, 0);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat), 0);
    // The entry is read whole, at its uncompressed size, and edited in memory; libzip has no way
    // to change part of an entry in place.
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    ASSERT_EQ(zip_fread(file, bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    for (const auto& [from, to] : renames) {
        // A pickle stores each string with its length in front. A name of another length would
        // leave that prefix wrong and make the stream unreadable, so the test would then fail for
        // a different reason than the one it is after.
        ASSERT_EQ(from.size(), to.size());
        // Just the first occurrence is replaced, and each rename sees the result of those before
        // it, so the order of the list matters.
        const auto at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bytes.replace(at, from.size(), to);
    }
    // libzip reads the buffer when the archive is closed, long after this function has returned,
    // so the local string can't serve as the source. The copy comes from malloc because the last
    // argument of zip_source_buffer, 1, has libzip release it with free().
    void* copy = std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
    ASSERT_EQ(zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0), 0);
}

// Puts `bytes` in place of the archive's entry `name`.
void replaceEntry(zip_t* archive, const std::string& name, const std::string& bytes) {
    // An entry that isn't there is a failure, not an addition: a wrong storage number would
    // otherwise leave the checkpoint's real data untouched.
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    ASSERT_GE(index, 0) << name;
    void* copy = std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
    ASSERT_EQ(zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0), 0);
}

// Sets the value `fromEnd` values before the end of the archive's entry
// `name` (tensor data, and an array's data, end their entries).
template <typename T>
void setValue(zip_t* archive, const std::string& name, std::size_t fromEnd, T value) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, name.c_str(), 0, &stat), 0) << name;
    // This must come before the offset is computed: with an entry that is too short, the unsigned
    // subtraction below would wrap round to a huge offset.
    ASSERT_LE((fromEnd + 1) * sizeof value, stat.size);
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
    ASSERT_EQ(zip_fread(file, bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    // Counting from the end avoids parsing the header an .npy entry starts with. The width comes
    // from T, so the argument's type must be that of the stored data: float for the torch
    // storages, double for the float64 arrays. With a float and `fromEnd` 1000 the write starts
    // 4004 bytes before the end; with a double and 0 it covers the last eight bytes.
    std::memcpy(bytes.data() + bytes.size() - (fromEnd + 1) * sizeof value, &value, sizeof value);
    replaceEntry(archive, name, bytes);
}

// A torch storage entry is the bare values without a header, so these bytes can stand in for a
// whole entry: 40 floats make 160 bytes.
std::string floatBytes(std::size_t count, float value) {
    std::string bytes(count * sizeof value, '\0');
    for (std::size_t i = 0; i < count; ++i) std::memcpy(bytes.data() + i * sizeof value, &value, sizeof value);
    return bytes;
}

// The conversion runs once for the suite and its results are shared through two static pointers.
// The tests only read that folder; those that need altered sources or another destination make
// temporary folders of their own, which keeps them independent of the order they run in.
class SpeakerModelConversionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The suite's objects are made here and deleted in TearDownTestSuite, so their lifetime is
        // tied to the suite and not to the order in which statics are destroyed at exit.
        expected = new NpzArchive(NpzArchive::read(fixtures / "expected.npz"));
        folder = new TemporaryFolder("velmarin-converted-");
        convertSpeakerModels(fixtures, folder->path());
    }
    static void TearDownTestSuite() {
        delete folder;
        delete expected;
        folder = nullptr;
        expected = nullptr;
    }

    // The reference points into the shared archive and is valid until the suite is torn down.
    // Looking up with at() makes a misspelt name an exception and not an empty array that would
    // compare equal to nothing.
    static const NpyArray& want(const std::string& name) { return expected->arrays().at(name); }
    static std::shared_ptr<const Model> load(std::string_view name) { return loadModel(folder->path() / name); }

    // The windows are laid one after the other, which is the row order of a {windows, 1, 160000}
    // tensor. One window is 160000 samples, ten seconds at 16 kHz.
    static Tensor audioBatch(int windows) {
        std::vector<float> all;
        for (int k = 0; k < windows; ++k) {
            const auto one = testAudio(k, 160000);
            all.insert(all.end(), one.begin(), one.end());
        }
        return Tensor::fromFloats({windows, 1, 160000}, all);
    }

    // A copy of the fixtures whose file `name` is changed by `edit`.
    static TemporaryFolder editedCopy(const std::string& name, const std::function<void(zip_t*)>& edit) {
        // The edit is made on a copy, so the checked-in fixtures stay as they are. An .npz is a
        // zip archive just like a torch checkpoint, which is why one helper serves both.
        TemporaryFolder copy("velmarin-edited-sources-");
        fs::copy(fixtures, copy.path(), fs::copy_options::recursive);
        int code = 0;
        zip_t* archive = zip_open((copy.path() / name).c_str(), 0, &code);
        // EXPECT is used and not ASSERT, as gtest's ASSERT macros return without a value and so
        // don't compile in a function that returns a folder.
        EXPECT_NE(archive, nullptr) << name;
        edit(archive);
        // The changes reach the disk only here; until the close they are pending in memory. A
        // successful close frees the archive, and the message that reads it is evaluated only when
        // the close has failed and the handle is still valid.
        EXPECT_EQ(zip_close(archive), 0) << zip_strerror(archive);
        return copy;
    }

    static inline NpzArchive* expected = nullptr;
    static inline TemporaryFolder* folder = nullptr;
};

TEST_F(SpeakerModelConversionTest, TheFolderHoldsTheFiveFilesAndNothingElse) {
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(folder->path())) written.insert(entry.path().filename().string());
    // Comparing whole sets catches a file too many as well as one missing.
    EXPECT_EQ(written, names::requiredModels());
    const auto psi = OfflineDiarizerModels::loadPLDAPsi(folder->path());
    const auto& phi = want("phi").values;
    // This stops the test before the loop below could index past the shorter of the two.
    ASSERT_EQ(psi.size(), phi.size());
    for (std::size_t i = 0; i < psi.size(); ++i) EXPECT_NEAR(psi[i], phi[i], 1e-4 * std::max(1.0, phi[i])) << i;
}

TEST_F(SpeakerModelConversionTest, SincFiltersAndTheWaveformNormFoldIntoTheFirstStage) {
    const auto file = GgufFile::read(folder->path() / names::segmentationFile);
    // The shape follows from the checkpoint's parameters: 40 low edges give 80 filters, two for
    // each band, and the half window of 125 gives 2 × 125 + 1 = 251 taps. Scaling the waveform by
    // g and shifting it by s before a filter h is the same as filtering with g·h and adding s
    // times the sum of h, which is why a norm can end up in the weight and bias of one stage.
    const auto& weight = file.weights("frontend.0.weight", {80, 1, 251});
    const auto& bias = file.weights("frontend.0.bias", {80});
    expectClose(weight, want("stage0_weight").values, "filters");
    // The shift's share is the taps' sum, near zero for band-pass filters: absolute error.
    ASSERT_EQ(bias.size(), want("stage0_bias").values.size());
    // expectClose would accept an error of 1e-4 here, larger than values this near zero, and so
    // would prove nothing.
    for (std::size_t i = 0; i < bias.size(); ++i) EXPECT_NEAR(bias[i], want("stage0_bias").values[i], 1e-7) << i;
}

TEST_F(SpeakerModelConversionTest, TheHubsOwnFormsConvertToTheSameFiles) {
    // A training checkpoint (trainer state, hyper-parameters and callbacks
    // holding tensors), the LSTM's weights at offsets of one storage on
    // "cuda:0", enums pickled as before Python 3.11, mean2 and lda in float32,
    // and the embedding beside a margin loss's weights (loss_func.W).
    TemporaryFolder sources("velmarin-hub-forms-");
    // The hub's forms are laid over a full copy of the fixtures, so the one source not in the
    // list, the PLDA archive, is the same in both conversions.
    fs::copy(fixtures, sources.path(), fs::copy_options::recursive);
    for (const char* name :
         {SpeakerModelSources::segmentation, SpeakerModelSources::embedding, SpeakerModelSources::transform}) {
        // Were a hub file identical to its fixture, equal results would say nothing about reading
        // the other form, so the test first makes sure that they differ.
        ASSERT_NE(bytesOf(hubForms / name), bytesOf(fixtures / name)) << name;
        fs::copy_file(hubForms / name, sources.path() / name, fs::copy_options::overwrite_existing);
    }
    TemporaryFolder converted("velmarin-hub-converted-");
    convertSpeakerModels(sources.path(), converted.path());
    // The comparison is wrapped in EXPECT_TRUE so that a mismatch prints the file's name and not
    // two binary files.
    for (const auto& name : names::requiredModels())
        EXPECT_TRUE(bytesOf(converted.path() / name) == bytesOf(folder->path() / name)) << name << " differs";
}

TEST_F(SpeakerModelConversionTest, SegmentationMatchesThePublicNetwork) {
    const auto out = load(names::segmentationFile)
                         ->predict(ZeroCopyDiarizerFeatureProvider({{"audio", audioBatch(2)}}))
                         .at("segments");
    // The shape is checked on its own because expectClose sees flat values and only their number;
    // exchanged axes would pass its size check.
    EXPECT_EQ(out.shape(), want("segmentation").shape);
    expectClose(out.toFloats(), want("segmentation").values, "segmentation");
}

TEST_F(SpeakerModelConversionTest, FilterBankMatchesTheKaldiCompatibleOne) {
    const auto out = load(names::fbankFile)
                         ->predict(ZeroCopyDiarizerFeatureProvider({{"audio", audioBatch(1)}}))
                         .at("fbank_features");
    auto shape = want("fbank").shape;
    // The reference was stored for one window without a batch axis, while the model puts one in
    // front, so a leading 1 is added to the expected shape.
    shape.insert(shape.begin(), 1);
    EXPECT_EQ(out.shape(), shape);
    expectClose(out.toFloats(), want("fbank").values, "fbank");
}

TEST_F(SpeakerModelConversionTest, EmbeddingMatchesThePublicNetworkForEveryWeightsRow) {
    // Rows: two runs of speech, soft weights, a single pooled frame, nobody.
    const auto& fbank = want("fbank");
    const auto& weights = want("embedding_weights");
    // The features come from the reference and not from the converted filter bank, so an error
    // there can't show up here. There is one set of features for several rows of weights, so the
    // model has to share it between the rows.
    const Tensor features = Tensor::fromFloats({1, fbank.shape[0], fbank.shape[1]},
                                               std::vector<float>(fbank.values.begin(), fbank.values.end()));
    const Tensor weightRows = Tensor::fromFloats(weights.shape,
                                                 std::vector<float>(weights.values.begin(), weights.values.end()));
    const auto out = load(names::embeddingFile)
                         ->predict(
                             ZeroCopyDiarizerFeatureProvider({{"fbank_features", features}, {"weights", weightRows}}))
                         .at("embedding");
    EXPECT_EQ(out.shape(), want("embedding").shape);
    expectClose(out.toFloats(), want("embedding").values, "embedding");
}

TEST_F(SpeakerModelConversionTest, PldaFeaturesMatchUpToEachTransformRowsSign) {
    const auto& input = want("plda_input");
    const auto out = load(names::pldaRhoFile)
                         ->predict(ZeroCopyDiarizerFeatureProvider(
                             {{"embeddings", Tensor::fromFloats(input.shape, std::vector<float>(input.values.begin(),
                                                                                                input.values.end()))}}))
                         .at("rho");
    const auto& reference = want("plda_features");
    ASSERT_EQ(out.shape(), reference.shape);
    const auto actual = out.toFloats();
    // Values are stored row by row: output k of input row r is at r × columns + k.
    const auto rows = reference.shape[0], columns = reference.shape[1];
    std::vector<float> aligned(actual.size());
    // A decomposition leaves the sign of each direction open, so a whole output column may come
    // out negated. The sign of the dot product over all rows decides: (1, −2) against (−1, 2)
    // gives −5, so the column is flipped. There is one sign for each column; choosing one for each
    // value would hide real errors.
    for (std::int64_t k = 0; k < columns; ++k) {
        double dot = 0;
        for (std::int64_t r = 0; r < rows; ++r)
            dot += actual[static_cast<std::size_t>(r * columns + k)] *
                   reference.values[static_cast<std::size_t>(r * columns + k)];
        for (std::int64_t r = 0; r < rows; ++r)
            aligned[static_cast<std::size_t>(r * columns + k)] = (dot < 0 ? -1.0f : 1.0f) *
                                                                 actual[static_cast<std::size_t>(r * columns + k)];
    }
    expectClose(aligned, reference.values, "plda");
}

TEST_F(SpeakerModelConversionTest, AConvertedFolderLoadsThroughTheStoreAndDiarizes) {
    // The capture has to exist before prepareModels is called, or the message checked below would
    // be missed.
    testing::SpeechLogCapture log;
    TemporaryFolder models("velmarin-converted-store-");
    const fs::path repoFolder = models.path() / Repo::diarizer.folderName();
    convertSpeakerModels(fixtures, repoFolder);
    // The marker goes in after the conversion, since an ofstream doesn't create the folder it
    // writes to. The stream is a temporary, closed at the end of the statement, so the line is on
    // disk before the models are prepared.
    std::ofstream(repoFolder / ModelCache::revisionMarkerName)
        << ModelRegistry::mapRevision(Repo::diarizer.remotePath(), Repo::diarizer.revision()) << "\n";

    OfflineDiarizerManager manager(OfflineDiarizerConfig{});
    manager.prepareModels(models.path());
    EXPECT_TRUE(log.contains(LogLevel::info, "Found speaker-diarization locally, no download needed"));
    // Twelve seconds of the test signal: two windows.
    auto audio = testAudio(0, 12 * 16000);
    const auto result = manager.process(std::move(audio));
    // An empty result would pass the loop below without a single check.
    ASSERT_FALSE(result.segments.empty());
    for (const auto& segment : result.segments) {
        EXPECT_GE(segment.startTimeSeconds, 0.0f);
        EXPECT_LE(segment.startTimeSeconds, segment.endTimeSeconds);
        EXPECT_LE(segment.endTimeSeconds, 12.0f + 10.0f) << "at most one window past the end";
        EXPECT_EQ(segment.embedding.size(), 256u);
    }
}

TEST_F(SpeakerModelConversionTest, SourcesThatDoNotFitAreRefusedNamingFileKeyAndShape) {
    // Each case builds its own sources when its turn comes, and `message` lists fragments that
    // must all appear in the error. Checking fragments ties the test to the file, key and shape
    // named, not to the full wording.
    const struct {
        const char* name;
        std::function<TemporaryFolder()> make;
        std::vector<std::string> message;
    } cases[] = {
        {"a file missing",
         [] {
             TemporaryFolder copy("velmarin-edited-sources-");
             fs::copy(fixtures, copy.path(), fs::copy_options::recursive);
             fs::remove(copy.path() / "plda" / "plda.npz");
             return copy;
         },
         {"plda/plda.npz", "missing"}},
        {"a file that is no checkpoint",
         [] {
             TemporaryFolder copy("velmarin-edited-sources-");
             fs::copy(fixtures, copy.path(), fs::copy_options::recursive);
             // The file exists under the right name but is no zip archive, so the refusal must
             // come from reading it and not from a check that it is there.
             std::ofstream(copy.path() / "embedding" / "pytorch_model.bin", std::ios::trunc) << "<html>gated</html>";
             return copy;
         },
         {"embedding/pytorch_model.bin"}},
        {"a key renamed",
         [] {
             return editedCopy("segmentation/pytorch_model.bin", [](zip_t* archive) {
                 renameInPickle(archive, {{"classifier.bias", "classifier.biaz"}});
             });
         },
         {"segmentation/pytorch_model.bin", "missing key classifier.bias"}},
        {"two keys swapped",
         [] {
             return editedCopy("segmentation/pytorch_model.bin", [](zip_t* archive) {
                 // The swap goes through a third name. Renaming linear.0 straight to linear.1
                 // would leave two equal names, and the next rename takes the first it finds,
                 // perhaps the one just written. Both keys are still present afterwards, so only
                 // the shape can give the swap away.
                 renameInPickle(archive, {{"linear.0.weight", "linear.X.weight"},
                                          {"linear.1.weight", "linear.0.weight"},
                                          {"linear.X.weight", "linear.1.weight"}});
             });
         },
         {"segmentation/pytorch_model.bin", "key linear.0.weight has shape (32, 32), expected (32, 64)"}},
        // low_hz_ is the third tensor saved, in storage 2.
        {"a sinc filter whose edges meet",
         [] {
             return editedCopy("segmentation/pytorch_model.bin", [](zip_t* archive) {
                 // All 40 low edges get the same value, so every filter is affected, and the error
                 // names the first one, 0.
                 replaceEntry(archive, "pytorch_model/data/2", floatBytes(40, 7950.0f));
             });
         },
         {"segmentation/pytorch_model.bin", "filter 0 has no band"}},
        {"a sinc filter's edge not a number",
         [] {
             return editedCopy("segmentation/pytorch_model.bin", [](zip_t* archive) {
                 // The expected message is the one about the key's value, not the one about a
                 // missing band, so the NaN has to be found before the filters are built from it.
                 replaceEntry(archive, "pytorch_model/data/2", floatBytes(40, std::nanf("")));
             });
         },
         {"segmentation/pytorch_model.bin", "key sincnet.conv1d.0.filterbank.low_hz_ holds a value that is not a "
                                            "finite number"}},
        // seg_1.weight is storage 216; one NaN there makes every embedding NaN.
        {"one weight of the embedding not a number",
         [] {
             return editedCopy("embedding/pytorch_model.bin", [](zip_t* archive) {
                 setValue(archive, "pytorch_model/data/216", 1000, std::nanf(""));
             });
         },
         {"embedding/pytorch_model.bin", "key resnet.seg_1.weight holds a value that is not a finite number"}},
        {"one PLDA value infinite",
         [] {
             return editedCopy("plda/plda.npz", [](zip_t* archive) {
                 // The value is a double, matching the stored float64. Infinity is told apart from
                 // 1e300 in the cases below: that one is finite as a double and only goes out of
                 // range when narrowed to a float, whose largest value is about 3.4e38.
                 setValue(archive, "mu.npy", 0, std::numeric_limits<double>::infinity());
             });
         },
         {"plda/plda.npz", "key mu holds a value that is not a finite number"}},
        // The files written hold float32: what would be infinite there is
        // refused naming the source keys, whether read (the PLDA arrays are
        // float64) or computed from them (folded, added, decomposed).
        {"a float64 PLDA value beyond a float",
         [] { return editedCopy("plda/plda.npz", [](zip_t* archive) { setValue(archive, "mu.npy", 0, 1e300); }); },
         {"plda/plda.npz", "key mu holds a value out of range"}},
        {"a float64 psi beyond a float",
         [] { return editedCopy("plda/plda.npz", [](zip_t* archive) { setValue(archive, "psi.npy", 0, 1e300); }); },
         {"plda/plda.npz", "key psi holds a value out of range"}},
        // resnet.bn1.weight is storage 1, its running_var storage 4.
        {"a batch norm that folds past a float",
         [] {
             return editedCopy("embedding/pytorch_model.bin", [](zip_t* archive) {
                 // Both edits hit the last channel, and each value alone is a finite float. A
                 // batch norm divides its weight by the square root of the variance plus a small
                 // epsilon; with variance 0 and torch's default of 1e-5 that multiplies 3e38 by
                 // about 316, giving about 9.5e40, which no float can hold.
                 setValue(archive, "pytorch_model/data/1", 0, 3e38f);
                 setValue(archive, "pytorch_model/data/4", 0, 0.0f);
             });
         },
         {"embedding/pytorch_model.bin",
          "key resnet.bn1.weight over resnet.bn1.running_var folds to a value out of range"}},
        // lstm.bias_ih_l0 and lstm.bias_hh_l0 are storages 18 and 19.
        {"two LSTM biases that add up past a float",
         [] {
             return editedCopy("segmentation/pytorch_model.bin", [](zip_t* archive) {
                 // Each bias fits in a float, but the sum, 6e38, doesn't. The two edits must use
                 // the same position, since the biases are added element by element.
                 setValue(archive, "pytorch_model/data/18", 0, 3e38f);
                 setValue(archive, "pytorch_model/data/19", 0, 3e38f);
             });
         },
         {"segmentation/pytorch_model.bin", "keys lstm.bias_ih_l0 and lstm.bias_hh_l0 add up to a value out of range"}},
        // Only a training loss's own keys are left aside.
        {"a key beside the loss's",
         [] {
             // editedCopy starts from the plain fixtures, whose embedding has no loss weights to
             // rename, so this case lays the hub's form over its copy first and edits that.
             TemporaryFolder copy("velmarin-edited-sources-");
             fs::copy(fixtures, copy.path(), fs::copy_options::recursive);
             const fs::path file = copy.path() / SpeakerModelSources::embedding;
             fs::copy_file(hubForms / SpeakerModelSources::embedding, file, fs::copy_options::overwrite_existing);
             int code = 0;
             zip_t* archive = zip_open(file.c_str(), 0, &code);
             EXPECT_NE(archive, nullptr);
             // The dot becomes an "s", which keeps the length. A filter that looked for
             // "loss_func" without the dot would skip this key silently; it has to be reported.
             renameInPickle(archive, {{"loss_func.W", "loss_funcsW"}});
             EXPECT_EQ(zip_close(archive), 0) << zip_strerror(archive);
             return copy;
         },
         {"embedding/pytorch_model.bin", "unexpected key loss_funcsW of shape (256, 12)"}},
        {"an array too many",
         [] {
             return editedCopy("plda/xvec_transform.npz", [](zip_t* archive) {
                 const zip_int64_t index = zip_name_locate(archive, "mean2.npy", 0);
                 // The extra entry is a copy of mean2, a well-formed array of finite values, so
                 // its name is the only thing left to refuse. The length −1 takes the entry to its
                 // end.
                 zip_source_t* source = zip_source_zip(archive, archive, static_cast<zip_uint64_t>(index), 0, 0, -1);
                 ASSERT_GE(zip_file_add(archive, "extra.npy", source, 0), 0);
             });
         },
         {"plda/xvec_transform.npz", "unexpected key extra of shape (128,)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder made for the case is held for the whole turn, as the conversion reads from
        // it.
        const TemporaryFolder sources = c.make();
        TemporaryFolder destination("velmarin-refused-");
        try {
            convertSpeakerModels(sources.path(), destination.path() / "out");
            // Reaching this line means that bad sources were accepted. An exception of another
            // type isn't caught here and fails the test as well.
            ADD_FAILURE() << "converted";
        } catch (const ModelConversionError& error) {
            for (const auto& part : c.message)
                EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
        }
        // The destination "out" was never created by the test, so its absence shows that the
        // refusal came before any output, not that a partial result was cleared by hand.
        EXPECT_FALSE(fs::exists(destination.path() / "out")) << "nothing written";
    }
}

TEST_F(SpeakerModelConversionTest, AStopBeforeWritingWritesNothing) {
    TemporaryFolder destination("velmarin-stopped-");
    std::stop_source stop;
    // The stop is requested before the call, so the outcome doesn't depend on timing.
    stop.request_stop();
    EXPECT_THROW(convertSpeakerModels(fixtures, destination.path() / "out", stop.get_token()), CancellationError);
    EXPECT_FALSE(fs::exists(destination.path() / "out"));
}

// The public files themselves, when a folder of them is supplied (hub layout).
class RealSpeakerWeightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* folder = std::getenv("VELMARIN_SPEAKER_WEIGHTS");
        // An empty variable counts as unset. Skipping in SetUp keeps the test body from running,
        // so the tests can use `sources` without checking it.
        if (!folder || !*folder)
            GTEST_SKIP() << "set VELMARIN_SPEAKER_WEIGHTS to a folder holding segmentation/, embedding/ and plda/";
        sources = folder;
    }

    using Shapes = std::map<std::string, std::vector<std::int64_t>>;

    static Shapes shapesOf(const TorchCheckpoint& checkpoint) {
        Shapes shapes;
        // A scalar has an empty shape, which is what the expected tables give for
        // num_batches_tracked.
        for (const auto& [name, tensor] : checkpoint.tensors()) shapes[name] = tensor.shape;
        return shapes;
    }
    static Shapes shapesOf(const NpzArchive& archive) {
        Shapes shapes;
        for (const auto& [name, array] : archive.arrays()) shapes[name] = array.shape;
        return shapes;
    }

    fs::path sources;
};

TEST_F(RealSpeakerWeightsTest, EveryKeyAndShapeIsThatOfThePublicNetworks) {
    Shapes segmentation = {
        {"sincnet.wav_norm1d.weight", {1}},
        {"sincnet.wav_norm1d.bias", {1}},
        {"sincnet.conv1d.0.filterbank.low_hz_", {40, 1}},
        {"sincnet.conv1d.0.filterbank.band_hz_", {40, 1}},
        {"sincnet.conv1d.0.filterbank.window_", {125}},
        {"sincnet.conv1d.0.filterbank.n_", {1, 125}},
        {"sincnet.conv1d.1.weight", {60, 80, 5}},
        {"sincnet.conv1d.1.bias", {60}},
        {"sincnet.conv1d.2.weight", {60, 60, 5}},
        {"sincnet.conv1d.2.bias", {60}},
        {"sincnet.norm1d.0.weight", {80}},
        {"sincnet.norm1d.0.bias", {80}},
        {"sincnet.norm1d.1.weight", {60}},
        {"sincnet.norm1d.1.bias", {60}},
        {"sincnet.norm1d.2.weight", {60}},
        {"sincnet.norm1d.2.bias", {60}},
        {"linear.0.weight", {128, 256}},
        {"linear.0.bias", {128}},
        {"linear.1.weight", {128, 128}},
        {"linear.1.bias", {128}},
        {"classifier.weight", {7, 128}},
        {"classifier.bias", {7}},
    };
    for (int k = 0; k < 4; ++k)
        for (const std::string suffix : {"", "_reverse"}) {
            const std::string layer = std::to_string(k) + suffix;
            // A PyTorch LSTM stacks its four gates in one matrix, hence 4 × 128 = 512 rows. The
            // first layer reads the 60 channels of the last convolution; later ones read both
            // directions of the layer before, 2 × 128 = 256.
            segmentation["lstm.weight_ih_l" + layer] = {512, k == 0 ? 60 : 256};
            segmentation["lstm.weight_hh_l" + layer] = {512, 128};
            segmentation["lstm.bias_ih_l" + layer] = {512};
            segmentation["lstm.bias_hh_l" + layer] = {512};
        }
    // The count checks the table itself: 22 keys listed above plus 4 layers × 2 directions × 4
    // tensors = 54. A name repeated by mistake would merge in the map and show up here, apart from
    // any difference in the file.
    EXPECT_EQ(segmentation.size(), 54u);
    EXPECT_EQ(shapesOf(TorchCheckpoint::read(sources / SpeakerModelSources::segmentation)), segmentation);

    Shapes embedding = {
        {"resnet.conv1.weight", {32, 1, 3, 3}}, {"resnet.seg_1.weight", {256, 5120}}, {"resnet.seg_1.bias", {256}}};
    const auto batchNorm = [&](const std::string& prefix, std::int64_t channels) {
        for (const char* part : {"weight", "bias", "running_mean", "running_var"})
            embedding[prefix + part] = {channels};
        embedding[prefix + "num_batches_tracked"] = {};
    };
    batchNorm("resnet.bn1.", 32);
    std::int64_t in = 32;
    const int blocks[] = {3, 4, 6, 3};
    for (int layer = 0; layer < 4; ++layer) {
        // The channels double with each layer: 32, 64, 128, 256.
        const std::int64_t c = std::int64_t{32} << layer;
        for (int b = 0; b < blocks[layer]; ++b) {
            const std::string prefix = "resnet.layer" + std::to_string(layer + 1) + "." + std::to_string(b) + ".";
            embedding[prefix + "conv1.weight"] = {c, in, 3, 3};
            embedding[prefix + "conv2.weight"] = {c, c, 3, 3};
            batchNorm(prefix + "bn1.", c);
            batchNorm(prefix + "bn2.", c);
            // A shortcut is needed only where a block changes the number of channels, which is in
            // the first block of layers 2 to 4. The first layer takes in 32 channels and gives out
            // 32.
            if (b == 0 && layer > 0) {
                embedding[prefix + "shortcut.0.weight"] = {c, c / 2, 1, 1};
                batchNorm(prefix + "shortcut.1.", c);
            }
            in = c;
        }
    }
    // The sum is 3 single keys, 5 for the first batch norm, 16 blocks × 12 keys = 192 and 3
    // shortcuts × 6 = 18, together 218.
    EXPECT_EQ(embedding.size(), 218u);
    EXPECT_EQ(shapesOf(TorchCheckpoint::read(sources / SpeakerModelSources::embedding)), embedding);

    EXPECT_EQ(shapesOf(NpzArchive::read(sources / SpeakerModelSources::transform)),
              (Shapes{{"mean1", {256}}, {"mean2", {128}}, {"lda", {256, 128}}}));
    EXPECT_EQ(shapesOf(NpzArchive::read(sources / SpeakerModelSources::plda)),
              (Shapes{{"mu", {128}}, {"tr", {128, 128}}, {"psi", {128}}}));
}

// 16 kHz mono samples of a sound file, through sox.
std::vector<float> samplesOf(const fs::path& file, const fs::path& scratch) {
    // The scratch file has a fixed name and each call overwrites it, so calls that share a folder
    // must not run at the same time.
    const fs::path raw = scratch / "samples.raw";
    testkit::runTool({"sox", file.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                      raw.string()});
    const std::string bytes = bytesOf(raw);
    std::vector<float> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t value = 0;
        // Copying the two bytes avoids reading a 16-bit value through a char pointer, which
        // alignment and aliasing rules don't allow. Dividing by 32768 maps −32768 to −1.0 and
        // 32767 to just under 1.0.
        std::memcpy(&value, bytes.data() + 2 * i, 2);
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

TEST_F(RealSpeakerWeightsTest, TwoGeneratedVoicesAreTwoSpeakers) {
    TemporaryFolder work("velmarin-real-speakers-");
    const fs::path repoFolder = work.path() / "models" / Repo::diarizer.folderName();
    convertSpeakerModels(sources, repoFolder);
    std::ofstream(repoFolder / ModelCache::revisionMarkerName)
        << ModelRegistry::mapRevision(Repo::diarizer.remotePath(), Repo::diarizer.revision()) << "\n";

    const auto first = work.path() / "first.wav", second = work.path() / "second.wav";
    const auto joined = work.path() / "joined.wav";
    testkit::runTool({"espeak-ng", "-v", "en-us+m3", "-w", first.string(),
                      "Welcome back to the night shift. Tonight we talk about lighthouses and the people who kept "
                      "them burning through the long winter storms. It was lonely work, and it was hard work."});
    testkit::runTool({"espeak-ng", "-v", "en-gb+f4", "-p", "70", "-w", second.string(),
                      "Thank you for having me. My grandfather kept the light on the northern island for thirty "
                      "years, and he wrote down every ship that passed, in a book that I still keep at home."});
    testkit::runTool({"sox", first.string(), second.string(), joined.string()});
    // The length of the first voice is measured after the same resampling as the joined file, so
    // it marks the point where the speaker changes on the result's time scale.
    const double firstSeconds = static_cast<double>(samplesOf(first, work.path()).size()) / 16000.0;
    auto samples = samplesOf(joined, work.path());
    // This has to be taken before `samples` is moved into process() below.
    const double seconds = static_cast<double>(samples.size()) / 16000.0;

    OfflineDiarizerManager manager(OfflineDiarizerConfig{});
    manager.prepareModels(work.path() / "models");
    const auto result = manager.process(std::move(samples));
    std::set<std::string> speakers;
    std::map<std::string, double> firstPart, secondPart;
    for (const auto& s : result.segments) {
        speakers.insert(s.speakerId);
        // A segment may run past the end of the audio, so its end is cut back before any time is
        // counted.
        const double start = s.startTimeSeconds, end = std::min<double>(s.endTimeSeconds, seconds);
        // Each segment's time is split at the change of voice. With a first part of 10 seconds, a
        // segment from 8 to 13 adds 2 seconds to the first part and 3 to the second; one on a
        // single side adds 0 to the other. The += makes an entry for each speaker in both maps,
        // even when the share is 0.
        firstPart[s.speakerId] += std::max(0.0, std::min(end, firstSeconds) - start);
        secondPart[s.speakerId] += std::max(0.0, end - std::max(start, firstSeconds));
        EXPECT_LE(s.endTimeSeconds, seconds + 10.0) << "at most one window past the end";
    }
    // This must be an ASSERT: with no segments both maps would be empty, and mainSpeaker would
    // dereference the end iterator.
    ASSERT_EQ(speakers.size(), 2u);
    const auto mainSpeaker = [](const std::map<std::string, double>& part) {
        return std::max_element(part.begin(), part.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    };
    // Comparing who speaks longest in each part leaves room for small errors at the boundary,
    // while one speaker dominating both parts still fails.
    EXPECT_NE(mainSpeaker(firstPart), mainSpeaker(secondPart));
}

}  // namespace
}  // namespace velmarin
