#include "analysis/EpisodeSummary.h"

#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using namespace std::chrono;

EpisodeSummary sample() {
    EpisodeSummary summary;
    summary.episodeKey = "https://example.com/ep/1.mp3";
    summary.episodeTitle = "Pilot";
    summary.createdAt = sys_days{2026y / December / 16} + 19h + 9min + 24s;
    summary.provider = LLMProviderKind::openAI;
    summary.model = "gpt-5";
    summary.inputTokens = 12345;
    summary.outputTokens = 210;
    summary.transcriptChars = 40000;
    summary.text = "First paragraph.\n\nSecond one.";
    return summary;
}

void writeSummaryText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(EpisodeSummary, FileListsSortedKeysAndLeavesOutAMissingDate) {
    TemporaryFolder podcast("velmarin-summary-test-");
    const auto file = SummaryFiles::url("0123456789abcdef0123", PodcastFolder(podcast.path()));
    EXPECT_EQ(file, podcast.path() / "summaries" / "0123456789abcdef0123.json");

    SummaryFiles::save(sample(), file);  // creates the "summaries" folder
    const std::string written = readFile(file);
    EXPECT_EQ(written, "{\n"
                       "  \"createdAt\": \"2026-12-16T19:09:24Z\",\n"
                       "  \"episodeKey\": \"https://example.com/ep/1.mp3\",\n"
                       "  \"episodeTitle\": \"Pilot\",\n"
                       "  \"inputTokens\": 12345,\n"
                       "  \"model\": \"gpt-5\",\n"
                       "  \"outputTokens\": 210,\n"
                       "  \"provider\": \"openAI\",\n"
                       "  \"text\": \"First paragraph.\\n\\nSecond one.\",\n"
                       "  \"transcriptChars\": 40000,\n"
                       "  \"transcriptTruncated\": false,\n"
                       "  \"version\": 1\n"
                       "}\n");
    EXPECT_EQ(SummaryFiles::load("0123456789abcdef0123", PodcastFolder(podcast.path())), sample());

    auto dated = sample();
    dated.publishedAt = sys_days{2026y / March / 1} + 6h;
    dated.transcriptTruncated = true;
    SummaryFiles::save(dated, file);
    EXPECT_NE(readFile(file).find("\"publishedAt\": \"2026-03-01T06:00:00Z\""), std::string::npos);
    EXPECT_EQ(SummaryFiles::load("0123456789abcdef0123", PodcastFolder(podcast.path())), dated);
}

struct DamagedCase {
    const char* name;
    const char* key;    // replaced (or removed when value is null)
    const char* value;  // JSON text, or nullptr to drop the key
};

class SummaryFilesLoadDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(SummaryFilesLoadDamaged, ReadsAsNoSummary) {
    TemporaryFolder podcast("velmarin-summary-test-");
    auto json = sample().toJson();
    if (GetParam().value) {
        json[GetParam().key] = nlohmann::json::parse(GetParam().value);
    } else {
        json.erase(GetParam().key);
    }
    writeSummaryText(SummaryFiles::url("stem", PodcastFolder(podcast.path())), json.dump());
    EXPECT_FALSE(SummaryFiles::load("stem", PodcastFolder(podcast.path())).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SummaryFilesLoadDamaged,
    ::testing::Values(
        DamagedCase{"noTruncatedFlag", "transcriptTruncated", nullptr}, DamagedCase{"noText", "text", nullptr},
        DamagedCase{"noVersion", "version", nullptr}, DamagedCase{"unknownProvider", "provider", "\"Anthropic\""},
        DamagedCase{"fractionalCreatedAt", "createdAt", "\"2026-12-16T19:09:24.5Z\""},
        DamagedCase{"offsetCreatedAt", "createdAt", "\"2026-12-16T20:09:24+01:00\""},
        DamagedCase{"badPublishedAt", "publishedAt", "\"yesterday\""},
        DamagedCase{"tokensAsText", "inputTokens", "\"12\""}, DamagedCase{"tokensAsFraction", "outputTokens", "1.5"},
        DamagedCase{"flagAsNumber", "transcriptTruncated", "0"}, DamagedCase{"nullTitle", "episodeTitle", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SummaryFiles, LenientWhereTheFormatAllowsIt) {
    TemporaryFolder podcast("velmarin-summary-test-");
    auto json = sample().toJson();
    json["publishedAt"] = nullptr;
    json["futureKey"] = {1, 2};
    json["version"] = 7;       // read without a test
    json["inputTokens"] = -5;  // summary files are read without range checks
    writeSummaryText(SummaryFiles::url("stem", PodcastFolder(podcast.path())), json.dump());
    const auto loaded = SummaryFiles::load("stem", PodcastFolder(podcast.path()));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->publishedAt.has_value());
    EXPECT_EQ(loaded->version, 7);
    EXPECT_EQ(loaded->inputTokens, -5);
}

TEST(SummaryFiles, MissingOrGarbledFilesAndRemoval) {
    TemporaryFolder podcast("velmarin-summary-test-");
    EXPECT_FALSE(SummaryFiles::load("none", PodcastFolder(podcast.path())).has_value());
    writeSummaryText(SummaryFiles::url("garbled", PodcastFolder(podcast.path())), "{not json");
    EXPECT_FALSE(SummaryFiles::load("garbled", PodcastFolder(podcast.path())).has_value());
    writeSummaryText(SummaryFiles::url("array", PodcastFolder(podcast.path())), "[]");
    EXPECT_FALSE(SummaryFiles::load("array", PodcastFolder(podcast.path())).has_value());

    EXPECT_NO_THROW(SummaryFiles::remove("none", PodcastFolder(podcast.path())));
    SummaryFiles::save(sample(), SummaryFiles::url("kept", PodcastFolder(podcast.path())));
    SummaryFiles::remove("kept", PodcastFolder(podcast.path()));
    EXPECT_FALSE(std::filesystem::exists(SummaryFiles::url("kept", PodcastFolder(podcast.path()))));
}

TEST(SummaryFiles, SaveFailsWhenTheFolderCannotBeMade) {
    TemporaryFolder podcast("velmarin-summary-test-");
    writeSummaryText(podcast.path() / "summaries", "a file where the folder should be");
    EXPECT_THROW(SummaryFiles::save(sample(), SummaryFiles::url("stem", PodcastFolder(podcast.path()))),
                 std::filesystem::filesystem_error);
}

std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " w" : "w");
    return text;
}

TEST(EpisodeSummary, WordCountAndSpokenSeconds) {
    struct Row {
        const char* name;
        std::string text;
        std::int64_t words;
        std::int64_t seconds;
    };
    const Row rows[] = {
        {"empty", "", 0, 0},
        {"onlySpace", " \n\t ", 0, 0},
        {"threeWordsTwoParagraphs", "One   two.\n\nThree.", 3, 0},
        {"otherWhitespace",
         "a\tb\xC2\xA0"
         "c\r\nd",
         4, 0},
        {"oneMinute", words(150), 150, 60},
        {"justOver", words(151), 151, 60},
        {"roundsDown", words(163), 163, 65},  // 65.2 s
        {"roundsUp", words(169), 169, 70},    // 67.6 s
        {"seventy", words(170), 170, 70},
        {"ninety", words(225), 225, 90},
    };
    for (const auto& row : rows) {
        EpisodeSummary summary;
        summary.text = row.text;
        EXPECT_EQ(summary.wordCount(), row.words) << row.name;
        EXPECT_EQ(summary.spokenSeconds(), row.seconds) << row.name;
    }
}

}  // namespace
}  // namespace velmarin
