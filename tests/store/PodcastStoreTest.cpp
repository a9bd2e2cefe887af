/*
 * Checks PodcastStore against a real SQLite file in a temporary folder: creating the podcast,
 * applying feeds, listing work, marking results, notifying observers and refusing work on a closed
 * podcast. Tests act through the store and read back through it, reopening it where the file's
 * content matters, and use a second connection to write unusual states or make a save fail. Time
 * comes from a manual clock, so refresh dates move only when a test advances it. A derived fixture
 * adds a PodcastLifetime, whose access the store needs for each operation. StatementWatch listens
 * to the SQL of newly opened connections.
 */
#include "store/Episode.h"
#include "store/LibraryError.h"
#include "store/PodcastStore.h"
#include "support/CancellationError.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace velmarin {
namespace {

using namespace std::chrono_literals;

// Takes whole seconds for readability; the database column holds microseconds, so at(42) is stored
// as 42000000.
Instant at(std::int64_t seconds) { return Instant(std::chrono::seconds(seconds)); }

// Only what identifies and orders an episode is set. Passing no guid, audio or date leaves that
// field absent, which is how tests reach the matching and sorting rules for incomplete items.
ParsedEpisode parsedItem(std::optional<std::string> guid, std::string title, std::optional<std::string> audio,
                         std::optional<Instant> published) {
    ParsedEpisode episode;
    episode.guid = std::move(guid);
    episode.title = std::move(title);
    if (audio) episode.enclosureURL = Url::parse(*audio);
    episode.publishedAt = published;
    return episode;
}

// The podcast's own fields are fixed here, and several tests expect exactly these texts and
// addresses back, so changing one means changing those tests.
ParsedFeed feedOf(std::vector<ParsedEpisode> episodes) {
    ParsedFeed feed;
    feed.title = "Feed Title";
    feed.summary = "About the show";
    feed.homepage = Url::parse("https://example.com/");
    feed.imageURL = Url::parse("https://example.com/art.jpg");
    feed.author = "Host";
    feed.episodes = std::move(episodes);
    return feed;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> keysOf(const std::vector<EpisodeRef>& refs) {
    std::vector<std::string> keys;
    for (const auto& ref : refs) keys.push_back(ref.key);
    return keys;
}

// Gives each test a fresh folder, a clock and an open store. The members are declared in the order
// they depend on each other: the folder needs the temporary path, and the store needs folder and
// clock.
class PodcastStoreTest : public ::testing::Test {
protected:
    PodcastStoreTest()
        : folder_(temp_.path()), clock_(std::make_shared<ManualClock>()),
          store_(std::make_unique<PodcastStore>(PodcastSchema::container(folder_), clock_)) {}

    PodcastStore& store() { return *store_; }
    // Reopens the file through a new container, as a new run would.
    void reopen() { store_ = std::make_unique<PodcastStore>(PodcastSchema::container(folder_), clock_); }
    // A second connection to the same file, for looking behind the store and injecting faults.
    SqliteDatabase other() { return SqliteDatabase(folder_.storePath()); }

    const Url feedURL = *Url::parse("https://example.com/feed.xml");
    TemporaryFolder temp_{"velmarin-store-"};
    PodcastFolder folder_;
    std::shared_ptr<ManualClock> clock_;
    std::unique_ptr<PodcastStore> store_;
};

TEST_F(PodcastStoreTest, FreshStoreHasNoPodcastAndNoEpisodes) {
    EXPECT_FALSE(store().snapshot());
    EXPECT_EQ(store().episodeCount(), 0);
    EXPECT_TRUE(store().episodeRefs().empty());
    EXPECT_FALSE(store().episodeRef("unknown"));
    // Opening alone already creates the file, before anything has been saved.
    EXPECT_TRUE(std::filesystem::exists(folder_.storePath()));
}

// SQLite creates a missing file but no missing folder, and the container must not add one: a
// podcast whose folder is gone must not come back as an empty one.
TEST_F(PodcastStoreTest, OpeningNeverCreatesAMissingFolder) {
    const PodcastFolder gone(temp_.path() / "not-there");
    EXPECT_THROW(PodcastSchema::container(gone), SqliteError);
    EXPECT_FALSE(std::filesystem::exists(gone.root()));
}

TEST_F(PodcastStoreTest, AStoreFromANewerVersionIsRefused) {
    // One above the known version is the smallest step that must be refused; the store cannot know
    // what a newer layout means.
    other().execute(("PRAGMA user_version = " + std::to_string(PodcastSchema::version + 1)).c_str());
    EXPECT_THROW(PodcastSchema::container(folder_), PodcastStoreVersionError);
}

TEST_F(PodcastStoreTest, CreatingFromAFeedTwiceKeepsTheFirstRecord) {
    // Two items share the guid "a", so the three items make two episodes.
    const auto feed = feedOf({parsedItem("a", "A", std::nullopt, at(100)), parsedItem("b", "B", std::nullopt, at(200)),
                              parsedItem("a", "A again", std::nullopt, at(100))});
    // The title is empty, so the feed's title is used.
    const auto first = store().createPodcast("", feed, feedURL, true, false);
    EXPECT_EQ(first.title, "Feed Title");
    EXPECT_EQ(first.episodeCount, 2);
    EXPECT_EQ(first.feedURL, feedURL);
    // Creating from a feed counts as a refresh, so the date is already set.
    ASSERT_TRUE(first.lastRefreshedAt);
    EXPECT_TRUE(first.isPrivateFeed);

    clock_->advance(1h);
    // Title, episodes, address and both flags all differ from the first call, yet none may replace
    // what is stored. The call hands back the existing record instead of failing.
    const auto second = store().createPodcast("Other", feedOf({parsedItem("c", "C", std::nullopt, at(1))}),
                                              *Url::parse("https://other.example/"), false, true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(store().episodeCount(), 2);
    reopen();
    // Comparing after reopening shows that the record returned at creation is also what the file
    // holds.
    EXPECT_EQ(store().snapshot(), first);
}

// No feed is at hand to supply a title, so an empty one stays empty, and no refresh date is set.
// An author given as an empty string stays present and empty, which is different from an absent
// one.
TEST_F(PodcastStoreTest, CreatingWithoutAFeedKeepsAnEmptyTitleAndTheFirstRecord) {
    const auto first = store().createPodcast("", Url::parse("https://home.example/"), std::nullopt, "Sum", "", false,
                                             true);
    EXPECT_EQ(first.title, "");
    EXPECT_FALSE(first.feedURL);
    EXPECT_FALSE(first.lastRefreshedAt);
    EXPECT_EQ(first.author, std::optional<std::string>(""));
    EXPECT_EQ(first.episodeCount, 0);
    const auto second = store().createPodcast("New", std::nullopt, std::nullopt, "", std::nullopt, true, false);
    EXPECT_EQ(second, first);
}

TEST_F(PodcastStoreTest, ApplyingTheSameFeedTwiceChangesNoEpisode) {
    // Each optional field is filled, because a field that did not survive saving exactly would
    // differ from the feed on the next refresh and be counted as a change.
    auto rich = parsedItem("g1", "One", "https://cdn.example/1.mp3?x=1", at(1'700'000'000));
    rich.summary = "Notes";
    rich.descriptionHTML = "<p>Notes</p>";
    rich.link = Url::parse("https://example.com/1");
    rich.enclosureLength = 1234;
    rich.enclosureType = "audio/mpeg";
    rich.duration = 61.5;
    rich.episodeType = "full";
    rich.episodeNumber = 3;
    rich.seasonNumber = 1;
    rich.imageURL = Url::parse("https://example.com/1.jpg");
    // The second item has neither guid, date nor audio. It must still be recognised when the feed
    // is applied again, or each refresh would add another copy.
    const auto feed = feedOf({rich, parsedItem(std::nullopt, "Undated", std::nullopt, std::nullopt)});
    store().createPodcast("Show", feedOf({}), feedURL, false, false);

    // The summary gives episodes inserted, episodes updated and items in the feed: here 2 new, 0
    // changed, 2 in all.
    EXPECT_EQ(store().applyFeed(feed), (FeedRefreshSummary{2, 0, 2}));
    const auto before = store().snapshot();
    clock_->advance(1h);
    reopen();  // every feed field must come back from the file exactly
    EXPECT_EQ(store().applyFeed(feed), (FeedRefreshSummary{0, 0, 2}));
    const auto after = store().snapshot();
    ASSERT_TRUE(before && after);
    // The refresh date moves even when no episode has changed, as it records the refresh and not a
    // change.
    EXPECT_GT(*after->lastRefreshedAt, *before->lastRefreshedAt);
    EXPECT_EQ(after->title, "Show");  // the title is never taken from a feed
    EXPECT_EQ(after->author, std::optional<std::string>("Host"));
    // The value copy carries the feed's type too: the views classify by it.
    EXPECT_EQ(store().episodeRef("g1")->episodeType, std::optional<std::string>("full"));
}

TEST_F(PodcastStoreTest, AChangedGuidWithTheSameAudioKeepsTheOldKeyAndItsWork) {
    store().createPodcast("Show", feedOf({parsedItem("old-guid", "Ep", "https://cdn.example/ep.mp3", at(1000))}),
                          feedURL, false, false);
    // A finished transcript stands for work that would be lost if the item were stored as a new
    // episode.
    store().markTranscribed("old-guid");

    const auto summary = store().applyFeed(
        feedOf({parsedItem("new-guid", "Ep", "https://cdn.example/ep.mp3", at(1000))}));
    // The audio address links the item to the stored episode, so it is an update: 0 inserted, 1
    // updated, 1 in the feed. The key stays "old-guid", and only the guid field takes the new
    // value.
    EXPECT_EQ(summary, (FeedRefreshSummary{0, 1, 1}));
    const auto ref = store().episodeRef("old-guid");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->guid, std::optional<std::string>("new-guid"));
    EXPECT_EQ(ref->transcriptState, TranscriptState::done);
    EXPECT_FALSE(store().episodeRef("new-guid"));
}

TEST_F(PodcastStoreTest, FeedApplicationEdgeCases) {
    store().createPodcast("Show",
                          feedOf({parsedItem("kept", "Same title", std::nullopt, at(500)),
                                  parsedItem("gone", "Gone", std::nullopt, at(400))}),
                          feedURL, false, false);

    // "kept" is still listed under its own key, so the unknown item with the
    // same title and date is a new episode, not a match; "gone" stays stored.
    auto feed = feedOf({parsedItem("kept", "Same title", std::nullopt, at(500)),
                        parsedItem("other", "Same title", std::nullopt, at(500)),
                        parsedItem("dup", "First", std::nullopt, at(1)),
                        parsedItem("dup", "Second", std::nullopt, at(1))});
    // Homepage, image and summary are missing from this feed, and the stored values must survive
    // that. The author is given as an empty text, which counts as a value and replaces the old
    // one.
    feed.homepage.reset();
    feed.imageURL.reset();
    feed.summary.clear();
    feed.author = "";
    const auto summary = store().applyFeed(feed);
    // "other" and the first "dup" are inserted, the second "dup" updates the one just inserted,
    // and "kept" does not change: 2 inserted, 1 updated. The last number is 4 because it counts
    // the items, duplicates included.
    EXPECT_EQ(summary, (FeedRefreshSummary{2, 1, 4}));
    EXPECT_EQ(store().episodeRef("dup")->title, "Second");
    EXPECT_TRUE(store().episodeRef("gone"));

    const auto podcast = *store().snapshot();
    EXPECT_EQ(podcast.homepage, Url::parse("https://example.com/"));
    EXPECT_EQ(podcast.imageURL, Url::parse("https://example.com/art.jpg"));
    EXPECT_EQ(podcast.summary, "About the show");
    EXPECT_EQ(podcast.author, std::optional<std::string>(""));
}

// The podcast begins without an address, so both address and episode must come from this one call.
TEST_F(PodcastStoreTest, SetFeedRecordsTheAddressWithTheEpisodes) {
    store().createPodcast("Show", std::nullopt, std::nullopt, "", std::nullopt, false, false);
    const auto summary = store().setFeed(feedURL, feedOf({parsedItem("a", "A", std::nullopt, at(1))}));
    EXPECT_EQ(summary, (FeedRefreshSummary{1, 0, 1}));
    EXPECT_EQ(store().snapshot()->feedURL, feedURL);
}

// The store is open but no podcast was created. Feed operations need its record and must fail as a
// whole, so the valid item "a" may not remain as an episode without a podcast.
TEST_F(PodcastStoreTest, FeedOperationsWithoutAPodcastRecordInsertNothing) {
    const auto feed = feedOf({parsedItem("a", "A", std::nullopt, at(1))});
    EXPECT_THROW(store().applyFeed(feed), PodcastStoreError);
    EXPECT_THROW(store().setFeed(feedURL, feed), PodcastStoreError);
    EXPECT_THROW(store().updateSettings("T", std::nullopt, std::nullopt), PodcastStoreError);
    // Repeats the first call to look at the exact message; that it throws is already checked
    // above.
    try {
        store().applyFeed(feed);
    } catch (const PodcastStoreError& error) {
        EXPECT_STREQ(error.what(), "This podcast's store has no podcast record.");
    }
    EXPECT_EQ(store().episodeCount(), 0);
}

TEST_F(PodcastStoreTest, InsertMissingAndDeleteTouchOnlyWhatTheyName) {
    store().createPodcast("Show", feedOf({parsedItem("a", "A", std::nullopt, at(1))}), feedURL, false, false);
    // "a" exists, so neither its title nor its date is taken from the new item; contrast
    // applyFeed, which would update it.
    EXPECT_EQ(store().insertMissingEpisodes({parsedItem("a", "Changed", std::nullopt, at(9))}), 0);
    EXPECT_EQ(store().episodeRef("a")->title, "A");
    EXPECT_EQ(store().insertMissingEpisodes(
                  {parsedItem("b", "B", std::nullopt, at(2)), parsedItem("b", "B2", std::nullopt, at(2))}),
              1);

    EXPECT_EQ(store().deleteEpisodes({"nope"}), 0);
    // The result counts episodes removed, not keys given: "a" is named twice and "nope" is
    // unknown, which makes 1.
    EXPECT_EQ(store().deleteEpisodes({"a", "a", "nope"}), 1);
    EXPECT_EQ(keysOf(store().episodeRefs()), std::vector<std::string>{"b"});
}

TEST_F(PodcastStoreTest, UpdateSettingsKeepsWhatIsNotGiven) {
    store().createPodcast("Show", std::nullopt, std::nullopt, "", std::nullopt, false, false);
    // An empty title counts as not given, while the flag beside it is still applied.
    store().updateSettings("", true, std::nullopt);
    auto podcast = *store().snapshot();
    EXPECT_EQ(podcast.title, "Show");
    EXPECT_TRUE(podcast.isPrivateFeed);
    EXPECT_FALSE(podcast.keepAudio);
    // Only an entirely empty title is ignored. The spaces around this one are stored as they are,
    // without trimming.
    store().updateSettings(" New ", std::nullopt, true);
    podcast = *store().snapshot();
    EXPECT_EQ(podcast.title, " New ");
    EXPECT_TRUE(podcast.isPrivateFeed);
    EXPECT_TRUE(podcast.keepAudio);
    // A call that changes nothing is allowed and is not an error.
    EXPECT_NO_THROW(store().updateSettings(std::nullopt, std::nullopt, std::nullopt));
}

TEST_F(PodcastStoreTest, EpisodeListsAreNewestFirstWithUndatedLast) {
    // The feed's order differs from the expected one, so a list in insertion order would fail. The
    // undated item stands in the middle of the feed and must still end last.
    store().createPodcast(
        "Show",
        feedOf({parsedItem("old", "Old", std::nullopt, at(100)), parsedItem("undated", "U", std::nullopt, std::nullopt),
                parsedItem("new", "New", std::nullopt, at(300)), parsedItem("mid", "Mid", std::nullopt, at(200))}),
        feedURL, false, false);
    EXPECT_EQ(keysOf(store().episodeRefs()), (std::vector<std::string>{"new", "mid", "old", "undated"}));
}

// Each row: the raw states as stored (written behind the store's back, so
// unknown raw strings are possible) and the queries expected to list it.
struct QueryRow {
    const char* name;
    const char* audio;
    // Decides whether the feed item gets an audio address; the raw states are written afterwards.
    bool enclosure;
    const char* transcript;
    const char* diarization;
    const char* analysis;
    const char* summary;
    // Compared with the fingerprint "current" by the stale query; absent means the analysis has
    // none recorded.
    std::optional<std::string> fingerprint;
    // Uses the short query names paired with the store's answers in the test, so both must be
    // spelled alike.
    std::vector<std::string> listedBy;
};

// Hands every statement that connections opened meanwhile start to `heard`,
// from the thread running it.
class StatementWatch {
public:
    // SQLite then calls onOpen for each connection opened in this process from now on. Connections
    // that are already open are not affected, so a store must be reopened to be heard.
    StatementWatch() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen)); }
    // Cancelling only stops new connections from being traced. Those opened meanwhile keep their
    // callback, so the function is emptied as well and they fall silent.
    ~StatementWatch() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
        heard = nullptr;
    }
    // A copy would remove the registration a second time, and too early for the other one.
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    // Static because SQLite calls plain functions that have no object to refer to. It is therefore
    // shared by all traced connections.
    static inline std::function<void(std::string_view)> heard;

private:
    // For this kind of event the last argument is the statement's SQL text. SQLite reports it as
    // the statement starts to run, which is before a COMMIT has taken effect.
    static int onStatement(unsigned, void*, void*, void* sql) {
        if (heard) heard(static_cast<const char*>(sql));
        return 0;
    }
    // The signature is the one SQLite expects of an extension's entry point. A result other than
    // SQLITE_OK would make opening the connection fail.
    static int onOpen(sqlite3* database, char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(database, SQLITE_TRACE_STMT, onStatement, nullptr);
        return SQLITE_OK;
    }
};

