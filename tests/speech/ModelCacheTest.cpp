/*
 * Checks how the model cache treats folders and files on disk: what counts as missing, when a
 * folder may be kept for a revision, and when a file is damaged or too short. Each test gets its
 * own fixture with a fresh temporary folder, in which the repository folder doesn't exist until
 * the test or the code under test makes it. The fixture also captures the log, because several of
 * these operations report what they did only there.
 */
#include "speech/models/ModelCache.h"

#include "SpeechLogCapture.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Only the size matters to the tests, not the content. The stream is a temporary, so the file is
// flushed and closed by the end of the statement and can be measured straight away.
void writeBytes(const fs::path& path, std::size_t count) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

class ModelCacheTest : public ::testing::Test {
protected:
    TemporaryFolder temporary{"velmarin-cache-test-"};
    // Built from the temporary folder, which must therefore be declared first. This is only a
    // path; nothing is created yet.
    fs::path repo = temporary.path() / "models" / "speaker-diarization";
    testing::SpeechLogCapture log;
};

TEST_F(ModelCacheTest, MissingNamesAreSortedAndFoldersCountAsPresent) {
    fs::create_directories(repo / "Embedding.mlmodelc");
    writeBytes(repo / "plda-parameters.json", 3);
    EXPECT_TRUE(ModelCache::missingModels(repo, {}).empty());
    // Given with Segmentation first and returned in alphabetical order. The empty folder
    // Embedding.mlmodelc counts as present: its contents aren't looked at.
    EXPECT_EQ(ModelCache::missingModels(
                  repo, {"Segmentation.mlmodelc", "Embedding.mlmodelc", "FBank.mlmodelc", "plda-parameters.json"}),
              (std::vector<std::string>{"FBank.mlmodelc", "Segmentation.mlmodelc"}));
}

TEST_F(ModelCacheTest, PreparationKeepsAFolderOfTheSameRevisionAndEmptiesAnyOther) {
    const fs::path marker = repo / ".sonquill-revision";
    const fs::path kept = repo / "kept.bin";
    // "main" goes with a folder that has no marker, while any other revision needs a marker with
    // the same text, blanks at the ends aside. A kept folder keeps its marker untouched, even with
    // the blanks. An emptied one gets the new revision and a line end, or no marker for "main". A
    // marker that isn't UTF-8 never matches, even if its bytes equal the revision.
    const struct {
        const char* name;
        std::optional<std::string> markerText;
        std::string revision;
        bool keeps;
        std::optional<std::string> markerAfter;
    } cases[] = {
        {"main without marker", std::nullopt, "main", true, std::nullopt},
        {"same pinned revision", "abc\n", "abc", true, "abc\n"},
        {"blanks around the revision", "  abc \n", "abc", true, "  abc \n"},
        {"another revision", "old\n", "abc", false, "abc\n"},
        {"pinned without marker", std::nullopt, "abc", false, "abc\n"},
        {"main over a pinned one", "abc\n", "main", false, std::nullopt},
        {"marker not UTF-8", "\xFF\xFE", "\xFF\xFE", false, "\xFF\xFE\n"},
    };
    for (const auto& c : cases) {
        // Each row starts from a new folder, so no marker is left over from the row before.
        fs::remove_all(repo);
        writeBytes(kept, 4);
        if (c.markerText) writeFileAtomically(marker, *c.markerText);
        ModelCache::prepareForDownload(repo, c.revision);
        EXPECT_TRUE(fs::is_directory(repo)) << c.name;
        EXPECT_EQ(fs::exists(kept), c.keeps) << c.name;
        // Comparing optionals keeps an absent marker apart from an empty one.
        EXPECT_EQ(fs::exists(marker) ? std::optional(readFile(marker)) : std::nullopt, c.markerAfter) << c.name;
    }
    // Takes away the parent as well, so the preparation has to create the whole path.
    fs::remove_all(temporary.path() / "models");
    ModelCache::prepareForDownload(repo, "abc");
    EXPECT_EQ(readFile(marker), "abc\n");
}

