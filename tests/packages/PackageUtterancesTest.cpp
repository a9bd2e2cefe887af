/*
 * Checks how a transcript, its diarization and the speaker registry are merged into speaker turns,
 * and how those turns are written to JSON and read back. One shared sample episode feeds the build
 * and round-trip tests, while the loading tests write raw JSON themselves to reach input that
 * save() would not produce. Loading reports trouble in three ways: PackageError for the version,
 * InvalidNumericValue for a time out of range, and RecordDecodingError for a missing or malformed
 * key.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "PackageFixture.h"
#include "packages/PackageError.h"
#include "packages/PackageUtterances.h"
#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/RecordDecodingError.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::writeText;

// Four turns: one before any voice, a confirmed named voice, a voice whose
// speaker left the registry, and a named voice only guessed.
struct Episode {
    Transcript transcript;
    Diarization diarization;
    SpeakerRegistry registry;
    // Copies of the two registry entries, kept so that tests can refer to their random IDs.
    GlobalSpeaker ada;
    GlobalSpeaker ben;
};

Episode episode() {
    Episode e;
    // Words and segments meet through their times: "Hello" (10 to 11) and "again" (11 to 12) both
    // fall in S1's 10 to 12 and form one turn, while "Intro" (0 to 1) comes before the first
    // segment.
    e.transcript.words = {{"Intro", 0, 1, 0.9},
                          {"Hello", 10, 11, 0.9},
                          {"again", 11, 12, 0.9},
                          {"Gone", 20, 21, 0.9},
                          {"Maybe", 30, 31, 0.9}};
    e.diarization.segments = {{"S1", 10, 12}, {"S2", 20, 21}, {"S3", 30, 31}};
    e.ada = {Uuid::random(), "Ada", {}, {}};
    e.ben = {Uuid::random(), "Ben", {}, {}};
    e.registry.speakers = {e.ada, e.ben};
    // S2 points at a fresh random ID that is in no registry entry, and S3 is linked to Ben but not
    // confirmed.
    e.diarization.clusters = {{"S1", {}, 2, e.ada.id, 0.9, true, {}},
                              {"S2", {}, 1, Uuid::random(), 0.9, true, {}},
                              {"S3", {}, 1, e.ben.id, 0.5, false, {}}};
    return e;
}

TEST(PackageUtterancesTest, BuildAttachesOnlyNamedSpeakersTheRegistryStillHolds) {
    const auto e = episode();
    const auto file = PackageUtterances::build("https://talk.example/1.mp3", e.transcript, e.diarization, e.registry);
    EXPECT_EQ(file.version, 1);
    EXPECT_EQ(file.episodeKey, "https://talk.example/1.mp3");
    using Turn = PackageUtterances::Turn;
    // A turn without a voice has an empty local label. "Gone" keeps its label S2 but loses ID and
    // name, and is not confirmed although its cluster was: confirmation is dropped along with the
    // speaker.
    const std::vector<Turn> expected = {
        {0, 1, "", std::nullopt, std::nullopt, false, "Intro"},
        {10, 12, "S1", e.ada.id, "Ada", true, "Hello again"},
        {20, 21, "S2", std::nullopt, std::nullopt, false, "Gone"},
        {30, 31, "S3", e.ben.id, "Ben", false, "Maybe"},
    };
    EXPECT_EQ(file.utterances, expected);
}

TEST(PackageUtterancesTest, SavedFileIsOneLineWithSortedKeysAndReadsBack) {
    TemporaryFolder temp("utt-");
    const auto e = episode();
    const auto file = PackageUtterances::build("key", e.transcript, e.diarization, e.registry);
    const auto path = temp.path() / "a.json";
    file.save(path);
    EXPECT_EQ(PackageUtterances::load(path), file);

    const std::string text = readFile(path);
    // Searches the whole file, so a newline at the end would fail as well.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Each search starts where the previous key was found, so a key that stands too early is
    // missed. The closing quote and colon keep "speaker" from matching "speakerID".
    const auto order = [&](std::vector<const char*> keys) {
        std::size_t last = 0;
        for (const char* key : keys) {
            const auto at = text.find("\"" + std::string(key) + "\":", last);
            ASSERT_NE(at, std::string::npos) << key;
            last = at;
        }
    };
    order({"episodeKey", "utterances", "version"});
    // The first turn has no speaker keys, so the search runs from its "localSpeakerID" into the
    // second turn to find "speaker".
    order({"confirmed", "end", "localSpeakerID", "speaker", "speakerID", "start", "text"});
    const auto turns = json::parse(text)["utterances"];
    // Absent values leave their keys out; they are not written as null.
    EXPECT_FALSE(turns[0].contains("speaker") || turns[0].contains("speakerID"));
    EXPECT_EQ(turns[1]["speakerID"], e.ada.id.text());

    PackageUtterances empty;
    empty.episodeKey = "quiet";
    empty.save(path);
    // An episode without turns is written with an empty array, not with the key left out.
    EXPECT_EQ(json::parse(readFile(path))["utterances"], json::array());
    EXPECT_EQ(PackageUtterances::load(path), empty);
}

TEST(PackageUtterancesTest, SaveNeedsItsFolderAndKeepsTheOldFileOnFailure) {
    TemporaryFolder temp("utt-");
    PackageUtterances file;
    file.episodeKey = "k";
    // save() does not create a missing parent folder, and the failed attempt must not leave one
    // behind.
    EXPECT_THROW(file.save(temp.path() / "utterances" / "a.json"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(temp.path() / "utterances"));

    file.save(temp.path() / "a.json");
    PackageUtterances broken = file;
    // JSON has no form for NaN, so writing fails, and the good file saved before must survive at
    // the same path.
    broken.utterances.push_back({std::nan(""), 1, "S1", std::nullopt, std::nullopt, false, "x"});
    EXPECT_THROW(broken.save(temp.path() / "a.json"), JsonWriteError);
    EXPECT_EQ(PackageUtterances::load(temp.path() / "a.json"), file);
}

TEST(PackageUtterancesTest, LoadChecksVersionKeysAndTimes) {
    TemporaryFolder temp("utt-");
    const auto path = temp.path() / "a.json";
    // Takes JSON values, not numbers, so that a case can pass a string as a time.
    const auto turn = [](json start, json end) {
        return json{{"start", start}, {"end", end}, {"localSpeakerID", "S1"}, {"confirmed", false}, {"text", "x"}};
    };
    enum class Outcome { loads, version, start, end, decoding };
    // Seven days are 7 × 86400 = 604800 seconds, and that value itself still loads while 604800.5
    // does not. Version 0 loads and 2 is refused. An end before its start is accepted, since the
    // two times are checked against the range and not against each other. A bad second turn shows
    // that checking goes on past the first.
    const struct {
        const char* name;
        json file;
        Outcome outcome;
    } cases[] = {
        {"version 0", {{"version", 0}, {"episodeKey", "k"}, {"utterances", json::array()}}, Outcome::loads},
        {"version 2", {{"version", 2}, {"episodeKey", "k"}, {"utterances", json::array()}}, Outcome::version},
        {"start at seven days",
         {{"version", 1}, {"episodeKey", "k"}, {"utterances", {turn(604800, 604800)}}},
         Outcome::loads},
        {"start beyond", {{"version", 1}, {"episodeKey", "k"}, {"utterances", {turn(604800.5, 1)}}}, Outcome::start},
        {"negative end", {{"version", 1}, {"episodeKey", "k"}, {"utterances", {turn(10, -1)}}}, Outcome::end},
        {"end before start", {{"version", 1}, {"episodeKey", "k"}, {"utterances", {turn(10, 5)}}}, Outcome::loads},
        {"later bad turn",
         {{"version", 1}, {"episodeKey", "k"}, {"utterances", {turn(1, 2), turn(-3, 2)}}},
         Outcome::start},
        {"no episode key", {{"version", 1}, {"utterances", json::array()}}, Outcome::decoding},
        {"start as text", {{"version", 1}, {"episodeKey", "k"}, {"utterances", {turn("1", 2)}}}, Outcome::decoding},
    };
    for (const auto& c : cases) {
        writeText(path, c.file.dump());
        try {
            PackageUtterances::load(path);
            // Reached only if nothing was thrown, so a case that should have failed is caught
            // here.
            EXPECT_EQ(c.outcome, Outcome::loads) << c.name;
        } catch (const PackageError& error) {
            EXPECT_EQ(c.outcome, Outcome::version) << c.name;
            EXPECT_EQ(error, PackageError::unsupportedVersion(2)) << c.name;
        } catch (const InvalidNumericValue& error) {
            EXPECT_TRUE(c.outcome == Outcome::start || c.outcome == Outcome::end) << c.name;
            // The field name tells which time was refused: turn(10, -1) must name the end.
            EXPECT_EQ(error.field(), c.outcome == Outcome::start ? "utterance start" : "utterance end") << c.name;
            EXPECT_EQ(error.expected(), "a time from 0 to 7 days");
        } catch (const RecordDecodingError&) {
            EXPECT_EQ(c.outcome, Outcome::decoding) << c.name;
        }
    }
}

TEST(PackageUtterancesTest, SpeakerKeysAreOptionalOnReadingButConfirmedAndTextAreNot) {
    TemporaryFolder temp("utt-");
    const auto path = temp.path() / "a.json";
    json turn = {{"start", 1}, {"end", 2}, {"localSpeakerID", "S1"}, {"confirmed", false}, {"text", "x"}};
    const auto write = [&](const json& t) {
        // The inner braces around t make a one-element array, which is the shape the list of turns
        // needs.
        writeText(path, json{{"version", 1}, {"episodeKey", "k"}, {"utterances", {t}}}.dump());
    };

    write(turn);
    const auto plain = PackageUtterances::load(path).utterances.at(0);
    EXPECT_FALSE(plain.speakerID || plain.speaker);

    auto nameOnly = turn;
    // A name without an ID is read as it stands; neither key requires the other.
    nameOnly["speaker"] = "Ada";
    write(nameOnly);
    EXPECT_EQ(PackageUtterances::load(path).utterances.at(0).speaker, "Ada");

    for (const char* key : {"confirmed", "text", "localSpeakerID"}) {
        // Starts from a full turn each time, so exactly one key is missing.
        auto missing = turn;
        missing.erase(key);
        write(missing);
        EXPECT_THROW(PackageUtterances::load(path), RecordDecodingError) << key;
    }
    // A speaker ID may be absent, but one that is present and unreadable is an error and is not
    // treated as absent.
    auto badId = turn;
    badId["speakerID"] = "not-a-uuid";
    write(badId);
    EXPECT_THROW(PackageUtterances::load(path), RecordDecodingError);
}

}  // namespace
}  // namespace velmarin