// A list's read is sealed before its transaction ends: once it has ended a
// commit may land, and a caller coming after that must read anew rather
// than share the list read before it.
TEST_F(PodcastStoreTest, AListReadIsSealedBeforeItsTransactionEnds) {
    store().createPodcast("Show", feedOf({parsedItem("a", "A", std::nullopt, at(1))}), feedURL, false, false);
    const StatementWatch watch;
    // Needed after the watch is set up, since the store's first connection was opened before it
    // and is not traced.
    reopen();
    std::vector<bool> sharedAtItsEnd;
    // Set after reopening, so statements run while the store opens are not recorded. At each
    // COMMIT it notes whether a caller arriving at that moment would still share the running read.
    StatementWatch::heard = [&](std::string_view sql) {
        if (sql == "COMMIT") sharedAtItsEnd.push_back(store().isReadingEpisodeRefs());
    };
    EXPECT_EQ(keysOf(store().episodeRefs()), std::vector<std::string>{"a"});
    // Exactly one COMMIT is expected; without this check the next line could read from an empty
    // vector.
    ASSERT_EQ(sharedAtItsEnd.size(), 1U) << "one transaction";
    EXPECT_FALSE(sharedAtItsEnd[0]);
    EXPECT_FALSE(store().isReadingEpisodeRefs());
}