TEST_F(ModelCacheTest, RobustCreationReplacesAFileInTheWay) {
    // Makes b a file, although the path wanted below needs it to be a folder.
    writeBytes(temporary.path() / "a" / "b", 2);
    ::testing::internal::CaptureStderr();
    ModelCache::createDirectoryRobustly(temporary.path() / "a" / "b" / "c" / "d");
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(temporary.path() / "a" / "b" / "c" / "d"));
    // The warning names the file that was in the way, not the folder asked for.
    EXPECT_EQ(log.messages(LogLevel::warning), std::vector<std::string>{"Removing file blocking directory creation: " +
                                                                        (temporary.path() / "a" / "b").string()});

    ModelCache::createDirectoryRobustly(temporary.path() / "a");
    // Still the one record from before: a folder that already exists is left alone without a
    // message.
    EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(ModelCacheTest, AModelFileMustBeAFileWithTheModelHeader) {
    fs::create_directories(repo / "Folder.gguf");
    writeFileAtomically(repo / "Good.gguf", "GGUF and the rest");
    writeFileAtomically(repo / "Page.gguf", "<html>not found</html>");
    writeFileAtomically(repo / "Short.gguf", "GG");
    EXPECT_NO_THROW(ModelCache::validateModelFileLayout(repo / "Good.gguf", "Good"));
    // Short.gguf has fewer than the four bytes of the header and must be reported like a wrong
    // header, not as a read error.
    const struct {
        const char* file;
        ModelFileError::Kind kind;
        std::string text;
    } cases[] = {
        {"Missing.gguf", ModelFileError::Kind::noSuchFile, "Model file not found: M"},
        {"Folder.gguf", ModelFileError::Kind::corruptFile, "Model path is not a file: M"},
        {"Page.gguf", ModelFileError::Kind::corruptFile, "Missing GGUF header in model: M"},
        {"Short.gguf", ModelFileError::Kind::corruptFile, "Missing GGUF header in model: M"},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        try {
            // The name passed in appears in the message, while the error's path is that of the
            // file.
            ModelCache::validateModelFileLayout(repo / c.file, "M");
            ADD_FAILURE() << c.file;
        } catch (const ModelFileError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.file;
            EXPECT_EQ(error.what(), c.text) << c.file;
            EXPECT_EQ(error.path(), repo / c.file) << c.file;
        }
    }
    ::testing::internal::GetCapturedStderr();
    // Only the two files without the header are logged as errors; the missing file and the folder
    // just throw.
    EXPECT_EQ(log.messages(LogLevel::error),
              (std::vector<std::string>{"Missing GGUF header in M", "Missing GGUF header in M"}));
}

TEST_F(ModelCacheTest, PurgeDeletesQuietlyWhenThereIsNothing) {
    ModelCache::purgeCorruptedCache(repo);
    // A folder that isn't there gives no record at all, so the success message below appears only
    // after a real deletion.
    EXPECT_TRUE(log.records().empty());
    writeBytes(repo / "x" / "y.bin", 1);
    ModelCache::purgeCorruptedCache(repo);
    EXPECT_FALSE(fs::exists(repo));
    EXPECT_EQ(log.messages(LogLevel::info),
              std::vector<std::string>{"Successfully deleted corrupted cache at " + repo.string()});
}

TEST_F(ModelCacheTest, UndersizedFilesAgainstPublishedSizes) {
    writeBytes(repo / "a.bin", 10);
    writeBytes(repo / "inner" / "b.bin", 4);
    writeBytes(repo / "big.bin", 9);
    writeBytes(repo / "v1" / "c.bin", 1);
    // Sizes of 0 and -1 say nothing to check against, so zero.bin and unknown.bin aren't reported
    // although they don't exist. big.bin is larger than published, which is accepted too.
    const std::vector<RemoteFile> published{
        {"a.bin", 10},   {"sub/inner/b.bin", 5}, {"big.bin", 3},  {"gone.bin", 7},
        {"zero.bin", 0}, {"unknown.bin", -1},    {"v1/c.bin", 2},
    };
    // The prefix "sub" is taken off where a path has it, so sub/inner/b.bin is looked up as
    // inner/b.bin and found with 4 of 5 bytes. Other paths are used as they are, a missing file
    // counts as 0 bytes, and the result is sorted by name.
    EXPECT_EQ(ModelCache::undersizedFiles(published, repo, "sub"),
              (std::vector<std::string>{"gone.bin (0/7 bytes)", "inner/b.bin (4/5 bytes)", "v1/c.bin (1/2 bytes)"}));
    // Without a prefix the file is looked for under sub/inner, where there is none, hence 0
    // instead of 4 bytes.
    EXPECT_EQ(
        ModelCache::undersizedFiles(published, repo, std::nullopt),
        (std::vector<std::string>{"gone.bin (0/7 bytes)", "sub/inner/b.bin (0/5 bytes)", "v1/c.bin (1/2 bytes)"}));
}

}  // namespace
}  // namespace velmarin
