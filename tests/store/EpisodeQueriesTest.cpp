/*
 * Checks the lists of episodes that the store offers: their order, the indexes their SQL walks,
 * the columns it reads and the fields it fills in. Tests write through the store and open further
 * connections to the same database file to read or change rows directly. The SQL texts come from
 * EpisodeQueries::listings, so the plan and column tests take in a newly added listing by
 * themselves.
 */
#include "store/Episode.h"
#include "store/EpisodeQueries.h"
#include "store/PodcastStore.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>

namespace velmarin {
namespace {

Instant sinceEpoch(std::int64_t n) { return Instant(std::chrono::seconds(n)); }

// Every row is listed by the lists that only ask for audio work.
ParsedEpisode itemAt(const std::string& name, std::optional<Instant> published) {
    ParsedEpisode item;
    // An episode's guid is its key, so the names in a test's table come back unchanged from
    // listedKeys.
    item.guid = name;
    item.title = name;
    item.publishedAt = published;
    item.enclosureURL = Url::parse("https://cdn.example.com/" + name + ".mp3");
    return item;
}

std::vector<std::string> listedKeys(const std::vector<EpisodeRef>& refs) {
    std::vector<std::string> keys;
    for (const auto& ref : refs) keys.push_back(ref.key);
    return keys;
}

// Members are built from top to bottom and destroyed in reverse, so the store is gone before the
// temporary folder that holds its file. Keep them in this order.
class EpisodeQueriesTest : public ::testing::Test {
protected:
    PodcastStore& store() { return *store_; }
    // Each call opens a new connection. Used as a temporary, as in other().execute(...), it closes
    // at the end of that statement.
    SqliteDatabase other() { return SqliteDatabase(folder_.storePath()); }