TEST_F(PodcastStoreTest, WorkQueriesCompareTheRawStates) {
    // Pairs of rows differ in one point to show which field decides. "discarded" is listed for
    // diarization because its enclosure can supply the audio again; "discarded-no-enclosure" is
    // not. "downloaded-no-enclosure" is listed because the audio is already there.
    // "no-fingerprint" must count as stale, although in SQL a plain inequality with NULL would not
    // select it.
    const std::vector<QueryRow> rows = {
        {"fresh",
         "none",
         true,
         "none",
         "none",
         "none",
         "none",
         std::nullopt,
         {"download", "transcription", "diarization"}},
        {"no-enclosure", "none", false, "none", "none", "none", "none", std::nullopt, {}},
        {"discarded",
         "discarded",
         true,
         "done",
         "none",
         "none",
         "none",
         std::nullopt,
         {"diarization", "transcribed", "analysis"}},
        {"discarded-no-enclosure",
         "discarded",
         false,
         "done",
         "none",
         "none",
         "none",
         std::nullopt,
         {"transcribed", "analysis"}},
        {"downloaded-no-enclosure",
         "downloaded",
         false,
         "failed",
         "failed",
         "none",
         "none",
         std::nullopt,
         {"transcription", "diarization"}},
        {"analysis-failed",
         "downloaded",
         true,
         "done",
         "done",
         "failed",
         "none",
         std::nullopt,
         {"transcribed", "analysis"}},
        {"current-analysis", "downloaded", true, "done", "done", "done", "done", "current", {"transcribed"}},
        {"old-analysis",
         "downloaded",
         true,
         "done",
         "done",
         "done",
         "failed",
         "older",
         {"transcribed", "stale", "summary"}},
        {"no-fingerprint", "downloaded", true, "done", "done", "done", "done", std::nullopt, {"transcribed", "stale"}},
        {"cleared-transcript",
         "downloaded",
         true,
         "none",
         "done",
         "done",
         "none",
         "current",
         {"transcription", "summary"}},
        {"unknown-raw", "Downloaded", true, "DONE", "done", "none", "none", std::nullopt, {"transcription"}},
    };
    std::vector<ParsedEpisode> items;
    // Dates fall by one second per row, from 1000 for the first to 990 for the eleventh, so the
    // table's order is the newest-first order the queries must return.
    for (std::size_t i = 0; i < rows.size(); ++i)
        items.push_back(parsedItem(
            rows[i].name, rows[i].name,
            rows[i].enclosure ? std::optional<std::string>("https://cdn.example/" + std::string(rows[i].name) + ".mp3")
                              : std::nullopt,
            at(static_cast<std::int64_t>(1000 - i))));
    store().createPodcast("Show", feedOf(items), feedURL, false, false);
    {
        // Writes through a connection of its own, since the store's marks offer only known states
        // and could not produce "DONE". The block ends the connection before the store runs its
        // queries.
        auto database = other();
        SqliteStatement update(
            database, "UPDATE Episode SET audioStateRaw = ?2, transcriptStateRaw = ?3, diarizationStateRaw = "
                      "?4, analysisStateRaw = ?5, summaryStateRaw = ?6, promptFingerprint = ?7 WHERE key = ?1");
        for (const auto& row : rows) {
            // SQLite refuses new values for a statement that has run and was not reset.
            update.reset();
            update.bind(1, row.name);
            update.bind(2, row.audio);
            update.bind(3, row.transcript);
            update.bind(4, row.diarization);
            update.bind(5, row.analysis);
            update.bind(6, row.summary);
            update.bind(7, row.fingerprint);
            update.run();
        }
    }
    // Each of the seven queries runs once over all rows, so a row listed where it should not be is
    // noticed as well as one left out.
    const std::vector<std::pair<std::string, std::vector<std::string>>> answers = {
        {"download", keysOf(store().episodesNeedingDownload())},
        {"transcription", keysOf(store().episodesNeedingTranscription())},
        {"diarization", keysOf(store().episodesNeedingDiarization())},
        {"transcribed", keysOf(store().transcribedEpisodes())},
        {"analysis", keysOf(store().episodesNeedingAnalysis())},
        {"stale", keysOf(store().episodesWithStaleAnalysis("current"))},
        {"summary", keysOf(store().episodesNeedingSummary())},
    };
    for (const auto& [query, listed] : answers) {
        // Built by walking the rows in table order and keeping those that name the query.
        std::vector<std::string> expected;  // rows are in publication order, newest first
        for (const auto& row : rows)
            if (std::ranges::find(row.listedBy, query) != row.listedBy.end()) expected.push_back(row.name);
        EXPECT_EQ(listed, expected) << query;
    }
}

