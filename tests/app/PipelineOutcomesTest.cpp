/*
 * Checks what follows when a job or a batch of jobs ends: which revision counters rise, which
 * index reloads, which models are unloaded and when kept pairs are published. Most tests report an
 * ending directly with a hand-built job and outcome, then read the library's tables; a few start
 * jobs and let the pipelines report. Some effects are there when the call returns, others arrive
 * through the main queue and have to be waited for. The publishing tests share a held sleeper and
 * a manual clock: keep a pair, end a batch, then end the wait.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QSignalSpy>

#include "ModelTestFixture.h"
#include "feeds/ParsedFeed.h"

namespace velmarin::app {
namespace {

using namespace std::chrono_literals;
using testing::CountingTranscriptIndex;
using testing::ModelFixture;
using Outcome = EpisodePipeline::JobOutcome;

class PipelineOutcomesTest : public ModelFixture {
protected:
    PipelineJob job(const LibraryEntry& podcast, const std::string& key) {
        return PipelineJob(podcast.id, key, "Episode", podcast.title);
    }
    // Puts the counting index into the library's own table, so an ending finds it under the
    // podcast's id. Call it before reporting the ending. The test and the table share ownership,
    // so its records stay readable whatever happens to the table.
    std::shared_ptr<CountingTranscriptIndex> countingIndex(const LibraryEntry& podcast) {
        auto index = std::make_shared<CountingTranscriptIndex>(podcast.folder());
        model().library().transcriptIndexes.change([&](auto& table) { table[podcast.id] = index; });
        return index;
    }
    // Waits until the index has been asked `count` times.
    void waitForReloads(const CountingTranscriptIndex& index, std::size_t count) {
        // At least, not exactly: a surplus request ends the wait too and is left to the checks
        // that follow.
        waitFor([&] { return index.stems().size() >= count; });
    }
};

TEST_F(PipelineOutcomesTest, ACompletedTranscriptionRaisesTheTranscriptAndSpeakerCounters) {
    const auto podcast = addPodcast("Daily");
    auto& library = model().library();
    auto& outcomes = model().outcomes();
    outcomes.transcriptionEnded(job(podcast, "E"), Outcome::completed());
    // Read with no queue run in between: both counters have risen by the time transcriptionEnded
    // returns.
    EXPECT_EQ(library.transcriptRevision(podcast.id, "E"), 1);
    EXPECT_EQ(library.diarizationRevision(podcast.id, "E"), 1);
    outcomes.transcriptionEnded(job(podcast, "E"), Outcome::completed());
    // The same ending reported again counts again, so a repeated transcription shows as a change,
    // 1 to 2.
    EXPECT_EQ(library.transcriptRevision(podcast.id, "E"), 2);
    EXPECT_EQ(library.diarizationRevision(podcast.id, "E"), 2);
    // Counters belong to one episode, and a key that was never counted reads as 0.
    EXPECT_EQ(library.transcriptRevision(podcast.id, "other"), 0);
}

TEST_F(PipelineOutcomesTest, AFailedOrCancelledTranscriptionOnlyReloadsTheIndex) {
    const auto podcast = addPodcast("Daily");
    const auto index = countingIndex(podcast);
    auto& library = model().library();
    model().outcomes().transcriptionEnded(job(podcast, "A"), Outcome::failed("The audio can't be read."));
    model().outcomes().transcriptionEnded(job(podcast, "B"), Outcome::cancelled());
    waitForReloads(*index, 2);
    // The two reloads run side by side: their order is not fixed.
    auto stems = index->stems();
    std::ranges::sort(stems);
    // The expected stems are sorted too, as fileStem need not keep the order of its keys.
    std::vector<std::string> expected{EpisodeKey::fileStem("A"), EpisodeKey::fileStem("B")};
    std::ranges::sort(expected);
    EXPECT_EQ(stems, expected);
    EXPECT_EQ(library.transcriptRevision(podcast.id, "A"), 0);
    EXPECT_EQ(library.diarizationRevision(podcast.id, "A"), 0);
    EXPECT_EQ(library.transcriptRevision(podcast.id, "B"), 0);
    // Once each reload has ended, whoever searches the index hears of it.
    waitFor([&] { return library.transcriptIndexVersions->contains(podcast.id); });
    // The entry has to exist before at() may read it, hence the wait above. It ends at 2, one step
    // for each of the two reloads.
    waitFor([&] { return library.transcriptIndexVersions->at(podcast.id) == 2; });
}

TEST_F(PipelineOutcomesTest, AFailedTranscriptionJobReachesTheIndexThroughThePipeline) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1}});
    const auto index = countingIndex(podcast);
    // No whisper model is installed: the job fails in its worker.
    model().jobs().transcribe(podcast.id, {{"A", "Episode A"}});
    queue_->runAll();
    runHeldJobs();
    waitForReloads(*index, 1);
    // Here the pipeline itself reports the ending, unlike the direct calls above. The failure is
    // counted once, and the transcript counter stays at 0.
    EXPECT_EQ(model().pipelines().transcriptions().failed(), 1);
    EXPECT_EQ(model().library().transcriptRevision(podcast.id, "A"), 0);
}

TEST_F(PipelineOutcomesTest, NothingChangesForAPodcastThatIsClosing) {
    const auto podcast = addPodcast("Daily");
    const auto index = countingIndex(podcast);
    auto& library = model().library();
    auto& outcomes = model().outcomes();
    library_->lifetime().close(podcast.id);
    // The spies start after the podcast is closed, so a signal sent by the closing itself is not
    // counted.
    QSignalSpy transcripts(&library, &LibraryController::transcriptRevisionsChanged);
    QSignalSpy analyses(&library, &LibraryController::analysisRevisionsChanged);
    QSignalSpy summaries(&library, &LibraryController::summaryRevisionsChanged);
    QSignalSpy speakers(&library, &LibraryController::diarizationRevisionsChanged);
    outcomes.transcriptionEnded(job(podcast, "E"), Outcome::completed());
    outcomes.diarizationEnded(job(podcast, "E"), Outcome::completed());
    outcomes.analysisEnded(job(podcast, "E"), Outcome::completed());
    outcomes.summaryEnded(job(podcast, "E"), Outcome::completed());
    queue_->runAll();
    // Counts can't be negative, so a sum of 0 means that none of the four signals was sent.
    EXPECT_EQ(transcripts.count() + analyses.count() + summaries.count() + speakers.count(), 0);
    EXPECT_TRUE(library.transcriptRevisions->empty());
    EXPECT_TRUE(index->stems().empty());
}

TEST_F(PipelineOutcomesTest, AnAnalysisRaisesTheCatalogueOnlyWhenTheIndexExists) {
    const auto withIndex = addPodcast("Indexed");
    const auto withoutIndex = addPodcast("Plain");
    auto& library = model().library();
    auto& outcomes = model().outcomes();
    // Asking for the index gives this podcast one. The other podcast is never asked about, which
    // is the difference the test needs.
    ASSERT_TRUE(model().analysisEdits().analysisIndex(withIndex.id));

    outcomes.analysisEnded(job(withIndex, "E"), Outcome::cancelled());
    outcomes.analysisEnded(job(withIndex, "E"), Outcome::failed("The model refused."));
    queue_->runAll();
    EXPECT_EQ(library.analysisRevision(withIndex.id, "E"), 0);
    // The whole table is empty: an unsuccessful ending doesn't even leave an entry with 0.
    EXPECT_TRUE(library.analysisCatalogVersions->empty());

    outcomes.analysisEnded(job(withIndex, "E"), Outcome::completed());
    EXPECT_EQ(library.analysisRevision(withIndex.id, "E"), 1);
    // The revision rises at once, but the catalogue's version comes later and has to be waited
    // for.
    waitFor([&] { return library.analysisCatalogVersions->contains(withIndex.id); });
    EXPECT_EQ(library.analysisCatalogVersions->at(withIndex.id), 1);

    outcomes.analysisEnded(job(withoutIndex, "E"), Outcome::completed());
    // Gives a late catalogue entry its chance to appear, since its absence can't be waited for.
    queue_->runAll();
    EXPECT_EQ(library.analysisRevision(withoutIndex.id, "E"), 1);
    EXPECT_FALSE(library.analysisCatalogVersions->contains(withoutIndex.id));
    // A completed analysis doesn't create the missing index either.
    EXPECT_FALSE(library.analysisIndexes->contains(withoutIndex.id));
}

TEST_F(PipelineOutcomesTest, SpeakerFindingsAndSummariesRaiseTheirOwnCountersWhenCompleted) {
    const auto podcast = addPodcast("Daily");
    auto& library = model().library();
    auto& outcomes = model().outcomes();
    outcomes.diarizationEnded(job(podcast, "E"), Outcome::failed("No voices."));
    outcomes.summaryEnded(job(podcast, "E"), Outcome::cancelled());
    EXPECT_EQ(library.diarizationRevision(podcast.id, "E"), 0);
    EXPECT_EQ(library.summaryRevision(podcast.id, "E"), 0);
    outcomes.diarizationEnded(job(podcast, "E"), Outcome::completed());
    outcomes.summaryEnded(job(podcast, "E"), Outcome::completed());
    EXPECT_EQ(library.diarizationRevision(podcast.id, "E"), 1);
    EXPECT_EQ(library.summaryRevision(podcast.id, "E"), 1);
    // The link runs one way: a completed transcription raises the speaker counter too, but
    // completed speaker findings leave the transcript counter alone.
    EXPECT_EQ(library.transcriptRevision(podcast.id, "E"), 0);
}

TEST_F(PipelineOutcomesTest, BatchEndsFreeTheModelsTheirWorkUsed) {
    std::mutex mutex;
    std::vector<std::string> unloaded;
    // The unloaders may run away from the test's thread, so the list is written and counted under
    // the lock.
    auto note = [&](const char* what) {
        std::scoped_lock lock(mutex);
        unloaded.emplace_back(what);
    };
    auto& outcomes = model().outcomes();
    outcomes.setUnloaders([&] { note("speech"); }, [&] { note("speakers"); });
    const auto count = [&] {
        std::scoped_lock lock(mutex);
        return unloaded.size();
    };

    outcomes.transcriptionsBatchEnded();
    // Waiting for both before the next batch ends keeps the recorded order fixed: two entries from
    // the transcriptions, then one from the speaker findings.
    waitFor([&] { return count() == 2; });
    outcomes.diarizationsBatchEnded();
    waitFor([&] { return count() == 3; });
    // An analysis batch uses neither model, so the list must stay at three.
    outcomes.analysesBatchEnded();
    queue_->runAll();
    // Held to the end of the test. count() takes the same mutex, which is not recursive, so it
    // must not be called from here on.
    std::scoped_lock lock(mutex);
    EXPECT_EQ(unloaded, (std::vector<std::string>{"speech", "speakers", "speakers"}));
}

class QuietPublishTest : public PipelineOutcomesTest {
protected:
    QuietPublishTest() {
        // Holding is set before a batch can end, so the minute lasts until a test releases it and
        // no real time passes.
        sleeper_->setHolding(true);
        model().outcomes().setPublisher([this](const PublishKey& pair) {
            published_.push_back({pair.stored(), clock_.now()});
        });
    }
    void keep(const PublishKey& pair) {
        model().sharing().keptUpToDate.change([&](auto& set) { set.insert(pair); });
    }
    // Lets the one waiting minute end and runs what it hands back.
    void endTheWait() {
        sleeper_->waitUntilHeld(1);
        // The spy has to listen before the release, or the signal could be sent unseen and the
        // wait would run to its limit.
        QSignalSpy ended(&model().outcomes(), &PipelineOutcomes::quietPublishEnded);
        sleeper_->release();
        waitFor([&] { return ended.count() == 1; });
    }
    struct Published {
        std::string pair;
        ManualClock::TimePoint at;
    };
    std::vector<Published> published_;
};

TEST_F(QuietPublishTest, ThreeBatchEndsPublishOnceAMinuteAfterTheLast) {
    const PublishKey pair{Uuid::random(), Uuid::random()};
    keep(pair);
    auto& outcomes = model().outcomes();
    outcomes.transcriptionsBatchEnded();
    clock_.advance(10s);
    outcomes.transcriptionsBatchEnded();
    clock_.advance(10s);
    const auto last = clock_.now();
    outcomes.transcriptionsBatchEnded();
    endTheWait();
    queue_->runAll();

    ASSERT_EQ(published_.size(), 1u);
    EXPECT_EQ(published_[0].pair, pair.stored());
    // The batches end at 0, 10 and 20 seconds, so the one publication comes at 80, not at 60 or
    // 70.
    EXPECT_EQ(published_[0].at, last + 60s);
    // Each wait asked for is a full minute, not the remainder of an earlier one.
    for (const auto wait : sleeper_->sleeps()) EXPECT_EQ(wait, std::chrono::nanoseconds(60s));
}

TEST_F(QuietPublishTest, PairsArePublishedInTheOrderOfTheirStoredTexts) {
    const auto low = *Uuid::parse("10000000-0000-4000-8000-000000000000");
    const auto high = *Uuid::parse("F0000000-0000-4000-8000-000000000000");
    // Kept in the reverse of the expected order, so the order of keeping can't give the right
    // answer by chance. One wait then serves both pairs.
    keep({high, low});
    keep({low, high});
    model().outcomes().analysesBatchEnded();
    endTheWait();
    ASSERT_EQ(published_.size(), 2u);
    EXPECT_EQ(published_[0].pair, PublishKey(low, high).stored());
    EXPECT_EQ(published_[1].pair, PublishKey(high, low).stored());
}

TEST_F(QuietPublishTest, WithNothingKeptUpToDateNothingIsScheduled) {
    model().outcomes().transcriptionsBatchEnded();
    model().outcomes().diarizationsBatchEnded();
    queue_->runAll();
    EXPECT_EQ(sleeper_->heldCount(), 0u);
    // An empty list means no wait was ever asked for, not merely that none is held now.
    EXPECT_TRUE(sleeper_->sleeps().empty());
}

TEST_F(QuietPublishTest, AMinuteThatFindsWorkWaitsForItAndThenStartsAnother) {
    const auto podcast = addPodcast("Daily");
    // The last value leaves the episode without an audio address, so its download can end without
    // the network.
    addEpisodes(podcast, {{"A", 1, false}});
    keep({podcast.id, Uuid::random()});
    model().outcomes().analysesBatchEnded();
    // A download is running when the minute ends: nothing is published yet.
    model().jobs().download(podcast.id, {{"A", "Episode A"}});
    queue_->runAll();
    // Without running work when the minute ends, the next check would prove nothing.
    ASSERT_TRUE(model().outcomes().anyWork());
    endTheWait();
    // The wait's end is signalled even though nothing was published.
    EXPECT_TRUE(published_.empty());

    // The download ends (the episode has no audio address): another minute
    // starts, and then it publishes.
    runHeldJobs();
    waitFor([&] { return model().pipelines().downloads().isIdle(); });
    EXPECT_FALSE(model().outcomes().anyWork());
    EXPECT_TRUE(published_.empty());
    endTheWait();
    EXPECT_EQ(published_.size(), 1u);
}

}  // namespace
}  // namespace velmarin::app
