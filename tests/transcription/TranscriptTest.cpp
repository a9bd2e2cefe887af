/*
 * Pins down the transcript record and its file format. Many tests start from sample(), a valid
 * transcript, and either save and load it through TranscriptFiles or alter it and check which
 * error comes back. Two tables drive the parameterised tests: one alters the JSON object and asks
 * whether fromJson() accepts it, the other alters the record's numbers and expects loading and
 * saving to agree on accepting or refusing it. The remaining tests cover joined text, character
 * counts and finding files by episode key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "feeds/ParsedFeed.h"
#include "store/PodcastFolder.h"
#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"
#include "transcription/Transcript.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {
namespace {

using namespace std::chrono_literals;

std::chrono::sys_seconds at(std::int64_t seconds) { return std::chrono::sys_seconds{std::chrono::seconds{seconds}}; }

// Lies within the bounds and has both optional fields set, so a test that alters it knows the
// cause of a failure. The version is left unset: a new record carries 2.
Transcript sample() {
    Transcript transcript;
    transcript.episodeKey = "https://example.com/ep/1";
    transcript.episodeTitle = "Fünf Freunde & <Co>";
    transcript.publishedAt = at(1738310400);  // 2025-01-31T08:00:00Z
    transcript.model = "ggml-base.en.bin";
    transcript.language = "de";
    transcript.duration = 3601.25;
    transcript.createdAt = at(1781637000);
    transcript.transcribeSeconds = 0.1 + 0.2;  // not a short decimal: must read back exactly
    transcript.segments = {{0, 2.5, "Hello"}, {2.5, 4, "world"}};
    transcript.words = {{"Hello", 0, 1.2, 0.875}, {"world", 2.5, 3.9, 1}};
    return transcript;
}

// Binary mode keeps the bytes as stored, which the unchanged-file comparison needs. A missing file
// gives an empty string.
std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes around TranscriptFiles::save(), so tests can place content it would refuse. The temporary
// stream closes at the end of the statement, so the text is written out before the next read.
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class TranscriptFilesTest : public ::testing::Test {
protected:
    // The members below build on one another in declaration order. The "My Podcast" folder isn't
    // created here, so a test starts without it on disk.
    TemporaryFolder folder{"velmarin-transcripts-test-"};
    std::filesystem::path root = folder.path() / "My Podcast";
    PodcastFolder podcast{root};
    std::filesystem::path file = TranscriptFiles::path("0123456789abcdef0123", podcast);
};

TEST_F(TranscriptFilesTest, SavedTranscriptReadsBackEqualWithSortedKeysAndWholeSecondDates) {
    Transcript original = sample();
    TranscriptFiles::save(original, file);  // the "transcripts" folder does not exist yet

    EXPECT_EQ(file, root / "transcripts" / "0123456789abcdef0123.json");
    EXPECT_EQ(TranscriptFiles::load(file), original);

    std::string text = readText(file);
    const char* topKeys[] = {"\"createdAt\"",         "\"duration\"", "\"episodeKey\"",  "\"episodeTitle\"",
                             "\"language\"",          "\"model\"",    "\"publishedAt\"", "\"segments\"",
                             "\"transcribeSeconds\"", "\"version\"",  "\"words\""};
    // The opening brace sits at position 0, so even the first key passes the strict comparison.
    std::size_t previous = 0;
    for (const char* key : topKeys) {
        std::size_t position = text.find(key);
        ASSERT_NE(position, std::string::npos) << key;
        EXPECT_GT(position, previous) << key << " out of order";
        previous = position;
    }
    EXPECT_NE(text.find("\"version\": 2"), std::string::npos);
    EXPECT_NE(text.find("\"publishedAt\": \"2025-01-31T08:00:00Z\""), std::string::npos);
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty-printed";
    // Object keys sorted inside segments and words too.
    EXPECT_LT(text.find("\"confidence\""), text.find("\"end\": 1.2"));
    // The first "end": 2.5 and "start": 0 belong to the first segment. The search text for the
    // start fits whether zero is printed as 0 or 0.0.
    EXPECT_LT(text.find("\"end\": 2.5"), text.find("\"start\": 0"));
}

TEST_F(TranscriptFilesTest, AbsentDateAndLanguageAreLeftOutAndNoWordsIsAnEmptyList) {
    Transcript transcript = sample();
    transcript.publishedAt.reset();
    transcript.language.reset();
    transcript.words.clear();
    TranscriptFiles::save(transcript, file);

    auto stored = nlohmann::json::parse(readText(file));
    // Absent values drop the key instead of writing null, though the reader accepts null too; an
    // empty word list stays in the file as [].
    EXPECT_FALSE(stored.contains("publishedAt"));
    EXPECT_FALSE(stored.contains("language"));
    EXPECT_EQ(stored.at("words"), nlohmann::json::array());
    Transcript loaded = TranscriptFiles::load(file);
    EXPECT_EQ(loaded, transcript);
    EXPECT_FALSE(loaded.hasWords());
}

// A file as an older writer left it: no version, no words, null language.
TEST_F(TranscriptFilesTest, OlderFileReadsWithDefaultsAndKeepsItsVersionWhenSaved) {
    writeText(file, R"({
      "episodeKey": "k", "episodeTitle": "T", "model": "m", "language": null,
      "duration": 10, "createdAt": "2024-05-01T10:00:00Z", "transcribeSeconds": 1,
      "segments": [{"start": 0, "end": 1, "text": "hi", "speaker": "ignored"}],
      "extra": {"nested": true}
    })");
    Transcript loaded = TranscriptFiles::load(file);
    // No version in the file means 1, not the 2 of a new record. The unknown "speaker" and "extra"
    // entries are passed over without an error.
    EXPECT_EQ(loaded.version, 1);
    EXPECT_FALSE(loaded.language.has_value());
    EXPECT_FALSE(loaded.publishedAt.has_value());
    EXPECT_TRUE(loaded.words.empty());
    EXPECT_EQ(loaded.createdAt, at(1714557600));

    TranscriptFiles::save(loaded, file);
    auto stored = nlohmann::json::parse(readText(file));
    // Saving writes the version that was read, so 1 isn't raised to 2, although the missing words
    // now appear as an empty list.
    EXPECT_EQ(stored.at("version"), 1);
    EXPECT_EQ(stored.at("words"), nlohmann::json::array());
}

// The change edits the JSON of a valid transcript in place; readable says whether fromJson() then
// accepts it.
struct ReadCase {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    bool readable;
};

// GoogleTest finds this by argument-dependent lookup and prints the row name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }

class TranscriptReadingRules : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TranscriptReadingRules, DecidesWhetherTheFileReads) {
    nlohmann::json object = sample().toJson();
    GetParam().change(object);
    if (GetParam().readable) {
        EXPECT_NO_THROW(Transcript::fromJson(object));
    } else {
        // Missing keys, wrong types and bad dates in the table surface as the same error type, not
        // as the JSON library's own exceptions.
        EXPECT_THROW(Transcript::fromJson(object), TranscriptFormatError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TranscriptReadingRules,
    ::testing::Values(ReadCase{"VersionSevenIsReadBySameRules", [](auto& o) { o["version"] = 7; }, true},
                      ReadCase{"VersionNullReads", [](auto& o) { o["version"] = nullptr; }, true},
                      ReadCase{"WordsNullReads", [](auto& o) { o["words"] = nullptr; }, true},
                      ReadCase{"PublishedAtNullReads", [](auto& o) { o["publishedAt"] = nullptr; }, true},
                      ReadCase{"IntegerDurationReads", [](auto& o) { o["duration"] = 12; }, true},
                      ReadCase{"MissingEpisodeKey", [](auto& o) { o.erase("episodeKey"); }, false},
                      ReadCase{"MissingSegments", [](auto& o) { o.erase("segments"); }, false},
                      ReadCase{"NullModel", [](auto& o) { o["model"] = nullptr; }, false},
                      ReadCase{"DurationAsString", [](auto& o) { o["duration"] = "12"; }, false},
                      ReadCase{"FractionalVersion", [](auto& o) { o["version"] = 2.5; }, false},
                      ReadCase{"CreatedAtWithFraction", [](auto& o) { o["createdAt"] = "2025-01-31T08:00:00.5Z"; },
                               false},
                      ReadCase{"CreatedAtWithoutZone", [](auto& o) { o["createdAt"] = "2025-01-31T08:00:00"; }, false},
                      ReadCase{"SegmentWithoutText", [](auto& o) { o["segments"][0].erase("text"); }, false},
                      ReadCase{"WordWithoutConfidence", [](auto& o) { o["words"][1].erase("confidence"); }, false},
                      ReadCase{"SegmentsNotAList", [](auto& o) { o["segments"] = nlohmann::json::object(); }, false},
                      ReadCase{"WordNotAnObject", [](auto& o) { o["words"][0] = "Hello"; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoundsCase {
    const char* name;
    std::function<void(Transcript&)> change;
    const char* field;  // empty: accepted
    const char* expected;
};

void PrintTo(const BoundsCase& row, std::ostream* out) { *out << row.name; }

class TranscriptBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(TranscriptBounds, ReaderAndWriterApplyTheSameChecks) {
    TemporaryFolder folder("velmarin-transcript-bounds-");
    auto file = folder.path() / "transcripts" / "stem.json";
    Transcript transcript = sample();
    GetParam().change(transcript);

    // What a reader meets in a file from elsewhere.
    nlohmann::json object = transcript.toJson();
    // toJson() applies no bounds, so a record that save() refuses can still be put on disk for the
    // reader.
    writeText(file, object.dump());
    std::string field = GetParam().field;
    if (field.empty()) {
        EXPECT_EQ(TranscriptFiles::load(file), transcript);
        // Removed first, so the second load can succeed only through what save() wrote.
        std::filesystem::remove(file);
        TranscriptFiles::save(transcript, file);
        EXPECT_EQ(TranscriptFiles::load(file), transcript);
        return;
    }
    // EXPECT_THROW alone wouldn't check which field was reported. For a confidence of 1.01 the
    // message is "Invalid word confidence: expected a number from 0.0 to 1.0."
    try {
        TranscriptFiles::load(file);
        ADD_FAILURE() << "read a transcript out of bounds";
    } catch (const InvalidNumericValue& error) {
        EXPECT_EQ(error.field(), field);
        EXPECT_EQ(error.expected(), GetParam().expected);
        EXPECT_EQ(std::string(error.what()), "Invalid " + field + ": expected " + GetParam().expected + ".");
    }

    // Saving refuses what could not be read back, and leaves the old file as it was.
    std::string before = readText(file);
    EXPECT_THROW(TranscriptFiles::save(transcript, file), InvalidNumericValue);
    // The bounds check has to come before the existing file is touched; otherwise a refused save
    // would cost the user the old transcript.
    EXPECT_EQ(readText(file), before);
}

constexpr const char* timeRange = "a time from 0 to 7 days";
constexpr const char* ordered = "an end at or after its start";
const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Rows, TranscriptBounds,
    ::testing::Values(
        BoundsCase{"DurationOfExactlySevenDays", [](auto& t) { t.duration = 604800; }, "", ""},
        BoundsCase{"DurationJustOverSevenDays", [](auto& t) { t.duration = 604800.5; }, "transcript duration",
                   timeRange},
        BoundsCase{"NegativeTranscriptionTime", [](auto& t) { t.transcribeSeconds = -0.01; }, "transcription time",
                   timeRange},
        BoundsCase{"SegmentEndingAtItsStart", [](auto& t) { t.segments[1].end = t.segments[1].start; }, "", ""},
        BoundsCase{"SegmentEndingBeforeItsStart", [](auto& t) { t.segments[1].end = 2.4; }, "transcript segment",
                   ordered},
        BoundsCase{"SegmentStartPastSevenDays", [](auto& t) { t.segments[0].start = 700000; },
                   "transcript segment start", timeRange},
        BoundsCase{"SegmentEndPastSevenDays", [](auto& t) { t.segments[0].end = 700000; }, "transcript segment end",
                   timeRange},
        BoundsCase{"NegativeWordStart", [](auto& t) { t.words[0].start = -1; }, "transcript word start", timeRange},
        BoundsCase{"WordEndingBeforeItsStart",
                   [](auto& t) {
                       // Both times are in range, so a word from 0.5 to 0 fails on order alone.
                       t.words[0].end = 0;
                       t.words[0].start = 0.5;
                   },
                   "transcript word", ordered},
        BoundsCase{"ConfidenceOfExactlyOne", [](auto& t) { t.words[0].confidence = 1; }, "", ""},
        BoundsCase{"ConfidenceOfZero", [](auto& t) { t.words[0].confidence = 0; }, "", ""},
        BoundsCase{"ConfidenceJustOverOne", [](auto& t) { t.words[1].confidence = 1.01; }, "word confidence",
                   "a number from 0.0 to 1.0"},
        BoundsCase{"NegativeConfidence", [](auto& t) { t.words[1].confidence = -0.5; }, "word confidence",
                   "a number from 0.0 to 1.0"},
        BoundsCase{"DurationReportedBeforeAWord",
                   [](auto& t) {
                       // Two breaches at once: 604801 is a second too long and -3 is negative. The
                       // duration is checked first, so its error is the one reported.
                       t.duration = 604801;
                       t.words[0].start = -3;
                   },
                   "transcript duration", timeRange},
        BoundsCase{"SegmentsCheckedBeforeWords",
                   [](auto& t) {
                       // The confidence of 2 is out of range, but the second segment now runs from
                       // 5 to 4, and that error comes first.
                       t.words[0].confidence = 2;
                       t.segments[1].start = 5;
                   },
                   "transcript segment", ordered}),
    [](const auto& info) { return std::string(info.param.name); });

// NaN can't be written as JSON at all, so only the save side sees it.
TEST_F(TranscriptFilesTest, SaveRefusesANotANumberConfidenceAndWritesNothing) {
    Transcript transcript = sample();
    transcript.words[0].confidence = nan;
    try {
        TranscriptFiles::save(transcript, file);
        ADD_FAILURE() << "saved a NaN confidence";
    } catch (const InvalidNumericValue& error) {
        EXPECT_EQ(error.field(), "word confidence");
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(TranscriptText, JoinsSegmentsWithSpacesAndCountsCharactersPlusOnePerSegment) {
    Transcript transcript;
    EXPECT_EQ(transcript.text(), "");
    EXPECT_EQ(transcript.characterCount(), 0u);

    transcript.segments = {{0, 1, "Hello"}, {1, 2, "world"}};
    EXPECT_EQ(transcript.text(), "Hello world");
    // (5 + 1) + (5 + 1) = 12, one more than the length of "Hello world", because the last segment
    // counts its extra one too.
    EXPECT_EQ(transcript.characterCount(), 12u);

    // Characters as people count them, not bytes: "é" written as e + combining accent, and a flag.
    transcript.segments = {{0, 1, " cafe\u0301 "}, {1, 2, "\U0001F1E9\U0001F1EA"}};
    EXPECT_EQ(transcript.text(), " cafe\u0301  \U0001F1E9\U0001F1EA") << "nothing is trimmed";
    // Space, c, a, f, é and space make 6, plus 1; the flag is one character made of two code
    // points, plus 1: 9 in all.
    EXPECT_EQ(transcript.characterCount(), 6u + 1 + 1 + 1);
}

TEST_F(TranscriptFilesTest, ListsOnlyJsonFilesByNameAndToleratesAMissingFolder) {
    // Has to run before writeText() creates the folder.
    EXPECT_TRUE(TranscriptFiles::allPaths(podcast).empty());
    for (const char* name : {"b.json", "a.json", "notes.txt", "c.JSON"}) {
        writeText(root / "transcripts" / name, "{}");
    }
    std::filesystem::create_directories(root / "transcripts" / "sub");
    writeText(root / "transcripts" / "sub" / "d.json", "{}");

    // "b.json" was written first, so the order comes from sorting names. The match on ".json" is
    // case-sensitive and doesn't descend into folders: "c.JSON" and "sub/d.json" stay out.
    auto paths = TranscriptFiles::allPaths(podcast);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], root / "transcripts" / "a.json");
    EXPECT_EQ(paths[1], root / "transcripts" / "b.json");
}

TEST_F(TranscriptFilesTest, EpisodeFileIsNamedByTheKeysStemAndMissingIsNoneNotAnError) {
    const std::string key = sample().episodeKey;
    auto episodeFile = TranscriptFiles::pathForKey(key, podcast);
    EXPECT_EQ(episodeFile, root / "transcripts" / (EpisodeKey::fileStem(key) + ".json"));
    EXPECT_EQ(episodeFile.stem().string().size(), 20u);

    // By key, a missing transcript is an ordinary state: false, none, or nothing to remove. load()
    // by path treats it as an error, so callers unsure whether the file exists need loadForKey().
    EXPECT_FALSE(TranscriptFiles::existsForKey(key, podcast));
    EXPECT_EQ(TranscriptFiles::loadForKey(key, podcast), std::nullopt);
    EXPECT_NO_THROW(TranscriptFiles::removeForKey(key, podcast));
    EXPECT_THROW(TranscriptFiles::load(episodeFile), std::filesystem::filesystem_error);

    TranscriptFiles::save(sample(), episodeFile);
    EXPECT_TRUE(TranscriptFiles::existsForKey(key, podcast));
    EXPECT_EQ(TranscriptFiles::loadForKey(key, podcast), sample());
    TranscriptFiles::removeForKey(key, podcast);
    EXPECT_FALSE(std::filesystem::exists(episodeFile));
}

TEST_F(TranscriptFilesTest, DamagedFileFailsToReadWithoutAPartialRecord) {
    writeText(file, "{\"episodeKey\": \"k\", ");
    // Text cut off in mid-object isn't JSON at all and gives JsonReadError; "[1, 2]" parses but
    // isn't an object, so it fails as a format error instead.
    EXPECT_THROW(TranscriptFiles::load(file), JsonReadError);
    writeText(file, "[1, 2]");
    EXPECT_THROW(TranscriptFiles::load(file), TranscriptFormatError);
}

}  // namespace
}  // namespace velmarin