// Each row: a mark applied to an episode prepared with every result field set,
// and what the episode looks like afterwards.
struct MarkRow {
    const char* name;
    // Can make more than one call, for cases where the state before the mark matters.
    std::function<void(PodcastStore&, const std::string&)> mark;
    // Receives the episode as read back from the store after the mark.
    std::function<void(const EpisodeRef&)> check;
};

// Each row works on an episode of its own, keyed by the row's name, so no mark can disturb another
// row. The checks cover fields that must change and, in many rows, fields that must stay. A
// playback position of -3.5 must come back unchanged, so the store does not limit it.
TEST_F(PodcastStoreTest, MarksSetExactlyTheirFields) {
    const Instant measuredAt = at(1'600'000'000);
    const std::vector<MarkRow> rows = {
        {"markDownloaded", [](PodcastStore& s, const std::string& k) { s.markDownloaded(k, "new.mp3", 77); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.audioState, AudioState::downloaded);
             EXPECT_EQ(e.audioFileName, std::optional<std::string>("new.mp3"));
             EXPECT_EQ(e.audioBytes, std::optional<std::int64_t>(77));
             EXPECT_FALSE(e.lastError);
         }},
        {"markAudioRemoved on a transcribed episode",
         [](PodcastStore& s, const std::string& k) { s.markAudioRemoved(k); },
         [](const EpisodeRef& e) {
             // The audio is remembered as discarded because its transcript is done, so it is not
             // to be downloaded again.
             EXPECT_EQ(e.audioState, AudioState::discarded);
             EXPECT_FALSE(e.audioFileName);
             EXPECT_FALSE(e.audioBytes);
             EXPECT_EQ(e.transcriptState, TranscriptState::done);
         }},
        {"markAudioRemoved after a failed transcript",
         [](PodcastStore& s, const std::string& k) {
             // The failed transcript replaces the finished one, so removing the audio gives none,
             // and the episode can be downloaded again.
             s.markTranscriptFailed(k, "boom");
             s.markAudioRemoved(k);
         },
         [](const EpisodeRef& e) { EXPECT_EQ(e.audioState, AudioState::none); }},
        {"markTranscribed", [](PodcastStore& s, const std::string& k) { s.markTranscribed(k); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.transcriptState, TranscriptState::done);
             // Whether a transcript has words was measured on the previous one, so marking a new
             // one makes the answer unknown, not false.
             EXPECT_FALSE(e.transcriptHasWords);
             EXPECT_FALSE(e.lastError);
         }},
        {"markTranscriptFailed", [](PodcastStore& s, const std::string& k) { s.markTranscriptFailed(k, "bad"); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.transcriptState, TranscriptState::failed);
             EXPECT_EQ(e.lastError, std::optional<std::string>("bad"));
             // The failure concerns the transcript alone; the earlier analysis is still there.
             EXPECT_EQ(e.analysisState, AnalysisState::done);
         }},
        {"clearTranscript", [](PodcastStore& s, const std::string& k) { s.clearTranscript(k); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.transcriptState, TranscriptState::none);
             EXPECT_FALSE(e.transcriptHasWords);
             // Clearing is not a success, so the earlier error stays, unlike with markTranscribed.
             // The later steps keep their results too.
             EXPECT_EQ(e.lastError, std::optional<std::string>("earlier"));
             EXPECT_EQ(e.diarizationState, DiarizationState::done);
             EXPECT_EQ(e.analysisState, AnalysisState::done);
             EXPECT_EQ(e.summaryState, SummaryState::done);
             EXPECT_EQ(e.audioState, AudioState::downloaded) << "kept audio stays";
         }},
        {"clearTranscript after the audio was discarded",
         [](PodcastStore& s, const std::string& k) {
             // The order matters: with the transcript still done, removal gives discarded, and
             // clearing the transcript then turns that into none.
             s.markAudioRemoved(k);
             s.clearTranscript(k);
         },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.transcriptState, TranscriptState::none);
             EXPECT_EQ(e.audioState, AudioState::none) << "nothing is left of the transcription it was discarded after";
         }},
        {"markDiarizationFailed", [](PodcastStore& s, const std::string& k) { s.markDiarizationFailed(k, "no voice"); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.diarizationState, DiarizationState::failed);
             EXPECT_EQ(e.lastError, std::optional<std::string>("no voice"));
         }},
        {"clearDiarization", [](PodcastStore& s, const std::string& k) { s.clearDiarization(k); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.diarizationState, DiarizationState::none);
             EXPECT_EQ(e.lastError, std::optional<std::string>("earlier"));
         }},
        {"markAnalysisFailed keeps the previous result",
         [](PodcastStore& s, const std::string& k) { s.markAnalysisFailed(k, "quota"); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.analysisState, AnalysisState::failed);
             // A failed new attempt leaves the fingerprint, model and token counts of the last
             // good analysis in place.
             EXPECT_EQ(e.promptFingerprint, std::optional<std::string>("fp"));
             EXPECT_EQ(e.analysisModel, std::optional<std::string>("model"));
             EXPECT_EQ(e.inputTokens, 10);
             EXPECT_EQ(e.lastError, std::optional<std::string>("quota"));
         }},
        {"clearAnalysis keeps the token counts", [](PodcastStore& s, const std::string& k) { s.clearAnalysis(k); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.analysisState, AnalysisState::none);
             // Fingerprint and model describe the analysis and go with it, while the token counts
             // stay.
             EXPECT_FALSE(e.promptFingerprint);
             EXPECT_FALSE(e.analysisModel);
             EXPECT_EQ(e.inputTokens, 10);
             EXPECT_EQ(e.outputTokens, 20);
         }},
        {"markSummaryFailed", [](PodcastStore& s, const std::string& k) { s.markSummaryFailed(k, "x"); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.summaryState, SummaryState::failed);
             EXPECT_EQ(e.analysisState, AnalysisState::done);
         }},
        {"clearSummary", [](PodcastStore& s, const std::string& k) { s.clearSummary(k); },
         [](const EpisodeRef& e) { EXPECT_EQ(e.summaryState, SummaryState::none); }},
        {"recordError", [](PodcastStore& s, const std::string& k) { s.recordError(k, "network"); },
         [](const EpisodeRef& e) {
             EXPECT_EQ(e.lastError, std::optional<std::string>("network"));
             EXPECT_EQ(e.audioState, AudioState::downloaded);
         }},
        {"setPlaybackPosition", [](PodcastStore& s, const std::string& k) { s.setPlaybackPosition(k, -3.5); },
         [](const EpisodeRef& e) { EXPECT_EQ(e.playbackPosition, -3.5); }},
        {"markTranscribed after a measurement", [](PodcastStore& s, const std::string& k) { s.markTranscribed(k); },
         [&](const EpisodeRef& e) {
             EXPECT_FALSE(e.transcriptHasWords);
             // The date of the measurement remains, although its answer about words no longer
             // holds.
             EXPECT_EQ(e.promptMeasuredAt, std::optional<Instant>(measuredAt));
         }},
    };
    std::vector<ParsedEpisode> items;
    // All items share one audio address and date and differ in guid and title, and each must still
    // become an episode of its own.
    for (const auto& row : rows) items.push_back(parsedItem(row.name, row.name, "https://cdn.example/a.mp3", at(1)));
    store().createPodcast("Show", feedOf(items), feedURL, false, false);
    std::vector<PromptSizeMeasurement> sizes;
    // Brings each episode to the same full state. The error is recorded last because some of the
    // marks before it clear the error, and the checks rely on "earlier" being there.
    for (const auto& row : rows) {
        store().markDownloaded(row.name, "a.mp3", 5);
        store().markTranscribed(row.name);
        store().markDiarized(row.name);
        store().markAnalyzed(row.name, "fp", "model", 10, 20);
        store().markSummarized(row.name);
        store().recordError(row.name, "earlier");
        sizes.push_back({row.name, 4000, measuredAt, true});
    }
    // Comes after all marks, since markTranscribed would wipe the measured answer about words
    // again.
    store().setPromptSizes(sizes);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Confirms the starting state; otherwise a check that the field is absent would pass
        // without the mark doing anything.
        ASSERT_EQ(store().episodeRef(row.name)->transcriptHasWords, std::optional<bool>(true));
        row.mark(store(), row.name);
        row.check(*store().episodeRef(row.name));
    }
}

