#include "speech/models/SpeakerModels.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path, std::size_t bytes = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

void writeBundle(const fs::path& folder, bool withParameters = true) {
    for (const char* name : {"Segmentation.gguf", "FBank.gguf", "Embedding.gguf", "PldaRho.gguf"})
        touch(folder / name, 10);
    if (withParameters) touch(folder / "plda-parameters.json", 5);
}

void mark(const fs::path& folder, const std::string& text) {
    std::ofstream(folder / ".sonquill-revision", std::ios::binary) << text;
}

class SpeakerModelsTest : public ::testing::Test {
protected:
    TemporaryFolder temporary{"velmarin-speaker-models-"};
    fs::path folder = temporary.path() / "speaker-diarization";
};

TEST_F(SpeakerModelsTest, InstalledOnlyWithAllFiveNames) {
    writeBundle(folder, false);
    mark(folder, "main\n");
    EXPECT_FALSE(SpeakerModels::isInstalled(folder));
    fs::create_directories(folder / "plda-parameters.json");  // even an empty folder counts
    EXPECT_TRUE(SpeakerModels::isInstalled(folder));
    EXPECT_EQ(SpeakerModels::bundleDirectory(folder), folder);
}

// Installed means what the engine loads without a download, nothing less.
TEST_F(SpeakerModelsTest, InstalledOnlyWhereTheEngineLoadsWithoutInstalling) {
    const struct {
        const char* name;
        const char* bundleBelow;  // "": the folder itself
        std::optional<std::string> marker;
        bool installed;
    } cases[] = {
        {"marked", "", "main\n", true},
        {"marked with the commit and hashes", "", "main\ncommit 0123\nsha256 ff plda/plda.npz\n", true},
        {"no marker (copied by hand)", "", std::nullopt, false},
        {"marked for another revision", "", "df2625ac79a7ac6b65ad868fee6d80f320da4232\n", false},
        {"an empty marker", "", "", false},
        {"a marked bundle one level down", "a", "main\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        const fs::path bundle = *c.bundleBelow ? folder / c.bundleBelow : folder;
        writeBundle(bundle);
        if (c.marker) mark(bundle, *c.marker);
        EXPECT_EQ(SpeakerModels::isInstalled(folder), c.installed);
        EXPECT_EQ(SpeakerModels::bundleDirectory(folder), bundle) << "the files stand there all the same";
    }
}

TEST_F(SpeakerModelsTest, ABundleOneLevelDownCountsAndTheFirstByNameWins) {
    writeBundle(folder / "b");
    writeBundle(folder / "a");
    touch(folder / "0-plain-file");
    EXPECT_EQ(SpeakerModels::bundleDirectory(folder), folder / "a");
    fs::remove_all(folder / "a");
    EXPECT_EQ(SpeakerModels::bundleDirectory(folder), folder / "b");
    fs::remove_all(folder / "b");
    writeBundle(folder / "x" / "y");
    EXPECT_FALSE(SpeakerModels::isInstalled(folder));
}

TEST_F(SpeakerModelsTest, SizeCountsEveryRegularFileBelow) {
    writeBundle(folder);
    touch(folder / "speaker-diarization" / "Embedding.gguf.partial", 100);
    touch(folder / ".sonquill-revision", 7);
    EXPECT_EQ(SpeakerModels::sizeOnDisk(folder), 4 * 10 + 5 + 100 + 7);
}

TEST_F(SpeakerModelsTest, AMissingFolderIsNotInstalledAndRemovesQuietly) {
    EXPECT_FALSE(SpeakerModels::isInstalled(folder));
    EXPECT_EQ(SpeakerModels::sizeOnDisk(folder), 0);
    EXPECT_NO_THROW(SpeakerModels::remove(folder));
    writeBundle(folder);
    SpeakerModels::remove(folder);
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace velmarin
