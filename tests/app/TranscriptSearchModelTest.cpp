/*
 * Drives the transcript search model against real transcript files and an index that notes each
 * query before searching. The fixture replaces the model's timer, so a typed query waits in a list
 * until the test calls endPauses; the result then arrives later and is awaited through
 * searchedQuery or the status text. The usual order is write, open, setQuery, endPauses,
 * waitForResult, and only then checks on rows and status. Later tests change the files behind an
 * open search and wait for hits and count to follow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "ModelTestFixture.h"
#include "feeds/ParsedFeed.h"
#include "model/podcast/TranscriptSearchModel.h"
#include "transcription/MatchHighlighting.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;

// Records every query it is asked.
class RecordingIndex final : public TranscriptIndex {
public:
    using TranscriptIndex::TranscriptIndex;
    TranscriptSearchResult search(std::string_view query, int maxHitsPerEpisode, int maxEpisodes,
                                  std::stop_token stop) const override {
        {
            // The lock covers the note alone and is released before the search, so asked() never
            // waits for a search to finish.
            std::scoped_lock lock(mutex);
            queries.emplace_back(query);
        }
        return TranscriptIndex::search(query, maxHitsPerEpisode, maxEpisodes, stop);
    }
    // Hands out a copy made under the lock, so a test can go through it while further searches add
    // to the original.
    std::vector<std::string> asked() const {
        std::scoped_lock lock(mutex);
        return queries;
    }
    // Mutable because search is const in the base class and still has to record.
    mutable std::mutex mutex;
    mutable std::vector<std::string> queries;
};

// A podcast whose index records its queries, and a search model whose pauses end when the test
// says so.
class TranscriptSearchModelTest : public ModelFixture {
protected:
    void SetUp() override {
        podcast = addPodcast("Show");
        index = std::make_shared<RecordingIndex>(podcast.folder());
        // Puts the recording index in the library's table before open() gives the search its
        // podcast, so the model finds this one there.
        model().library().transcriptIndexes.change([&](auto& table) { table[podcast.id] = index; });
        // Stands in for the timer: notes how long the model wanted to wait and keeps the closure
        // instead of running it. No typed query is searched until endPauses runs what was kept.
        search.setAfter([this](int milliseconds, std::function<void()> closure) {
            pauses.push_back(milliseconds);
            waiting.push_back(std::move(closure));
        });
    }

    void write(const std::string& key, int day, const std::vector<std::string>& texts, bool titled = true) {
        Transcript transcript;
        transcript.episodeKey = key;
        if (titled) transcript.episodeTitle = "Title " + key;
        // A higher day is a newer episode, and results come newest first, so this number decides
        // the order of the rows.
        transcript.publishedAt = std::chrono::sys_seconds{std::chrono::days{20000 + day}};
        transcript.model = "m";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Segment i runs from 2i to 2i + 2 seconds; the second text of an episode therefore
            // starts at 2.0, which the reveal test relies on.
            transcript.segments.push_back({i * 2.0, i * 2.0 + 2, texts[i]});
        }
        TranscriptFiles::save(transcript, TranscriptFiles::pathForKey(key, podcast.folder()));
    }

    void open() {
        search.setAppModel(&model());
        search.setPodcastId(QString::fromStdString(podcast.id.text()));
        // Searching starts before the index is full; wait until it is.
        waitFor([&] { return search.content() != "indexing" && !search.status().contains(u"indexing"); });
        // Past this point asked() is not empty, which lets a later test call back() on it.
        waitFor([&] { return !index->asked().empty(); });  // the search that follows the load
    }
    // Runs the pauses that ended, oldest first.
    void endPauses() {
        while (!waiting.empty()) {
            // Taken out of the queue before it runs, so a closure that asks for another pause can
            // append to the queue; the loop then runs that one too.
            auto closure = std::move(waiting.front());
            waiting.pop_front();
            closure();
        }
    }
    void waitForResult(const QString& query) {
        // searchedQuery names the query whose result is shown, not the one last typed, so this
        // waits for the answer itself.
        waitFor([&] { return search.searchedQuery() == query; });
    }

    LibraryEntry podcast;
    std::shared_ptr<RecordingIndex> index;
    TranscriptSearchModel search;
    // Checks the model's row signals during every test and aborts on a breach. It must be declared
    // after search, whose address it takes.
    QAbstractItemModelTester tester{&search, QAbstractItemModelTester::FailureReportingMode::Fatal};
    std::vector<int> pauses;
    std::deque<std::function<void()>> waiting;
};

TEST_F(TranscriptSearchModelTest, TypingSearchesOnlyTheLastQueryAfterThePause) {
    write("a", 1, {"Strong coffee", "tea"});
    write("b", 2, {"no coffee here? yes: Coffee"});
    open();
    EXPECT_EQ(search.content(), "prompt");
    EXPECT_EQ(search.status(), "2 transcripts");
    // The load's own search of the empty query may be asked once more while the
    // index fills and once when it is full; only typed queries count here.
    const auto typed = [&] {
        auto asked = index->asked();
        // Drops the empty queries, leaving what was typed.
        std::erase(asked, std::string());
        return asked;
    };

    search.setQuery("c");
    search.setQuery("co");
    search.setQuery("coffee");
    // Each keystroke asks for its own pause of 150. Counting that value rather than the length of
    // the list leaves room for other pauses.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 150), 3);
    EXPECT_TRUE(typed().empty()) << "nothing is searched before the pause ends";
    endPauses();
    waitForResult("coffee");
    // All three closures ran, yet the first two found a newer query in place and searched nothing.
    EXPECT_EQ(typed(), std::vector<std::string>{"coffee"});
    EXPECT_EQ(search.status(), "2 hits in 2 of 2 transcripts");
    EXPECT_EQ(search.content(), "results");
    // Newest first: episode b's header, its hit, then a's.
    ASSERT_EQ(search.rowCount(), 4);
    EXPECT_EQ(search.data(search.index(0), TranscriptSearchModel::KindRole).toString(), "episode");
    EXPECT_EQ(search.data(search.index(0), TranscriptSearchModel::TitleRole).toString(), "Title b");
    // Row 2 is the header of a, so its hit is row 3.
    EXPECT_EQ(search.data(search.index(3), TranscriptSearchModel::TextRole).toString(), "Strong coffee");
    // The hit's text marks every place the words were said, whatever their case.
    const QString open = QString::fromStdString(MatchHighlighting::Markup{}.open);
    EXPECT_EQ(search.data(search.index(1), TranscriptSearchModel::MarkedTextRole).toString(),
              "no " + open + "coffee</b> here? yes: " + open + "Coffee</b>");
    EXPECT_EQ(search.data(search.index(0), TranscriptSearchModel::MarkedTextRole).toString(), "") << "a header";

    // A newer query falls back to the count until its own result arrives,
    // while the old list stays.
    search.setQuery("tea");
    EXPECT_EQ(search.status(), "2 transcripts");
    EXPECT_EQ(search.rowCount(), 4);
    endPauses();
    waitForResult("tea");
    EXPECT_EQ(search.status(), "1 hits in 1 of 2 transcripts");

    // Blanks count as no query: the prompt is back at once, before any pause has ended.
    search.setQuery("  ");
    EXPECT_EQ(search.content(), "prompt");
    search.setQuery("zzz");
    endPauses();
    waitForResult("zzz");
    EXPECT_EQ(search.content(), "noResults");
}

TEST_F(TranscriptSearchModelTest, ListsFortyHitsPerEpisodeAndThreeHundredEpisodes) {
    write("many", 400, std::vector<std::string>(45, "the word"));
    // Days 0 to 300 give 301 episodes of one hit each; with "many" on day 400, the newest, there
    // are 302 transcripts.
    for (int day = 0; day < 301; ++day) write("e" + std::to_string(day), day, {"word"});
    open();
    search.setQuery("word");
    endPauses();
    waitForResult("word");
    // The hits are 45 + 301 = 346, so they include those beyond both limits, while the episodes
    // named are the 300 listed.
    EXPECT_EQ(search.status(), "346 hits in 300 of 302 transcripts");
    const auto& result = search.result();
    ASSERT_EQ(result.episodes.size(), 300u);
    EXPECT_EQ(result.episodes.front().episodeKey, "many");
    EXPECT_EQ(result.episodes.front().hits.size(), 40u);
    // "many" takes the first place, leaving 299 for e300 down to e2; e1 and e0 fall off.
    EXPECT_EQ(result.episodes.back().episodeKey, "e2") << "the oldest listed is the 300th newest";
    // Header, 40 hits, then the truncation row.
    EXPECT_EQ(search.data(search.index(41), TranscriptSearchModel::KindRole).toString(), "more");
    // 45 hits less the 40 listed leaves 5.
    EXPECT_EQ(search.data(search.index(41), TranscriptSearchModel::TextRole).toString(), "and 5 more in this episode");
    EXPECT_EQ(search.data(search.index(42), TranscriptSearchModel::KindRole).toString(), "episode");
}

TEST_F(TranscriptSearchModelTest, RevealAsksTheInspectorAndTellsTheView) {
    write("a", 1, {"intro", "the reveal line"});
    open();
    search.setQuery("reveal");
    endPauses();
    waitForResult("reveal");
    QSignalSpy revealed(&search, &TranscriptSearchModel::revealRequested);
    // Row 0 is the header and row 1 the single hit, found in the second segment.
    const auto time = search.data(search.index(1), TranscriptSearchModel::TimeRole).toDouble();
    EXPECT_EQ(time, 2.0);
    // The caller gives the episode and time; the podcast and the query come from the search's own
    // state.
    search.reveal("a", time);
    const auto& reveal = model().library().transcriptReveal.get();
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->podcast, podcast.id);
    EXPECT_EQ(reveal->episodeKey, "a");
    EXPECT_EQ(reveal->time, 2.0);
    EXPECT_EQ(reveal->query, "reveal");
    ASSERT_EQ(revealed.count(), 1);
    EXPECT_EQ(revealed[0].at(0).toString(), "a");
}

// An untitled episode's header row names it as the episode table does: by
// its date, else by its audio file, which only its stored record knows.
TEST_F(TranscriptSearchModelTest, AnUntitledEpisodeGoesByItsName) {
    // Only "u" gets a stored record. It ends up named by its audio file although its transcript
    // carries a date, while "d", without a record here, goes by its transcript's date.
    addEpisodes(podcast, {{"u", std::nullopt, true, true}});
    write("u", 1, {"the untitled line"}, false);
    write("d", 2, {"another untitled line"}, false);
    open();
    search.setQuery("untitled");
    endPauses();
    waitForResult("untitled");
    std::map<std::string, QString> titles, dates;
    for (int row = 0; row < search.rowCount(); ++row) {
        const auto at = search.index(row);
        // Hit rows are skipped, and the headers are gathered by episode key so the checks don't
        // depend on their order.
        if (search.data(at, TranscriptSearchModel::KindRole).toString() != "episode") continue;
        const auto key = search.data(at, TranscriptSearchModel::EpisodeKeyRole).toString().toStdString();
        titles[key] = search.data(at, TranscriptSearchModel::TitleRole).toString();
        dates[key] = search.data(at, TranscriptSearchModel::DateRole).toString();
    }
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles["u"], "u.mp3");
    // Compared with the row's own date text, which keeps the check free of any date format.
    EXPECT_EQ(titles["d"], "Episode of " + dates["d"]);
}

TEST_F(TranscriptSearchModelTest, AFinishedTranscriptionCountsAndSearchesAgain) {
    write("a", 1, {"alpha"});
    open();
    search.setQuery("alpha");
    endPauses();
    waitForResult("alpha");
    EXPECT_EQ(search.status(), "1 hits in 1 of 1 transcripts");
    write("b", 2, {"alpha again"});
    // Saving the file is not enough: the index has to read it again, and the raised revision below
    // is what makes the open search look again. No pause is ended here, so that repeated search
    // doesn't wait for one.
    index->reload(EpisodeKey::fileStem("b"));
    model().library().importRevisions.change([&](auto& table) { table[podcast.id] += 1; });
    waitFor([&] { return search.status() == "2 hits in 2 of 2 transcripts"; });
}

// The index may hold a transcript its last count did not see: the hits are
// counted against what their search went through, and the plain count follows.
TEST_F(TranscriptSearchModelTest, TheHitsAndTheCountAgreeOnTheTranscriptsSearched) {
    for (const char* key : {"a", "b", "c"}) write(key, 1, {"Berg speaks"});
    open();
    search.setQuery("berg");
    endPauses();
    waitForResult("berg");
    EXPECT_EQ(search.status(), "3 hits in 3 of 3 transcripts");
    write("d", 4, {"Berg again"});
    // No revision is raised, so the last count still says 3 when the next search goes through 4.
    index->reload(EpisodeKey::fileStem("d"));  // as a finished transcription does, before anyone counts
    search.setQuery("again");
    endPauses();
    waitForResult("again");
    // The 4 comes with the search result itself.
    EXPECT_EQ(search.status(), "1 hits in 1 of 4 transcripts");
    // Even an empty query goes to the index once its pause ends, and the plain count is brought up
    // to date with it.
    search.setQuery("");
    endPauses();
    waitFor([&] { return index->asked().back().empty(); });
    waitFor([&] { return search.status() == "4 transcripts"; });
}

// A transcript removed leaves the search at once, its count with it.
TEST_F(TranscriptSearchModelTest, ARemovedTranscriptLeavesTheSearchAndItsCount) {
    addEpisodes(podcast, {{"a", 1}, {"b", 2}});
    write("a", 1, {"alpha"});
    write("b", 2, {"alpha too"});
    open();
    search.setQuery("alpha");
    endPauses();
    waitForResult("alpha");
    EXPECT_EQ(search.status(), "2 hits in 2 of 2 transcripts");
    bool removed = false;
    model().results().removeTranscript(podcast.id, "b", [&] { removed = true; });
    // The callback reports the removal; the search follows on its own, so its status is awaited
    // separately.
    waitFor([&] { return removed; });
    waitFor([&] { return search.status() == "1 hits in 1 of 1 transcripts"; });
}

}  // namespace
}  // namespace velmarin::app