TEST_F(PodcastStoreTest, MarkingAnUnknownEpisodeChangesNothing) {
    store().createPodcast("Show", feedOf({parsedItem("a", "A", std::nullopt, at(1))}), feedURL, false, false);
    int commits = 0;
    // The result is kept in a variable because the subscription ends with it, and the count would
    // then stay 0 for the wrong reason.
    const auto subscription = store().subscribe([&](const PodcastStoreChange&) { ++commits; });
    try {
        store().markTranscribed("b");
        // Reached only when no exception was thrown, in which case the catch block would check
        // nothing.
        FAIL() << "expected noEpisode";
    } catch (const PodcastStoreError& error) {
        EXPECT_EQ(error, PodcastStoreError::noEpisode());
        EXPECT_STREQ(error.what(), "That episode is not in the store.");
    }
    // Empty batches are accepted, but they must not be announced to observers as a change.
    store().setPromptSizes({});
    store().markImported({}, {}, {});
    EXPECT_EQ(commits, 0);
}

TEST_F(PodcastStoreTest, ImportMarksUseTheImportedDatesAndSkipUnknownKeys) {
    store().createPodcast(
        "Show", feedOf({parsedItem("a", "A", std::nullopt, at(1)), parsedItem("b", "B", std::nullopt, at(2))}), feedURL,
        false, false);
    // Gives "b" a failed state and an error for the import to replace.
    store().markDiarizationFailed("b", "kept");
    // The arguments are transcribed keys, analyses with their own dates, and diarized keys. Unlike
    // a single mark, which throws for an unknown episode, the import passes over "zz" and still
    // saves the rest.
    store().markImported({"a", "zz"}, {{"b", "fp", "m", 1, 2, at(42)}, {"zz", "fp", "m", 1, 2, at(42)}}, {"b"});
    const auto a = *store().episodeRef("a");
    EXPECT_EQ(a.transcriptState, TranscriptState::done);
    const auto b = *store().episodeRef("b");
    EXPECT_EQ(b.diarizationState, DiarizationState::done);
    EXPECT_EQ(b.analysisState, AnalysisState::done);
    EXPECT_EQ(b.outputTokens, 2);
    EXPECT_FALSE(b.lastError);  // cleared by the analysis, which comes last
    auto database = other();
    SqliteStatement analyzedAt(database, "SELECT analyzedAt FROM Episode WHERE key = 'b'");
    ASSERT_TRUE(analyzedAt.step());
    // Expects the imported date, 42 seconds or 42000000 microseconds, and not the time on the
    // store's clock.
    EXPECT_EQ(analyzedAt.int64(0), std::chrono::microseconds(std::chrono::seconds(42)).count());
}

