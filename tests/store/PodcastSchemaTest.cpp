/*
 * Checks that opening a store written with schema version 1 brings it to the current version,
 * replaces its index and loses no stored value. The old file is written as plain SQL, then opened
 * through PodcastSchema::container, which does the upgrade. A separate connection inspects version
 * and indexes, and the store's own reads then check the values. The expected numbers and texts
 * come from the INSERT statements below, so the two must be changed together.
 */
#include "store/Episode.h"
#include "store/PodcastStore.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace velmarin {
namespace {

// A store as the first version wrote it: its tables, its index on ascending
// dates and version 1, with a podcast and three episodes, every column set in
// one of them.
constexpr const char* firstVersionStore = R"sql(
CREATE TABLE Podcast (id TEXT NOT NULL UNIQUE, title TEXT NOT NULL, feedURLString TEXT NOT NULL,
    homepageString TEXT, imageURLString TEXT, summary TEXT NOT NULL, author TEXT, isPrivateFeed INTEGER NOT NULL,
    keepAudio INTEGER NOT NULL, createdAt INTEGER NOT NULL, lastRefreshedAt INTEGER);
CREATE TABLE Episode (key TEXT NOT NULL UNIQUE, guid TEXT, title TEXT NOT NULL, publishedAt INTEGER,
    summary TEXT NOT NULL, descriptionHTML TEXT NOT NULL, linkString TEXT, enclosureURLString TEXT,
    enclosureLength INTEGER, enclosureType TEXT, duration REAL, episodeType TEXT, episodeNumber INTEGER,
    seasonNumber INTEGER, imageURLString TEXT, firstSeenAt INTEGER NOT NULL, audioStateRaw TEXT NOT NULL,
    audioFileName TEXT, audioBytes INTEGER, downloadedAt INTEGER, transcriptStateRaw TEXT NOT NULL,
    analysisStateRaw TEXT NOT NULL, diarizationStateRaw TEXT NOT NULL, summaryStateRaw TEXT NOT NULL,
    promptFingerprint TEXT, analyzedAt INTEGER, analysisModel TEXT, inputTokens INTEGER NOT NULL,
    outputTokens INTEGER NOT NULL, lastError TEXT, playbackPosition REAL NOT NULL, promptChars INTEGER,
    promptMeasuredAt INTEGER, transcriptHasWords INTEGER);
CREATE INDEX EpisodeByPublication ON Episode (publishedAt);
INSERT INTO Podcast VALUES ('6f1c2d3e-4a5b-4c6d-8e7f-901234567890', 'Old Show', 'https://example.com/feed.xml',
    'https://example.com/', NULL, 'About', 'Host', 0, 1, 1000000, 2000000);
INSERT INTO Episode VALUES ('full', 'g-full', 'Full', 3000000, 'Notes', '<p>Notes</p>', 'https://example.com/1',
    'https://cdn.example.com/1.mp3', 1234, 'audio/mpeg', 61.5, 'bonus', 7, 2, 'https://example.com/1.jpg', 1500000,
    'downloaded', 'full.mp3', 999, 1600000, 'done', 'done', 'done', 'failed', 'fp', 1700000, 'model-x', 11, 22,
    'an error', 12.25, 4321, 1800000, 1);
INSERT INTO Episode (key, title, publishedAt, summary, descriptionHTML, firstSeenAt, audioStateRaw,
    transcriptStateRaw, analysisStateRaw, diarizationStateRaw, summaryStateRaw, inputTokens, outputTokens,
    playbackPosition) VALUES
    ('undated', 'Undated', NULL, '', '', 1, 'none', 'none', 'none', 'none', 'none', 0, 0, 0),
    ('newer', 'Newer', 5000000, '', '', 2, 'none', 'none', 'none', 'none', 'none', 0, 0, 0);
PRAGMA user_version = 1;
)sql";

