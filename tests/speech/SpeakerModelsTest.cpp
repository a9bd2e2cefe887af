/*
 * Checks how a model folder is judged: whether it counts as installed, what is wrong with it,
 * which directory holds the bundle, how large it is and how it is removed. Tests build the folder
 * below a fresh temporary directory, change one thing and ask again. Some use small files that are
 * right in name only, which is enough for finding the bundle and adding up sizes. A positive
 * isInstalled is expected only over generated models that really open, with a revision marker
 * beside them.
 */
#include "speech/models/SpeakerModels.h"

#include "speech/runtime/GgufFile.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/ByteCountFormatter.h"
#include "support/Sha256.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Parent directories come first because an ofstream does not create them and would fail silently.
// The stream is a temporary, so the file is flushed and closed when the statement ends and its
// size is right for the next reader.
void touch(const fs::path& path, std::size_t bytes = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// The five names, each a small file that is no model.
void writeBundle(const fs::path& folder, bool withParameters = true) {
    // Four files of 10 bytes and one of 5 make 45 bytes; the size test counts on these numbers.
    for (const char* name : {"Segmentation.gguf", "FBank.gguf", "Embedding.gguf", "PldaRho.gguf"})
        touch(folder / name, 10);
    if (withParameters) touch(folder / "plda-parameters.json", 5);
}

// The five files as the engine loads them.
void writeModels(const fs::path& folder) { RandomModelFolder::write(folder, RandomModelFolder::Size::tiny); }

// Takes a snapshot that can be compared with a later one: each relative path maps to a content
// hash, or to the word "folder" for anything that is not a regular file. Added, removed, renamed
// and edited entries all show up, a changed timestamp does not. The folder must exist, or the
// iterator throws.
std::map<std::string, std::string> folderEntries(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? sha256FileHex(entry.path())
                                                                                       : std::string("folder");
    return entries;
}

// Writes the text unchanged and replaces an earlier marker. The folder must exist already, since a
// stream that fails to open reports nothing here.
void mark(const fs::path& folder, const std::string& text) {
    std::ofstream(folder / ".sonquill-revision", std::ios::binary) << text;
}

// GoogleTest makes a new fixture object for each test, so no files carry over. The folder member
// is only a path until a test writes there, and it must stay declared after the temporary
// directory it is built from.
class SpeakerModelsTest : public ::testing::Test {
protected:
    TemporaryFolder temporary{"velmarin-speaker-models-"};
    fs::path folder = temporary.path() / "speaker-diarization";
};

TEST_F(SpeakerModelsTest, InstalledOnlyWithAllFiveFiles) {
    writeModels(folder);
    // The copy is kept outside the folder so that the very same file can be put back below. The
    // two halves of the test then differ in that one file alone.
    fs::copy_file(folder / "plda-parameters.json", temporary.path() / "parameters");
    fs::remove(folder / "plda-parameters.json");
    // With the marker in place from the start, the missing file is the only reason left for the
    // first refusal.
    mark(folder, "main\n");
    EXPECT_FALSE(SpeakerModels::isInstalled(folder));
    EXPECT_EQ(SpeakerModels::problem(folder), "plda-parameters.json is missing");
    fs::copy_file(temporary.path() / "parameters", folder / "plda-parameters.json");
    EXPECT_TRUE(SpeakerModels::isInstalled(folder));
    EXPECT_EQ(SpeakerModels::problem(folder), std::nullopt);
    EXPECT_EQ(SpeakerModels::bundleDirectory(folder), folder);
}

// Installed means files that open as the models their names call for: the
// header and the size its tensors need are read, not the weights. A folder
// that fails says what is wrong, and nothing in it is touched.
TEST_F(SpeakerModelsTest, ADamagedFileIsNotInstalledAndSaysWhatIsWrong) {
    const auto resize = [](const fs::path& file, std::uintmax_t bytes) { fs::resize_file(file, bytes); };
    // The cases take this figure before they cut the file. Padding after the last tensor is at
    // most 31 bytes, so taking 36 off the file size removes at least 5 bytes of tensor data. A cut
    // measured from this figure needs no such margin.
    const auto tensorsEnd = [](const fs::path& file) { return GgufFile::readHeader(file).requiredBytes; };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::string problem;  // the whole text, or its start when it ends in "("
    } cases[] = {
        {"a file cut inside its header", [&](const fs::path& f) { resize(f / "Segmentation.gguf", 40); },
         "Segmentation.gguf is cut short"},
        {"an empty file", [&](const fs::path& f) { resize(f / "Embedding.gguf", 0); }, "Embedding.gguf is empty"},
        {"a folder in a file's place",
         [](const fs::path& f) {
             // The file has to go first: a directory cannot be created under a name that a file
             // still holds.
             fs::remove(f / "FBank.gguf");
             fs::create_directory(f / "FBank.gguf");
         },
         "FBank.gguf is a folder, not a file"},
        {"a model file of another kind",
         [](const fs::path& f) {
             // Without overwrite_existing the copy would throw, as the target is there. The copied
             // file is sound in itself, so the refusal has to come from which model it holds.
             fs::copy_file(f / "FBank.gguf", f / "PldaRho.gguf", fs::copy_options::overwrite_existing);
         },
         "PldaRho.gguf holds the audio-features model, not the speaker-comparison model"},
        {"a file that is no model file",
         [](const fs::path& f) { std::ofstream(f / "Segmentation.gguf", std::ios::binary) << "PK\x03\x04 zip"; },
         "Segmentation.gguf is not a model file"},
        // The writer pads every tensor to 32 bytes: 36 fewer cut into the last one.
        {"a file cut inside its last tensor",
         [&](const fs::path& f) { resize(f / "Embedding.gguf", fs::file_size(f / "Embedding.gguf") - 36); },
         "Embedding.gguf is cut short ("},
        {"a file cut short after its header",
         [&](const fs::path& f) { resize(f / "Embedding.gguf", tensorsEnd(f / "Embedding.gguf") - 8); },
         "Embedding.gguf is cut short ("},
        {"the PLDA parameters cut short",
         [&](const fs::path& f) { resize(f / "plda-parameters.json", fs::file_size(f / "plda-parameters.json") / 2); },
         "plda-parameters.json is damaged"},
        {"two files damaged",
         [&](const fs::path& f) {
             // Both faults are expected in one text, joined by "; ", so reporting must not stop at
             // the first one.
             resize(f / "Embedding.gguf", 0);
             fs::remove(f / "FBank.gguf");
         },
         "Embedding.gguf is empty; FBank.gguf is missing"},
        {"the marker gone", [](const fs::path& f) { fs::remove(f / ".sonquill-revision"); },
         "they are not marked as installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilding the folder for each case keeps one case's damage out of the next.
        fs::remove_all(folder);
        writeModels(folder);
        RandomModelFolder::markInstalled(folder);
        // Shows that the folder was good before the damage, so the refusal below can only come
        // from what the case did.
        ASSERT_TRUE(SpeakerModels::isInstalled(folder));
        c.damage(folder);
        // Taken after the damage, since the claim is that looking changes nothing, not that the
        // case did not.
        const auto before = folderEntries(folder);
        EXPECT_FALSE(SpeakerModels::isInstalled(folder));
        const auto problem = SpeakerModels::problem(folder).value_or("(none)");
        // rfind with position 0 matches only at the start. It serves the messages that go on with
        // sizes, which depend on the generated files.
        if (c.problem.ends_with("("))
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
        else
            EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(folderEntries(folder), before) << "looking changes nothing";
    }
    // A file cut after its header tells how much of it is there.
    fs::remove_all(folder);
    writeModels(folder);
    RandomModelFolder::markInstalled(folder);
    const auto whole = tensorsEnd(folder / "Embedding.gguf");
    resize(folder / "Embedding.gguf", whole / 2);
    EXPECT_EQ(SpeakerModels::problem(folder), "Embedding.gguf is cut short (" +
                                                  formatByteCount(static_cast<std::int64_t>(whole / 2)) + " of " +
                                                  formatByteCount(static_cast<std::int64_t>(whole)) + ")");
    // A few bytes short round to the same size: the bytes tell them apart.
    resize(folder / "Embedding.gguf", whole - 4);
    // The next expectation means something only while both counts format alike. If the tiny model
    // grows or shrinks until they differ, the test stops here instead of failing for an unclear
    // reason.
    ASSERT_EQ(formatByteCount(static_cast<std::int64_t>(whole - 4)), formatByteCount(static_cast<std::int64_t>(whole)));
    EXPECT_EQ(SpeakerModels::problem(folder),
              "Embedding.gguf is cut short (" + std::to_string(whole - 4) + " of " + std::to_string(whole) + " bytes)");

    // Nothing there is nothing wrong.
    fs::remove_all(folder);
    // No problem is therefore not the same as installed: a missing folder has no problem to report
    // and still is not installed.
    EXPECT_EQ(SpeakerModels::problem(folder), std::nullopt);
}

// Installed means what the engine loads without a download, nothing less.
TEST_F(SpeakerModelsTest, InstalledOnlyWhereTheEngineLoadsWithoutInstalling) {
    const struct {
        const char* name;
        const char* bundleBelow;  // "": the folder itself
        // nullopt writes no marker at all, while "" writes an empty one. Both are refused, but
        // they are different states on disk.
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
        // The first character of "" is the terminating zero, so that row uses the folder itself.
        // Joining an empty part would add a trailing separator, and the path would no longer
        // compare equal to the folder.
        const fs::path bundle = *c.bundleBelow ? folder / c.bundleBelow : folder;
        writeModels(bundle);
        if (c.marker) mark(bundle, *c.marker);
        EXPECT_EQ(SpeakerModels::isInstalled(folder), c.installed);
        EXPECT_EQ(SpeakerModels::bundleDirectory(folder), bundle) << "the files stand there all the same";
    }
}

// The bundle in "b" is written before the one in "a", so picking by order of creation would not
// pass. The plain file sorts ahead of both and must be skipped.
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
    // The sum is 152: the five bundle files, a partial download in a nested folder, and the
    // marker, whose name starts with a dot.
    EXPECT_EQ(SpeakerModels::sizeOnDisk(folder), 4 * 10 + 5 + 100 + 7);
}

TEST_F(SpeakerModelsTest, AMissingFolderIsNotInstalledAndRemovesQuietly) {
    EXPECT_FALSE(SpeakerModels::isInstalled(folder));
    EXPECT_EQ(SpeakerModels::sizeOnDisk(folder), 0);
    EXPECT_NO_THROW(SpeakerModels::remove(folder));
    writeBundle(folder);
    // This bundle has no marker and no real models, so removal does not depend on the folder
    // counting as installed. The folder itself goes too, not just its contents.
    SpeakerModels::remove(folder);
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace velmarin
