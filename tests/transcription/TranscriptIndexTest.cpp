/*
 * Checks search over saved transcripts: fixture tests write transcript files into a temporary
 * podcast folder, load an index from it and compare hits, counts, order and returned transcripts.
 * A file changed on disk shows up in searches only after a load or reload. GatedIndex stops one
 * file inside read(), which lets tests search at a known moment of a load on another thread. The
 * TranscriptFind tests at the end need no files; they check matching, row lookup and stepping on
 * plain values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/PodcastLifetime.h"
#include "support/TemporaryFolder.h"
#include "support/Text.h"
#include "support/Uuid.h"
#include "transcription/TranscriptFiles.h"
#include "transcription/TranscriptFind.h"
#include "transcription/TranscriptIndex.h"

namespace velmarin {
namespace {

// Days count from 20,000 days after the epoch; the tests rely on the order of these dates, not on
// their calendar values.
std::chrono::sys_seconds day(int number) { return std::chrono::sys_seconds{std::chrono::days{20000 + number}}; }

class TranscriptIndexTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"velmarin-index-test-"};
    std::filesystem::path root = folder.path();

    // Writes an episode's transcript under the stem "s-<key>".
    void write(const std::string& key, std::optional<std::chrono::sys_seconds> published,
               const std::vector<std::string>& segmentTexts) {
        Transcript transcript;
        transcript.episodeKey = key;
        transcript.episodeTitle = "Title " + key;
        transcript.publishedAt = published;
        transcript.model = "m";
        transcript.duration = 100;
        for (std::size_t index = 0; index < segmentTexts.size(); ++index) {
            auto start = static_cast<double>(index);
            transcript.segments.push_back({start, start + 1, segmentTexts[index]});
        }
        // The file stem is "s-a" while the episode key is "a": reload() and transcript() take the
        // stem, search results and hit ids carry the key.
        TranscriptFiles::save(transcript, TranscriptFiles::path("s-" + key, PodcastFolder(root)));
    }

    static std::vector<std::string> keys(const TranscriptSearchResult& result) {
        std::vector<std::string> found;
        for (const auto& episode : result.episodes) {
            found.push_back(episode.episodeKey);
        }
        return found;
    }
};

// Text and query are both folded: plain "cafe" finds "CAFÉ", and an accented query finds an accent
// stored as a separate combining character. Episode "b" leads because day 2 is newer than day 1.
TEST_F(TranscriptIndexTest, IgnoresCaseAndAccentsInBothDirections) {
    write("a", day(1), {"Un CAFÉ au lait", "nothing here"});
    write("b", day(2), {"cafe\u0301 noir", "ÉCOLE"});  // decomposed accent
    TranscriptIndex index{PodcastFolder(root)};
    EXPECT_EQ(index.load(), 2u);

    for (const char* query : {"cafe", "CAFÉ", "  Café\n", "café"}) {
        auto result = index.search(query, 40, 300);
        EXPECT_EQ(result.totalHits, 2u) << query;
        EXPECT_EQ(keys(result), (std::vector<std::string>{"b", "a"})) << query;
    }
    auto result = index.search("\tcafé au ", 40, 300);
    EXPECT_EQ(result.query, "café au") << "trimmed, not folded";
    ASSERT_EQ(result.episodes.size(), 1u);
    const auto& hit = result.episodes[0].hits.at(0);
    EXPECT_EQ(hit.segmentIndex, 0u);
    EXPECT_EQ(hit.segment.text, "Un CAFÉ au lait") << "the stored text, not the folded one";
    EXPECT_EQ(hit.id(), "a#0");
    EXPECT_EQ(index.search("ecole", 40, 300).totalHits, 1u);
}

TEST_F(TranscriptIndexTest, MatchesPlainSubstringsWithinOneSegmentOnly) {
    write("a", day(1), {"concatenate", "the cat", "sat", "thecat", "cat's", "the  cat"});
    TranscriptIndex index{PodcastFolder(root)};
    index.load();
    // The five are "concatenate", "the cat", "thecat", "cat's" and "the  cat"; "sat" is the one
    // segment left out.
    EXPECT_EQ(index.search("cat", 40, 300).totalHits, 5u) << "no word boundaries; one hit per segment";
    EXPECT_EQ(index.search("the cat", 40, 300).totalHits, 1u) << "spacing must match";
    EXPECT_EQ(index.search("cat's", 40, 300).totalHits, 1u);
    // "the cat" + "sat" must not join across the segment boundary.
    EXPECT_EQ(index.search("catsat", 40, 300).totalHits, 0u);
    // The tail of "concatenate" plus the head of "the cat": a hit would mean the first two
    // segments were read as one string.
    EXPECT_EQ(index.search("enatethe", 40, 300).totalHits, 0u);
}

// The scan works on all segments back to back, sixteen bytes at a time; a
// plain per-segment search is the reference. Small alphabets make near misses,
// long and short segments put matches at every offset and at block edges.
TEST_F(TranscriptIndexTest, ScanAgreesWithAPlainSearchOfEachSegment) {
    // A fixed seed and plain remainders give the same texts and queries on every run; the standard
    // fixes the output of mt19937 but not that of the distribution classes.
    std::mt19937 random(7);
    // É takes two bytes and folds to the one-byte e, and ß folds to ss, so offsets in the folded
    // text drift away from those in the stored text.
    const std::vector<std::string> pieces = {"a", "b", "ab", " ", "É", "e", "ba", "\u00DF"};
    auto text = [&](std::size_t pieceCount) {
        std::string result;
        for (std::size_t index = 0; index < pieceCount; ++index) {
            result += pieces[random() % pieces.size()];
        }
        return result;
    };
    std::vector<std::string> segments;
    // Lengths count pieces of one or two bytes, so a text of 16 pieces has 16 to 32 bytes. Four
    // texts for each of twelve lengths make 48 segments, the first four of them empty.
    for (std::size_t length : {0, 1, 3, 15, 16, 17, 31, 40, 2, 90, 5, 33}) {
        for (int copy = 0; copy < 4; ++copy) {
            segments.push_back(text(length));
        }
    }
    write("mix", day(1), segments);
    TranscriptIndex index{PodcastFolder(root)};
    index.load();

    // No piece contains an s, so "ss" can match only through a folded ß.
    std::vector<std::string> queries = {"a", "e", "ss", "abab", "ba ba", "eeé", "aaaaaaaaaaaaaaaaab"};
    for (int extra = 0; extra < 40; ++extra) {
        const std::string& source = segments[random() % segments.size()];
        // Sizes below 2 have to go: size() - 1 is the divisor below, zero for one byte and a huge
        // wrapped-around value for none.
        if (source.size() < 2) {
            continue;
        }
        std::size_t begin = random() % (source.size() - 1);
        // At least two bytes remain after begin: with 10 bytes and begin 8 the length is 1 or 2.
        // The cut goes by bytes and may split É or ß, which the UTF-8 check below filters out.
        std::size_t length = 1 + random() % std::min<std::size_t>(source.size() - begin, 24);
        queries.push_back(source.substr(begin, length));
    }
    for (const auto& query : queries) {
        std::string trimmed = text::trimmed(query);
        // Blank queries have to be skipped because find() locates an empty string in every
        // segment, while the index reports no hits for one.
        if (trimmed.empty() || !text::isValidUtf8(trimmed)) {
            continue;
        }
        std::vector<std::size_t> expected;
        for (std::size_t segment = 0; segment < segments.size(); ++segment) {
            if (text::fold(segments[segment]).find(text::fold(trimmed)) != std::string::npos) {
                expected.push_back(segment);
            }
        }
        // The limit of 1000 hits exceeds the 48 segments, so nothing is truncated and the lists
        // can be compared whole.
        auto result = index.search(query, 1000, 10);
        std::vector<std::size_t> found;
        for (const auto& episode : result.episodes) {
            for (const auto& hit : episode.hits) {
                found.push_back(hit.segmentIndex);
            }
        }
        EXPECT_EQ(found, expected) << "query \"" << query << "\"";
        EXPECT_EQ(result.totalHits, expected.size()) << "query \"" << query << "\"";
    }
}

TEST_F(TranscriptIndexTest, BlankQueryFindsNothingButCountsTheTranscripts) {
    write("a", day(1), {"x"});
    write("b", std::nullopt, {"y"});
    TranscriptIndex index{PodcastFolder(root)};
    index.load();
    auto result = index.search(" \n\t ", 40, 300);
    EXPECT_EQ(result, (TranscriptSearchResult{"", {}, 0, 2}));
}

TEST_F(TranscriptIndexTest, ListsAtMostTheLimitPerEpisodeAndCountsTheRest) {
    write("a", day(1), std::vector<std::string>(45, "match"));
    TranscriptIndex index{PodcastFolder(root)};
    index.load();

    auto result = index.search("match", 40, 300);
    ASSERT_EQ(result.episodes.size(), 1u);
    const auto& episode = result.episodes[0];
    ASSERT_EQ(episode.hits.size(), 40u);
    for (std::size_t index = 0; index < 40; ++index) {
        EXPECT_EQ(episode.hits[index].segmentIndex, index);
    }
    EXPECT_EQ(episode.truncated, 5u);
    EXPECT_EQ(result.totalHits, 45u);
    EXPECT_EQ(episode.episodeTitle, "Title a");
    EXPECT_EQ(episode.publishedAt, day(1));

    auto none = index.search("match", 0, 300);
    EXPECT_TRUE(none.episodes.empty()) << "no listed hit, no episode";
    EXPECT_EQ(none.totalHits, 45u);
}

TEST_F(TranscriptIndexTest, NewestFirstUndatedLastAndOnlyTheFirstEpisodesKept) {
    write("old", day(1), {"word"});
    write("undated", std::nullopt, {"word"});
    // Two occurrences in one segment make one hit, so the total below is 5, not 6.
    write("new", day(9), {"word word"});
    write("tie1", day(5), {"word"});
    write("tie2", day(5), {"word"});
    write("mid", day(6), {"nothing"});
    TranscriptIndex index{PodcastFolder(root)};
    index.load();

    auto result = index.search("word", 40, 300);
    // Equal dates keep the scan order (stems in name order here).
    EXPECT_EQ(keys(result), (std::vector<std::string>{"new", "tie1", "tie2", "old", "undated"}));

    auto limited = index.search("word", 40, 4);
    EXPECT_EQ(keys(limited), (std::vector<std::string>{"new", "tie1", "tie2", "old"}));
    EXPECT_EQ(limited.totalHits, 5u) << "dropped episodes still count";
    EXPECT_EQ(limited.episodesSearched, 6u);
    EXPECT_TRUE(index.search("word", 40, 0).episodes.empty());
}

TEST_F(TranscriptIndexTest, StoppedSearchEndsAtTheSixteenthTranscriptWithNothing) {
    struct Row {
        const char* name;
        int transcripts;
        bool stopped;
        bool completes;
    };
    // The stop is requested before the search starts, so these rows locate the first look at the
    // token: 15 transcripts finish with 15 hits, 16 return nothing. The running row shows that 16
    // alone don't end a search.
    for (auto row : {Row{"FifteenStopped", 15, true, true}, Row{"SixteenStopped", 16, true, false},
                     Row{"ThirtyTwoStopped", 32, true, false}, Row{"SixteenRunning", 16, false, true}}) {
        TemporaryFolder podcast("velmarin-index-stop-");
        root = podcast.path();
        for (int number = 0; number < row.transcripts; ++number) {
            write("e" + std::to_string(100 + number), day(number), {"needle"});
        }
        TranscriptIndex index{PodcastFolder(root)};
        index.load();
        std::stop_source source;
        if (row.stopped) {
            source.request_stop();
        }
        // Even a stopped search fills in the trimmed query and the number of transcripts held, so
        // episodesSearched does not tell how far the scan got.
        auto result = index.search(" Needle ", 40, 300, source.get_token());
        EXPECT_EQ(result.query, "Needle") << row.name;
        EXPECT_EQ(result.episodesSearched, static_cast<std::size_t>(row.transcripts)) << row.name;
        if (row.completes) {
            EXPECT_EQ(result.totalHits, static_cast<std::size_t>(row.transcripts)) << row.name;
            EXPECT_EQ(result.episodes.size(), static_cast<std::size_t>(row.transcripts)) << row.name;
        } else {
            EXPECT_EQ(result.totalHits, 0u) << row.name;
            EXPECT_TRUE(result.episodes.empty()) << row.name;
        }
    }
}

TEST_F(TranscriptIndexTest, ReloadReplacesAddsOrDropsOneEpisode) {
    write("a", day(1), {"first words"});
    write("b", day(2), {"other words"});
    TranscriptIndex index{PodcastFolder(root)};
    index.loadIfNeeded();
    EXPECT_TRUE(index.isLoaded());

    write("a", day(1), {"second take"});
    // The entry is swapped as a whole: the old words stop matching as the new ones start.
    index.reload("s-a");
    EXPECT_EQ(index.search("first", 40, 300).totalHits, 0u);
    EXPECT_EQ(index.search("second", 40, 300).totalHits, 1u);

    std::filesystem::remove(TranscriptFiles::path("s-b", PodcastFolder(root)));
    index.reload("s-b");
    EXPECT_EQ(index.transcript("s-b"), std::nullopt);
    EXPECT_EQ(index.search("words", 40, 300).totalHits, 0u);
    EXPECT_EQ(index.count(), 1u);

    // A damaged file leaves the index too.
    std::ofstream(TranscriptFiles::path("s-a", PodcastFolder(root))) << "{ broken";
    index.reload("s-a");
    EXPECT_EQ(index.count(), 0u);

    // loadIfNeeded does nothing once loaded; load() reads everything again.
    write("c", day(3), {"late"});
    index.loadIfNeeded();
    EXPECT_EQ(index.count(), 0u);
    // One, not three: "b" has been deleted, "a" is still damaged, and "c" is read for the first
    // time.
    EXPECT_EQ(index.load(), 1u);
    ASSERT_TRUE(index.transcript("s-c"));
    EXPECT_EQ(index.transcript("s-c")->episodeKey, "c");
}

TEST_F(TranscriptIndexTest, ReloadBeforeTheFirstLoadAddsOneEpisodeAndLeavesTheRestForLater) {
    write("a", day(1), {"x"});
    write("b", day(2), {"x"});
    TranscriptIndex index{PodcastFolder(root)};
    // Adds one entry without marking the index as loaded; if it did, loadIfNeeded() below would
    // skip "b".
    index.reload("s-a");
    EXPECT_FALSE(index.isLoaded());
    EXPECT_EQ(index.count(), 1u);
    index.loadIfNeeded();
    EXPECT_EQ(index.count(), 2u);
}

TEST_F(TranscriptIndexTest, LeavesOutFilesThatCannotBeReadOrBreakTheBounds) {
    // Comes first because saving creates the "transcripts" folder, which the plain streams below
    // don't do.
    write("good", day(1), {"x"});
    std::ofstream(root / "transcripts" / "garbage.json") << "not json";
    Transcript beyond;
    beyond.episodeKey = "beyond";
    beyond.model = "m";
    beyond.segments = {{0, 604801, "x"}};
    // Written directly, since TranscriptFiles::save() refuses an end one second over seven days
    // (604800).
    std::ofstream(root / "transcripts" / "beyond.json") << beyond.toJson().dump();

    TranscriptIndex index{PodcastFolder(root)};
    EXPECT_EQ(index.load(), 1u);
    EXPECT_TRUE(index.transcript("s-good"));
    EXPECT_FALSE(index.transcript("beyond"));
}

TEST_F(TranscriptIndexTest, LoadsOnlyWhileTheSessionOfItsAccessIsOpen) {
    write("a", day(1), {"x"});
    PodcastLifetime lifetime;
    const Uuid podcast = Uuid::random();
    lifetime.registerPodcast(podcast);
    // The access belongs to the session open when it is made, not to the podcast id, so a later
    // session under the same id doesn't revive it.
    TranscriptIndex index(PodcastFolder(root), lifetime.access(podcast));
    EXPECT_EQ(index.load(), 1u);
    index.reload("s-a");
    EXPECT_EQ(index.count(), 1u);

    // The lease ended with each load: the session can close and go at once.
    lifetime.close(podcast);
    write("b", day(2), {"x"});
    // A refused load returns 0 but keeps what is held, so the return value and count() differ
    // here: 0 against 1.
    EXPECT_EQ(index.load(), 0u);
    index.reload("s-b");
    EXPECT_EQ(index.count(), 1u) << "a refused lease changes nothing";
    EXPECT_TRUE(index.isLoaded());
    EXPECT_NO_THROW(lifetime.forget(podcast));

    // A reopened podcast is a new session: the old access stays refused.
    lifetime.registerPodcast(podcast);
    EXPECT_EQ(index.load(), 0u);
    EXPECT_EQ(TranscriptIndex(PodcastFolder(root), lifetime.access(podcast)).load(), 2u);

    TranscriptIndex never(PodcastFolder(root), lifetime.access(Uuid::random()));
    EXPECT_EQ(never.load(), 0u) << "no session when the access was made";
    EXPECT_FALSE(never.isLoaded());
}

// Searches read a snapshot while reloads swap entries on another thread.
TEST_F(TranscriptIndexTest, SearchesWhileAnotherThreadReloads) {
    write("a", day(1), {"alpha"});
    write("b", day(2), {"steady alpha"});
    TranscriptIndex index{PodcastFolder(root)};
    index.load();

    std::thread reloader([&] {
        for (int round = 0; round < 40; ++round) {
            // Rounds run from 0 to 39, so the last one is odd and leaves "alpha" on disk. The
            // final count of 2 depends on that, and on joining the thread first.
            write("a", day(1), {round % 2 == 0 ? "beta" : "alpha"});
            index.reload("s-a");
        }
    });
    for (int round = 0; round < 300; ++round) {
        auto result = index.search("alpha", 40, 300);
        // "b" matches throughout and "a" only while it says alpha, so 1 and 2 are the valid
        // totals. Zero, or fewer than two transcripts searched, would mean a search saw an entry
        // missing in mid-swap.
        ASSERT_TRUE(result.totalHits == 1 || result.totalHits == 2) << result.totalHits;
        ASSERT_EQ(result.episodesSearched, 2u);
        ASSERT_EQ(result.episodes.size(), result.totalHits);
    }
    reloader.join();
    EXPECT_EQ(index.search("alpha", 40, 300).totalHits, 2u);
}

// The index keeps the folded text and the edits back to the original: every
// segment must come back byte for byte, also where folding changes lengths.
TEST_F(TranscriptIndexTest, GivesBackTheOriginalTextOfEverySegmentButNoWords) {
    const std::vector<std::string> texts = {
        "Plain lower case only",
        "The Podcast ABOUT Coffee",
        "Straße und Ärger über Œuvre",
        "cafe\u0301 with a decomposed accent",
        " \u0301mark after a space",
        "  two  spaces\tand a tab ",
        "İstanbul and ǅ and ﬁne",
        "emoji 🎙️ and 日本語",
        "",
    };
    Transcript transcript;
    transcript.episodeKey = "k";
    transcript.episodeTitle = "T";
    transcript.model = "m";
    for (std::size_t index = 0; index < texts.size(); ++index) {
        // Multiples of 1.5 and offsets of 1.25 are exact in binary here, so the times can be
        // compared for equality after the round trip.
        transcript.segments.push_back({index * 1.5, index * 1.5 + 1.25, texts[index]});
    }
    // One word goes into the file so that the empty list below shows the index dropping words, not
    // a file without any.
    transcript.words = {{"Plain", 0, 0.5, 0.9}};
    TranscriptFiles::save(transcript, TranscriptFiles::path("s-k", PodcastFolder(root)));

    TranscriptIndex index{PodcastFolder(root)};
    index.load();
    auto held = index.transcript("s-k");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->segments, transcript.segments);
    EXPECT_TRUE(held->words.empty());

    // Hits carry the original text and times too.
    auto result = index.search("STRASSE", 40, 300);
    ASSERT_EQ(result.episodes.size(), 1u);
    ASSERT_EQ(result.episodes[0].hits.size(), 1u);
    EXPECT_EQ(result.episodes[0].hits[0].segment, transcript.segments[2]);
    EXPECT_EQ(index.search("istanbul", 40, 300).totalHits, 1u);
    EXPECT_EQ(index.search("two  spaces", 40, 300).totalHits, 1u);
}

// A reader that holds one file, once asked to, until the test lets it go.
class GatedIndex final : public TranscriptIndex {
public:
    using TranscriptIndex::TranscriptIndex;
    // Call this before the load starts and name a file that will be read: waitUntilHeld() blocks
    // until a reader arrives, forever if none does. Clearing arrived_ keeps an earlier hold from
    // satisfying the next wait.
    void hold(std::string stem) {
        std::lock_guard lock(mutex_);
        held_ = std::move(stem);
        arrived_ = false;
    }
    // A reader that got there before this call has already set arrived_, so the predicate covers a
    // notification sent too early.
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return arrived_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }

protected:
    // Runs on the loading threads. A matching file reports its arrival, then sleeps until
    // release() empties held_; others pass straight through. The wait gives up the mutex, so the
    // held reader doesn't block the rest.
    Transcript read(const std::filesystem::path& file, TranscriptTextReader::FileReader& reader) const override {
        {
            // The inner block drops the lock before the real read, so files can still be read in
            // parallel.
            std::unique_lock lock(mutex_);
            if (!held_.empty() && file.stem() == held_) {
                arrived_ = true;
                // One condition serves both directions, the test waiting for arrival and the
                // reader for release, hence notify_all().
                changed_.notify_all();
                changed_.wait(lock, [this] { return held_.empty(); });
            }
        }
        return TranscriptIndex::read(file, reader);
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string held_;
    mutable bool arrived_ = false;
};

TEST_F(TranscriptIndexTest, SearchAnswersOverWhatIsLoadedWhileTheRestStillLoads) {
    constexpr int files = 40;
    for (int number = 0; number < files; ++number) {
        // Names sort as text: s-e10 to s-e39 come before s-e4, and s-e9 is last.
        write("e" + std::to_string(number), day(number), {"common phrase", "number " + std::to_string(number)});
    }
    GatedIndex index{PodcastFolder(root)};
    EXPECT_EQ(index.progress(), (TranscriptIndexProgress{0, 0, false}));
    // The last file in name order is the last one any reader takes.
    index.hold("s-e9");
    std::thread loader([&] { index.loadIfNeeded(); });
    index.waitUntilHeld();
    // Being taken last doesn't mean the others have finished, so wait until 39 of 40 are in before
    // counting hits.
    while (index.progress().loaded < files - 1) {
        std::this_thread::yield();  // the other readers finish their last files
    }

    auto partial = index.search("common", 40, 300);
    EXPECT_EQ(partial.totalHits, static_cast<std::size_t>(files - 1));
    EXPECT_EQ(partial.episodesSearched, static_cast<std::size_t>(files - 1));
    EXPECT_EQ(index.search("number 9", 40, 300).totalHits, 0u);
    EXPECT_EQ(index.progress(), (TranscriptIndexProgress{files - 1, files, false}));
    EXPECT_FALSE(index.isLoaded());

    index.release();
    loader.join();
    EXPECT_EQ(index.progress(), (TranscriptIndexProgress{files, files, true}));
    EXPECT_EQ(index.search("common", 40, 300).totalHits, static_cast<std::size_t>(files));
    EXPECT_EQ(keys(index.search("number 9", 40, 300)), (std::vector<std::string>{"e9"}));
}

// A full reload of a loaded index builds aside: searches see the old set
// whole until the new one replaces it.
TEST_F(TranscriptIndexTest, ReloadingEverythingKeepsTheOldSetSearchableMeanwhile) {
    for (int number = 0; number < 10; ++number) {
        write("e" + std::to_string(number), day(number), {"old text"});
    }
    GatedIndex index{PodcastFolder(root)};
    index.load();
    for (int number = 0; number < 10; ++number) {
        write("e" + std::to_string(number), day(number), {"new text"});
    }
    index.hold("s-e9");
    std::thread loader([&] { index.load(); });
    // From here the reload can't finish: the new text is on disk for all ten episodes, yet
    // searches answer from the old set.
    index.waitUntilHeld();
    EXPECT_EQ(index.search("old", 40, 300).totalHits, 10u);
    EXPECT_EQ(index.search("new", 40, 300).totalHits, 0u);
    // The flag stays true in a repeated load, unlike in a first one, since a whole set remains
    // searchable.
    EXPECT_TRUE(index.progress().complete);
    index.release();
    loader.join();
    EXPECT_EQ(index.search("old", 40, 300).totalHits, 0u);
    EXPECT_EQ(index.search("new", 40, 300).totalHits, 10u);
}

TEST(TranscriptFind, MatchesTrimmedQueryIgnoringCaseAndAccents) {
    std::vector<std::string> texts = {"Crème brûlée", "creme", "nothing", "CRÈME"};
    EXPECT_EQ(TranscriptFind::matches(texts, " creme "), (std::vector<std::size_t>{0, 1, 3}));
    EXPECT_EQ(TranscriptFind::matches(texts, "BRULEE"), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(TranscriptFind::matches(texts, " \n").empty());
    EXPECT_TRUE(TranscriptFind::matches({}, "creme").empty());
}

TEST(TranscriptFind, RowAtATime) {
    // The first span ends at 10.1 but counts until 10.5. So 10.2 is still in row 0, while 10.7
    // lies in the gap before 11 and goes to row 1.
    std::vector<std::pair<double, double>> spans = {{10, 10.1}, {11, 12}};
    EXPECT_EQ(TranscriptFind::row(10.2, spans), 0u) << "short spans last half a second";
    EXPECT_EQ(TranscriptFind::row(10.7, spans), 1u) << "the next span after the time";
    EXPECT_EQ(TranscriptFind::row(20, spans), 1u) << "the last span";
    EXPECT_EQ(TranscriptFind::row(11.5, spans), 1u);
    EXPECT_EQ(TranscriptFind::row(1, {}), std::nullopt);
}

TEST(TranscriptFind, PositionAndWrappingSteps) {
    // position() gives an index into this list, not a row: row 5 is at index 1, and row 6, no
    // match itself, moves on to 9 at index 2.
    std::vector<std::size_t> matches = {2, 5, 9};
    EXPECT_EQ(TranscriptFind::position(5, matches), 1u);
    EXPECT_EQ(TranscriptFind::position(6, matches), 2u) << "first match after";
    EXPECT_EQ(TranscriptFind::position(12, matches), 2u) << "last";
    EXPECT_EQ(TranscriptFind::position(0, {}), std::nullopt);

    EXPECT_EQ(TranscriptFind::step(0, -1, 5), 4);
    EXPECT_EQ(TranscriptFind::step(4, 1, 5), 0);
    // 1 - 7 is -6, which wraps to 4. A plain % gives -1 in C++, so negative steps need more than a
    // remainder.
    EXPECT_EQ(TranscriptFind::step(1, -7, 5), 4);
    EXPECT_EQ(TranscriptFind::step(3, 1, 0), 0);
}

}  // namespace
}  // namespace velmarin