    TemporaryFolder temp_{"velmarin-queries-"};
    PodcastFolder folder_{temp_.path()};
    std::unique_ptr<PodcastStore> store_ = std::make_unique<PodcastStore>(PodcastSchema::container(folder_));
};

// Rows in the order the feed gives them (which is the order records are made).
struct DatedRow {
    const char* name;
    std::optional<std::int64_t> seconds;
};

TEST_F(EpisodeQueriesTest, NewestFirstWithUndatedLastAndTiesInTheOrderRecordsWereMade) {
    // The three rows at 2'000 are spread out, so their order can only come from the tie rule. The
    // rows at 0 and -86'400 make sure that zero and negative times count as dates and are not
    // taken for undated.
    const std::vector<DatedRow> rows = {
        {"undated-first", std::nullopt},  {"tie-a", 2'000}, {"before-1970", -86'400},
        {"newest", 9'000'000'000},        {"tie-b", 2'000}, {"epoch", 0},
        {"undated-second", std::nullopt}, {"tie-c", 2'000}, {"older", 1'000},
    };
    std::vector<ParsedEpisode> items;
    for (const auto& row : rows)
        items.push_back(
            itemAt(row.name, row.seconds ? std::optional<Instant>(sinceEpoch(*row.seconds)) : std::nullopt));
    store().createPodcast("Show", std::nullopt, std::nullopt, "", std::nullopt, false, false);
    store().applyFeed([&] {
        ParsedFeed feed;
        feed.title = "Show";
        feed.episodes = items;
        return feed;
    }());

    const std::vector<std::string> expected = {"newest", "tie-a",       "tie-b",         "tie-c",         "older",
                                               "epoch",  "before-1970", "undated-first", "undated-second"};
    // The order every earlier version listed them in, read behind the store's back.
    std::vector<std::string> earlier;
    {
        auto database = other();
        // "publishedAt IS NULL" is 0 for dated rows and 1 for undated ones, which puts the undated
        // last. Equal times fall back to rowid, the order of insertion. The block closes this
        // connection before the update further down.
        SqliteStatement select(database,
                               "SELECT key FROM Episode ORDER BY publishedAt IS NULL, publishedAt DESC, rowid");
        while (select.step()) earlier.push_back(select.text(0));
    }
    EXPECT_EQ(earlier, expected);
    // Freshly added episodes have had no work done, so all nine appear in each of these four
    // lists.
    EXPECT_EQ(listedKeys(store().episodeRefs()), expected);
    EXPECT_EQ(listedKeys(store().episodesNeedingDownload()), expected);
    EXPECT_EQ(listedKeys(store().episodesNeedingTranscription()), expected);
    EXPECT_EQ(listedKeys(store().episodesNeedingDiarization()), expected);
    // Written past the store, so the lists below can only be right if they are read from the
    // database again. Both states are set because the following lists ask for transcribed or
    // analysed episodes.
    other().execute("UPDATE Episode SET transcriptStateRaw = 'done', analysisStateRaw = 'done'");
    EXPECT_EQ(listedKeys(store().transcribedEpisodes()), expected);
    // No row was given the fingerprint "current", so every analysis counts as stale.
    EXPECT_EQ(listedKeys(store().episodesWithStaleAnalysis("current")), expected);
    EXPECT_EQ(listedKeys(store().episodesNeedingSummary()), expected);
}

TEST_F(EpisodeQueriesTest, EveryListWalksANewestFirstIndexInsteadOfSorting) {
    // The lists of transcribed or analysed episodes walk only those.
    const std::map<std::string, std::string> indexOf = {
        {"transcribed", "EpisodeTranscribedNewestFirst"},
        {"needing analysis", "EpisodeTranscribedNewestFirst"},
        {"stale analysis", "EpisodeAnalyzedNewestFirst"},
        {"needing summary", "EpisodeAnalyzedNewestFirst"},
    };
    auto database = other();
    // Listings not named in the map above are expected to use the general index,
    // EpisodeNewestFirst, so a new one that walks a special index needs an entry there.
    for (const auto& listing : EpisodeQueries::listings) {
        // EXPLAIN QUERY PLAN gives one row per step, with the readable description in column 3.
        // Nothing is executed, so the empty table does not matter.
        SqliteStatement plan(database, (std::string("EXPLAIN QUERY PLAN ") + listing.sql).c_str());
        std::string steps;
        while (plan.step()) steps += plan.text(3) + "\n";
        const auto special = indexOf.find(listing.name);
        const std::string index = special != indexOf.end() ? special->second : "EpisodeNewestFirst";
        // SQLite reports a temporary B-tree when it has to sort rows itself.
        EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << listing.name << ":\n" << steps;
        // The newline after the name makes the match end there. An index whose name merely starts
        // the same does not pass, and neither does a step that goes on to list search terms.
        EXPECT_NE(steps.find("USING INDEX " + index + "\n"), std::string::npos) << listing.name << ":\n" << steps;
    }
}

// The columns a statement reads, as SQLite's authorizer reports them while preparing it.
std::set<std::string> columnsRead(SqliteDatabase& database, const char* sql) {
    std::set<std::string> columns;
    // SQLite takes a plain function pointer, so the lambda captures nothing and receives the set
    // through the void pointer.
    auto note = [](void* into, int action, const char* table, const char* column, const char*, const char*) {
        if (action == SQLITE_READ && table && column && std::string_view(table) == "Episode")
            static_cast<std::set<std::string>*>(into)->insert(column);
        // Any other answer would make SQLite refuse the column or the whole statement.
        return SQLITE_OK;
    };
    sqlite3_set_authorizer(database.handle(), note, &columns);
    { SqliteStatement statement(database, sql); }
    // The callback holds a pointer to the local set, so it must be removed before this function
    // returns; a later prepare on the same connection would otherwise write to a dead object.
    sqlite3_set_authorizer(database.handle(), nullptr, nullptr);
    return columns;
}

TEST_F(EpisodeQueriesTest, ListsLeaveTheLongTextsAndTheWholeRecordsFieldsOnDisk) {
    auto database = other();
    const std::vector<std::string> unread = {"descriptionHTML", "linkString",  "episodeNumber", "seasonNumber",
                                             "imageURLString",  "firstSeenAt", "downloadedAt",  "analyzedAt"};
    // A copy, so that the lookup by key can be held to the same rule as the lists.
    std::vector<EpisodeQueries::Listing> statements(EpisodeQueries::listings.begin(), EpisodeQueries::listings.end());
    statements.push_back({"by key", EpisodeQueries::byKey});
    for (const auto& listing : statements) {
        const auto columns = columnsRead(database, listing.sql);
        // Shows that the authorizer really reported something. With an empty set the checks below
        // would pass without proving anything.
        EXPECT_TRUE(columns.contains("key")) << listing.name;
        for (const auto& column : unread) EXPECT_FALSE(columns.contains(column)) << listing.name << " reads " << column;
    }
}

TEST_F(EpisodeQueriesTest, ListedEpisodesCarryEveryFieldOfTheirRecord) {
    ParsedEpisode item = itemAt("full", sinceEpoch(1'700'000'000));
    item.title = "Full";
    item.summary = "Notes";
    item.descriptionHTML = "<p>Notes</p>";
    item.enclosureLength = 1234;
    item.enclosureType = "audio/mpeg";
    item.duration = 61.5;
    item.episodeType = "bonus";
    ParsedFeed feed;
    feed.title = "Show";
    feed.episodes = {item};
    store().createPodcast("Show", std::nullopt, std::nullopt, "", std::nullopt, false, false);
    store().applyFeed(feed);
    // These calls fill the fields that a feed does not supply. The numbers all differ, 1234, 999,
    // 4321, 11 and 22 among them, so two columns swapped in a query show up as a mismatch.
    store().markDownloaded("full", "full.mp3", 999);
    store().markTranscribed("full");
    store().setPromptSizes({{"full", 4321, sinceEpoch(1'800'000'000), true}});
    // The fingerprint "fp" differs from the "current" asked for below, which keeps the episode in
    // the stale list.
    store().markAnalyzed("full", "fp", "model-x", 11, 22);
    // A failed summary still leaves the episode in need of one, and the same goes for the failed
    // diarization, so both lists below must hold it.
    store().markSummaryFailed("full", "an error");
    store().markDiarizationFailed("full", "another error");
    store().setPlaybackPosition("full", 12.25);

    const auto whole = store().episode("full");
    ASSERT_TRUE(whole);
    // Built from the full record, while the lists build theirs from their own columns. Comparing
    // the two catches a field that a listing leaves out or reads from the wrong place.
    const EpisodeRef expected(*whole);
    EXPECT_EQ(expected.promptChars, std::optional<std::int64_t>(4321));  // the marks all landed
    EXPECT_EQ(store().episodeRef("full"), expected);
    const std::vector<std::pair<const char*, std::vector<EpisodeRef>>> lists = {
        {"all", store().episodeRefs()},
        {"transcribed", store().transcribedEpisodes()},
        {"stale analysis", store().episodesWithStaleAnalysis("current")},
        {"needing summary", store().episodesNeedingSummary()},
        {"needing diarization", store().episodesNeedingDiarization()},
    };
    for (const auto& [name, list] : lists) {
        // Asserted because front() on an empty list is undefined.
        ASSERT_EQ(list.size(), 1u) << name;
        EXPECT_EQ(list.front(), expected) << name;
    }
}

}  // namespace
}  // namespace velmarin