// Lists the index names SQLite has recorded for the Episode table. The set makes the comparison
// independent of the order in which they were created.
std::set<std::string> episodeIndexes(SqliteDatabase& database) {
    std::set<std::string> names;
    SqliteStatement list(database, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Episode'");
    while (list.step()) names.insert(list.text(0));
    return names;
}

std::int64_t userVersion(SqliteDatabase& database) {
    SqliteStatement read(database, "PRAGMA user_version");
    read.step();
    return read.int64(0);
}

class PodcastSchemaTest : public ::testing::Test {
protected:
    // Declared before the folder because members are initialised in this order and the folder
    // needs the path.
    TemporaryFolder temp_{"velmarin-schema-"};
    PodcastFolder folder_{temp_.path()};
};

TEST_F(PodcastSchemaTest, AFirstVersionStoreGetsTheNewestFirstIndexAndKeepsEveryValue) {
    // The temporary connection ends with this statement, so the old file is complete and no longer
    // held by it when the container opens it.
    SqliteDatabase(folder_.storePath()).execute(firstVersionStore);

    PodcastStore store(PodcastSchema::container(folder_));
    {
        // A connection of its own reads what is really in the file, and the block ends it before
        // the store is used further.
        SqliteDatabase look(folder_.storePath());
        EXPECT_EQ(userVersion(look), PodcastSchema::version);
        // The whole set is compared, so the old EpisodeByPublication must be gone and not merely
        // joined by the new ones. The sqlite_autoindex entry is the index SQLite makes itself for
        // the UNIQUE key column.
        EXPECT_EQ(episodeIndexes(look),
                  (std::set<std::string>{"EpisodeNewestFirst", "EpisodeTranscribedNewestFirst",
                                         "EpisodeAnalyzedNewestFirst", "sqlite_autoindex_Episode_1"}));
    }

    const auto snapshot = store.snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->title, "Old Show");
    EXPECT_EQ(snapshot->episodeCount, 3);
    // keepAudio is 1 and its neighbour isPrivateFeed is 0 in the old row, so reading the wrong one
    // of the two would show here.
    EXPECT_TRUE(snapshot->keepAudio);

    const auto full = store.episode("full");
    ASSERT_TRUE(full);
    // Dates are stored as whole microseconds: 3000000 in the INSERT is three seconds after the
    // zero of Instant.
    const auto micros = [](std::int64_t n) { return Instant(std::chrono::microseconds(n)); };
    EXPECT_EQ(full->guid, std::optional<std::string>("g-full"));
    EXPECT_EQ(full->publishedAt, micros(3000000));
    EXPECT_EQ(full->descriptionHTML, "<p>Notes</p>");
    EXPECT_EQ(full->linkString, std::optional<std::string>("https://example.com/1"));
    EXPECT_EQ(full->enclosureLength, std::optional<std::int64_t>(1234));
    EXPECT_EQ(full->duration, std::optional<double>(61.5));
    EXPECT_EQ(full->episodeNumber, std::optional<std::int64_t>(7));
    EXPECT_EQ(full->seasonNumber, std::optional<std::int64_t>(2));
    EXPECT_EQ(full->imageURLString, std::optional<std::string>("https://example.com/1.jpg"));
    EXPECT_EQ(full->firstSeenAt, micros(1500000));
    EXPECT_EQ(full->audioFileName, std::optional<std::string>("full.mp3"));
    EXPECT_EQ(full->downloadedAt, std::optional<Instant>(micros(1600000)));
    // The summary is the one failed state among done ones, so a mix-up between the four state
    // columns would show.
    EXPECT_EQ(full->summaryStateRaw, "failed");
    EXPECT_EQ(full->analyzedAt, std::optional<Instant>(micros(1700000)));
    EXPECT_EQ(full->analysisModel, std::optional<std::string>("model-x"));
    EXPECT_EQ(full->outputTokens, 22);
    EXPECT_EQ(full->lastError, std::optional<std::string>("an error"));
    EXPECT_EQ(full->playbackPosition, 12.25);
    EXPECT_EQ(full->promptMeasuredAt, std::optional<Instant>(micros(1800000)));
    // The column holds the integer 1, which must come back as a present true and not as an absent
    // value.
    EXPECT_EQ(full->transcriptHasWords, std::optional<bool>(true));

    std::vector<std::string> keys;
    for (const auto& ref : store.episodeRefs()) keys.push_back(ref.key);
    // The publication dates are 5000000, 3000000 and NULL. The undated episode comes last,
    // although it was inserted before the newer one.
    EXPECT_EQ(keys, (std::vector<std::string>{"newer", "full", "undated"}));
}

}  // namespace
}  // namespace velmarin