TEST_F(PodcastStoreTest, AFailedOperationLeavesTheDatabaseAsItWas) {
    store().createPodcast("Show", feedOf({parsedItem("a", "A", std::nullopt, at(1))}), feedURL, false, false);
    const auto before = store().snapshot();
    int commits = 0;
    const auto subscription = store().subscribe([&](const PodcastStoreChange&) { ++commits; });

    // Makes any update of the Podcast table fail while episodes can still be inserted, so the
    // operation breaks after part of its work is done.
    other().execute("CREATE TRIGGER refuse BEFORE UPDATE ON Podcast BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The episodes are inserted before the podcast's fields fail to save.
    EXPECT_THROW(store().applyFeed(
                     feedOf({parsedItem("b", "B", std::nullopt, at(2)), parsedItem("c", "C", std::nullopt, at(3))})),
                 SqliteError);
    EXPECT_THROW(store().setFeed(*Url::parse("https://moved.example/"), feedOf({})), SqliteError);
    // Removed so that the following save can succeed and show whether anything from the failed
    // ones was left waiting.
    other().execute("DROP TRIGGER refuse");

    // An unrelated, successful save afterwards must not carry any of it.
    store().markTranscribed("a");
    // Only the last mark was committed; the two failed operations must not have told observers
    // anything.
    EXPECT_EQ(commits, 1);
    // Reads from the file through a new store, so that nothing held in memory can hide what was
    // really saved.
    reopen();
    EXPECT_EQ(keysOf(store().episodeRefs()), std::vector<std::string>{"a"});
    EXPECT_EQ(store().snapshot()->feedURL, before->feedURL);
    EXPECT_EQ(store().snapshot()->lastRefreshedAt, before->lastRefreshedAt);
}

TEST_F(PodcastStoreTest, ObserversHearOfEachCommitWithWhatChanged) {
    std::vector<PodcastStoreChange> heard;
    auto subscription = store().subscribe([&](const PodcastStoreChange& change) { heard.push_back(change); });
    store().createPodcast("Show", feedOf({parsedItem("a", "A", std::nullopt, at(1))}), feedURL, false, false);
    store().markTranscribed("a");
    // A read, which must not be announced. The two expected entries are the creation and the first
    // mark.
    store().episodeRefs();
    // Ends the subscription, so the mark after it goes unheard.
    subscription.reset();
    store().markDiarized("a");
    ASSERT_EQ(heard.size(), 2u);
    // Creating reports the podcast and the inserted episode, whereas a mark reports its episode
    // alone.
    EXPECT_TRUE(heard[0].podcast);
    EXPECT_EQ(heard[0].episodes, std::vector<std::string>{"a"});
    EXPECT_FALSE(heard[1].podcast);
    EXPECT_EQ(heard[1].episodes, std::vector<std::string>{"a"});
}

// Replaces the plain store of the base fixture with one bound to a podcast's lifetime. The podcast
// has to be registered before access to it is requested, and the record is created while it is
// still open.
class LeasedPodcastStoreTest : public PodcastStoreTest {
protected:
    LeasedPodcastStoreTest() {
        lifetime_.registerPodcast(podcast_);
        store_ = std::make_unique<PodcastStore>(PodcastSchema::container(folder_), lifetime_,
                                                lifetime_.access(podcast_), clock_);
        store().createPodcast("Show", feedOf({parsedItem("a", "A", std::nullopt, at(1))}), feedURL, false, false);
    }

    // Gives named calls that can run in this order on one store holding episode "a". The lambdas
    // capture the feed and address by value, because they are used after this function has
    // returned. An operation added to the store belongs here as well, so that the lifetime tests
    // cover it.
    static std::vector<std::pair<const char*, std::function<void(PodcastStore&)>>> everyOperation() {
        const ParsedFeed feed = feedOf({parsedItem("z", "Z", std::nullopt, at(9))});
        const Url url = *Url::parse("https://example.com/other.xml");
        return {
            {"episodeCount", [](PodcastStore& s) { s.episodeCount(); }},
            {"snapshot", [](PodcastStore& s) { s.snapshot(); }},
            {"createPodcast from a feed", [=](PodcastStore& s) { s.createPodcast("T", feed, url, false, false); }},
            {"createPodcast", [](PodcastStore& s) { s.createPodcast("T", {}, {}, "", {}, false, false); }},
            {"setFeed", [=](PodcastStore& s) { s.setFeed(url, feed); }},
            {"applyFeed", [=](PodcastStore& s) { s.applyFeed(feed); }},
            {"insertMissingEpisodes", [=](PodcastStore& s) { s.insertMissingEpisodes(feed.episodes); }},
            {"updateSettings", [](PodcastStore& s) { s.updateSettings("T", true, true); }},
            {"episodeRef", [](PodcastStore& s) { s.episodeRef("a"); }},
            {"episodeRefs", [](PodcastStore& s) { s.episodeRefs(); }},
            {"episodesNeedingDownload", [](PodcastStore& s) { s.episodesNeedingDownload(); }},
            {"episodesNeedingTranscription", [](PodcastStore& s) { s.episodesNeedingTranscription(); }},
            {"episodesNeedingDiarization", [](PodcastStore& s) { s.episodesNeedingDiarization(); }},
            {"transcribedEpisodes", [](PodcastStore& s) { s.transcribedEpisodes(); }},
            {"episodesNeedingAnalysis", [](PodcastStore& s) { s.episodesNeedingAnalysis(); }},
            {"episodesWithStaleAnalysis", [](PodcastStore& s) { s.episodesWithStaleAnalysis("x"); }},
            {"episodesNeedingSummary", [](PodcastStore& s) { s.episodesNeedingSummary(); }},
            {"markTranscribed", [](PodcastStore& s) { s.markTranscribed("a"); }},
            {"markTranscriptFailed", [](PodcastStore& s) { s.markTranscriptFailed("a", "m"); }},
            {"clearTranscript", [](PodcastStore& s) { s.clearTranscript("a"); }},
            {"markDiarized", [](PodcastStore& s) { s.markDiarized("a"); }},
            {"markDiarizationFailed", [](PodcastStore& s) { s.markDiarizationFailed("a", "m"); }},
            {"clearDiarization", [](PodcastStore& s) { s.clearDiarization("a"); }},
            {"setPromptSizes", [](PodcastStore& s) { s.setPromptSizes({}); }},
            {"markAnalyzed", [](PodcastStore& s) { s.markAnalyzed("a", "f", "m", 1, 1); }},
            {"markAnalysisFailed", [](PodcastStore& s) { s.markAnalysisFailed("a", "m"); }},
            {"clearAnalysis", [](PodcastStore& s) { s.clearAnalysis("a"); }},
            {"markSummarized", [](PodcastStore& s) { s.markSummarized("a"); }},
            {"markSummaryFailed", [](PodcastStore& s) { s.markSummaryFailed("a", "m"); }},
            {"clearSummary", [](PodcastStore& s) { s.clearSummary("a"); }},
            {"markImported", [](PodcastStore& s) { s.markImported({}, {}, {}); }},
            {"markDownloaded", [](PodcastStore& s) { s.markDownloaded("a", "f", 1); }},
            {"markAudioRemoved", [](PodcastStore& s) { s.markAudioRemoved("a"); }},
            {"recordError", [](PodcastStore& s) { s.recordError("a", "m"); }},
            {"setPlaybackPosition", [](PodcastStore& s) { s.setPlaybackPosition("a", 1); }},
            {"mutateFiles", [](PodcastStore& s) { s.mutateFiles({}, [] { return 1; }); }},
            {"deleteEpisodes", [](PodcastStore& s) { s.deleteEpisodes({"a"}); }},  // last: the marks need "a"
        };
    }

    // Both members are initialised before the constructor's body runs, so the registration there
    // already has its identifier.
    PodcastLifetime lifetime_;
    Uuid podcast_ = Uuid::random();
};

TEST_F(LeasedPodcastStoreTest, EveryOperationFailsOnceThePodcastIsClosed) {
    // Read while the podcast is open, as the same call would throw after closing.
    const auto before = store().episodeRefs();
    lifetime_.close(podcast_);
    // Even calls with nothing to do, such as setPromptSizes with an empty list, must be refused,
    // so the check comes before a look at the arguments.
    for (const auto& [name, operation] : everyOperation()) EXPECT_THROW(operation(store()), CancellationError) << name;
    // Draining and forgetting end the old session before the same identifier is registered again.
    lifetime_.drain(podcast_);
    lifetime_.forget(podcast_);
    lifetime_.registerPodcast(podcast_);  // a new session: the old access stays refused
    // The kind of error changes: work on a closing podcast is cancelled, while access from an
    // earlier session is refused with a LibraryError even though the podcast is open again.
    for (const auto& [name, operation] : everyOperation()) EXPECT_THROW(operation(store()), LibraryError) << name;

    // A store without a lifetime can still read the file, and shows that none of the refused calls
    // wrote anything.
    PodcastStore look(PodcastSchema::container(folder_), clock_);
    EXPECT_EQ(look.episodeRefs(), before);
    EXPECT_EQ(look.snapshot()->title, "Show");
}

TEST_F(LeasedPodcastStoreTest, OperationsHoldALeaseAndFileWritesTakeTheWriteTurn) {
    // On an open podcast the same calls all succeed, so the failures in the previous test come
    // from closing and not from the calls.
    for (const auto& [name, operation] : everyOperation()) EXPECT_NO_THROW(operation(store())) << name;
    // Taken after the other operations, so a later difference comes from the file write below.
    const auto revision = store().access()->revision();
    bool ran = false;
    // Whatever the function returns is handed through to the caller, here 7.
    const int value = store().mutateFiles({}, [&] {
        EXPECT_NE(store().access()->revision(), revision);  // renewed as the write starts
        ran = true;
        return 7;
    });
    EXPECT_EQ(value, 7);
    // Shows that the function really ran, and with it the check inside.
    EXPECT_TRUE(ran);
    EXPECT_NE(store().access()->revision(), revision);
}

}  // namespace
}  // namespace velmarin
