/*
 * Runs removals and other podcast operations against a real model and temporary folders, then
 * checks the store, the files on disk, the revision counters and the error shown to the user. The
 * tests for a single episode's results share helpers that take the kind of result as a value, so
 * one test body can run over several kinds. The tests for whole podcasts can make the library's
 * index file impossible to replace, which forces a save to fail partway through an operation. Most
 * operations report through a callback: tests wait for it, or check at once where the answer must
 * come before the call returns.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QSignalSpy>

#include "ModelTestFixture.h"
#include "analysis/AnalyzeError.h"
#include "feeds/ParsedFeed.h"
#include "rules/ModelOperationRules.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using OperationRules::EpisodeResult;
using testing::CountingTranscriptIndex;
using testing::ModelFixture;

// Each helper switches on the kind of result, so a new kind needs a branch in every one of them
// before it can join the loops below.
class ResultRemovalTest : public ModelFixture {
protected:
    // The episode's file of that result, as the removal looks for it.
    fs::path fileOf(const LibraryEntry& podcast, EpisodeResult result, const std::string& key) {
        // Pass only the kinds listed in results: audio has no branch of its own and would come out
        // as "summaries". Audio files are also named differently, as the audio test below shows.
        const std::string folder = result == EpisodeResult::transcript    ? "transcripts"
                                   : result == EpisodeResult::diarization ? "diarization"
                                   : result == EpisodeResult::analysis    ? "analysis"
                                                                          : "summaries";
        return podcast.folder().root() / folder / (EpisodeKey::fileStem(key) + ".json");
    }
    void writeFile(const fs::path& file) {
        // An ofstream makes no folders and fails silently without them, so the parent has to exist
        // first. The temporary stream closes at the end of its statement, which puts the content
        // on disk before the removal looks.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "{}";
    }
    void remove(EpisodeResult result, const Uuid& podcast, const std::string& key) {
        // This local name hides the static results array inside the method.
        auto& results = model().results();
        // The removal gets done as its completion callback, so the checks after this helper see
        // the finished state, whether it succeeded or failed.
        await([&](std::function<void()> done) {
            switch (result) {
            case EpisodeResult::transcript: results.removeTranscript(podcast, key, done); break;
            case EpisodeResult::diarization: results.removeDiarization(podcast, key, done); break;
            case EpisodeResult::analysis: results.removeAnalysis(podcast, key, done); break;
            case EpisodeResult::summary: results.removeSummary(podcast, key, done); break;
            case EpisodeResult::audio: results.removeAudio(podcast, key, done); break;
            }
        });
    }
    // The revision that views re-read by. A result that was never removed reads 0 and one removal
    // makes it 1; audio has no such counter and gives -1, which no expectation here matches by
    // accident.
    std::int64_t counter(EpisodeResult result, const Uuid& podcast, const std::string& key) {
        auto& library = model().library();
        switch (result) {
        case EpisodeResult::transcript: return library.transcriptRevision(podcast, key);
        case EpisodeResult::diarization: return library.diarizationRevision(podcast, key);
        case EpisodeResult::analysis: return library.analysisRevision(podcast, key);
        case EpisodeResult::summary: return library.summaryRevision(podcast, key);
        case EpisodeResult::audio: break;
        }
        return -1;
    }
    // The episode must be in the store, since the looked-up reference is dereferenced unchecked;
    // don't call this for an unknown key. It reads the store afresh each time, so it can be asked
    // before and after a removal.
    bool isDone(const LibraryEntry& podcast, EpisodeResult result, const std::string& key) {
        const auto episode = *store(podcast)->episodeRef(key);
        switch (result) {
        case EpisodeResult::transcript: return episode.transcriptState == TranscriptState::done;
        case EpisodeResult::diarization: return episode.diarizationState == DiarizationState::done;
        case EpisodeResult::analysis: return episode.analysisState == AnalysisState::done;
        case EpisodeResult::summary: return episode.summaryState == SummaryState::done;
        case EpisodeResult::audio: break;
        }
        return false;
    }
    // Audio is left out because it has no counter and no "done" state here, and what its removal
    // leaves behind depends on the transcript. It has a test of its own.
    static constexpr EpisodeResult results[] = {EpisodeResult::transcript, EpisodeResult::diarization,
                                                EpisodeResult::analysis, EpisodeResult::summary};
};

TEST_F(ResultRemovalTest, RemovingAResultDeletesItsFileClearsItsStateAndRaisesItsCounter) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"E", 1}});
    // The this-> is needed: the new variable's name already hides the method of the same name in
    // its own initializer.
    auto store = this->store(podcast);
    store->markTranscribed("E");
    store->markDiarized("E");
    store->markAnalyzed("E", "fingerprint", "model", 10, 20);
    store->markSummarized("E");
    // All four results are done before the first removal, so a removal that touched another result
    // would show. When the summary's turn comes, three removals have run; its state must still be
    // done, and its counter must end at 1, not higher.
    for (const auto result : results) {
        SCOPED_TRACE(std::string(OperationRules::removalContext(result)));
        const auto file = fileOf(podcast, result, "E");
        writeFile(file);
        ASSERT_TRUE(isDone(podcast, result, "E"));
        remove(result, podcast.id, "E");
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(isDone(podcast, result, "E"));
        // The transcript's counter too: an open inspector re-reads by it.
        EXPECT_EQ(counter(result, podcast.id, "E"), 1);
    }
    EXPECT_FALSE(model().library().presentedError.get());
    // The prompt's fingerprint goes with the analysis, but the tokens spent on it stay recorded.
    // The catalog version is 1 after four removals, so only one of them raised it.
    const auto episode = *store->episodeRef("E");
    EXPECT_EQ(episode.promptFingerprint, std::nullopt);
    EXPECT_EQ(episode.inputTokens, 10);
    EXPECT_EQ(model().library().analysisCatalogVersions->at(podcast.id), 1);
}

TEST_F(ResultRemovalTest, AnUnknownEpisodeShowsTheStoresErrorAndKeepsTheFile) {
    const auto podcast = addPodcast("Daily");
    for (const auto result : results) {
        const std::string context(OperationRules::removalContext(result));
        SCOPED_TRACE(context);
        const auto file = fileOf(podcast, result, "ghost");
        writeFile(file);
        // Cleared on each pass, or the error from the previous kind could satisfy the assertion
        // below.
        model().library().presentedError.set(std::nullopt);
        remove(result, podcast.id, "ghost");
        const auto& error = model().library().presentedError.get();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->context, context);
        EXPECT_EQ(error->message, "That episode is not in the store.");
        // The state couldn't be set back, so the file stays with it.
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(counter(result, podcast.id, "ghost"), 0);
    }
}

TEST_F(ResultRemovalTest, AFileThatCantBeDeletedLeavesTheEpisodeNotDone) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"E", 1}});
    store(podcast)->markSummarized("E");
    // A folder in the file's place can't be removed as a file.
    const auto blocked = fileOf(podcast, EpisodeResult::summary, "E");
    // The inner folder matters: std::filesystem::remove deletes an empty directory without
    // complaint, and only a filled one makes it fail.
    fs::create_directories(blocked / "inside");
    remove(EpisodeResult::summary, podcast.id, "E");
    ASSERT_TRUE(model().library().presentedError.get());
    EXPECT_EQ(model().library().presentedError.get()->context, "Couldn't delete the summary");
    // The state is set back and counted although the delete failed. With the unknown episode
    // above, whose file stays, this fixes the order: state first, file second. A leftover file is
    // then possible, but never an episode marked done without its file.
    EXPECT_FALSE(isDone(podcast, EpisodeResult::summary, "E"));
    EXPECT_EQ(counter(EpisodeResult::summary, podcast.id, "E"), 1);
}

TEST_F(ResultRemovalTest, AnAnalysisWithoutFileOrIndexIsStillClearedAndCounted) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"E", 1}});
    store(podcast)->markAnalyzed("E", "fingerprint", "model", 1, 1);
    remove(EpisodeResult::analysis, podcast.id, "E");
    EXPECT_FALSE(isDone(podcast, EpisodeResult::analysis, "E"));
    EXPECT_EQ(model().library().analysisRevision(podcast.id, "E"), 1);
    EXPECT_EQ(model().library().analysisCatalogVersions->at(podcast.id), 1);
    // Clearing an analysis must not build an index just to update it.
    EXPECT_FALSE(model().library().analysisIndexes->contains(podcast.id));
}

TEST_F(ResultRemovalTest, RemovingATranscriptReloadsOnlyThatEpisodeInTheIndex) {
    const auto podcast = addPodcast("Daily");
    // The second episode is there so that reloading more than the removed one could be noticed.
    addEpisodes(podcast, {{"E", 1}, {"F", 2}});
    store(podcast)->markTranscribed("E");
    auto index = std::make_shared<CountingTranscriptIndex>(podcast.folder());
    // The index goes into the library's table before the removal, which is where the removal finds
    // it; the test keeps its own share to read the count afterwards.
    model().library().transcriptIndexes.change([&](auto& table) { table[podcast.id] = index; });
    remove(EpisodeResult::transcript, podcast.id, "E");
    EXPECT_EQ(index->stems(), std::vector<std::string>{EpisodeKey::fileStem("E")});
    EXPECT_EQ(model().library().transcriptRevision(podcast.id, "E"), 1);
}

TEST_F(ResultRemovalTest, RemovedAudioIsDiscardedOnlyOnceTranscribed) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"heard", 1}, {"fresh", 2}});
    auto store = this->store(podcast);
    for (const std::string key : {"heard", "fresh"}) {
        const auto file = podcast.folder().audioDirectory() / (key + ".mp3");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "audio";
        store->markDownloaded(key, key + ".mp3", 5);
    }
    store->markTranscribed("heard");
    remove(EpisodeResult::audio, podcast.id, "heard");
    remove(EpisodeResult::audio, podcast.id, "fresh");
    // Both files were downloaded, and only "heard" has a transcript: it becomes discarded, while
    // "fresh" falls back to none, as if never downloaded.
    EXPECT_EQ(store->episodeRef("heard")->audioState, AudioState::discarded);
    EXPECT_EQ(store->episodeRef("fresh")->audioState, AudioState::none);
    EXPECT_FALSE(fs::exists(podcast.folder().audioDirectory() / "heard.mp3"));

    remove(EpisodeResult::audio, podcast.id, "ghost");
    ASSERT_TRUE(model().library().presentedError.get());
    EXPECT_EQ(model().library().presentedError.get()->context, "Couldn't delete the audio file");
    EXPECT_EQ(model().library().presentedError.get()->message, "That episode is not in the store.");
}

TEST_F(ResultRemovalTest, TheTranscriptIndexIsMadeOnceAndNeverForAPodcastBeingRemoved) {
    const auto podcast = addPodcast("Daily");
    auto& results = model().results();
    const auto index = results.transcriptIndex(podcast.id);
    ASSERT_TRUE(index);
    EXPECT_EQ(results.transcriptIndex(podcast.id), index);
    model().library().removing.change([&](auto& set) { set.insert(podcast.id); });
    // The index made above still exists, yet the removing mark alone is enough to refuse it, so
    // nobody can start using a podcast on its way out.
    EXPECT_FALSE(results.transcriptIndex(podcast.id));
}

class PodcastOperationsTest : public ModelFixture {
protected:
    // "library.json" can't be replaced while a folder stands in its place.
    void blockTheIndex() {
        // The file has to go first, because create_directories fails when a regular file already
        // has that name.
        fs::remove(support_ / "library.json");
        fs::create_directories(support_ / "library.json" / "blocked");
    }
    // The folder has content, so it takes remove_all. No index file exists afterwards until the
    // library saves again.
    void unblockTheIndex() { fs::remove_all(support_ / "library.json"); }
};

TEST_F(PodcastOperationsTest, OneRefreshAtATimeAndItsFailureIsShownWithTheTitle) {
    const auto podcast = addPodcast("Daily");
    auto& podcasts = model().podcasts();
    bool first = false;
    bool second = false;
    podcasts.refresh(podcast.id, [&] { first = true; });
    EXPECT_TRUE(model().library().refreshing->contains(podcast.id));
    podcasts.refresh(podcast.id, [&] { second = true; });
    // The refused call runs its callback before it returns, so its caller isn't left waiting,
    // while the first refresh is still under way.
    EXPECT_TRUE(second);
    EXPECT_FALSE(first);
    waitFor([&] { return first; });
    EXPECT_TRUE(model().library().refreshing->empty());
    const auto& error = model().library().presentedError.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->context, "Couldn't refresh Daily");
    EXPECT_EQ(error->message, "The feed server can't be reached.");
}

TEST_F(PodcastOperationsTest, ARenameTheLibraryCantStoreKeepsTheList) {
    const auto podcast = addPodcast("Old");
    // A copy, not a reference, so it still holds the old list when compared after the failed
    // rename.
    const auto before = model().library().entries.get();
    blockTheIndex();
    await([&](auto done) { model().podcasts().rename(podcast.id, "New", done); });
    ASSERT_TRUE(model().library().presentedError.get());
    EXPECT_EQ(model().library().presentedError.get()->context, "Couldn't rename Old");
    EXPECT_EQ(model().library().entries.get(), before);

    unblockTheIndex();
    await([&](auto done) { model().podcasts().rename(podcast.id, "New", done); });
    EXPECT_EQ(model().library().entries->front().title, "New");
}

TEST_F(PodcastOperationsTest, ATypedAddressThatIsNoWebAddressFailsBeforeAnyLookUp) {
    std::optional<WorkResult<FeedPreview>> result;
    model().podcasts().lookUp("ftp://example.com/feed", [&](WorkResult<FeedPreview> r) { result = std::move(r); });
    // Nothing is awaited here: the callback must already have run when lookUp returns, which shows
    // the address was turned down before any request.
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->error);
    EXPECT_THROW(std::rethrow_exception(result->error), AppError);
}

TEST_F(PodcastOperationsTest, RemovalWaitsForThePodcastsJobsAndSettlesTheSelection) {
    const auto closed = addPodcast("Closed");
    const auto kept = addPodcast("Kept");
    const auto removed = addPodcast("Removed");
    addEpisodes(removed, {{"A", 1}});
    auto& library = model().library();
    // A closed podcast can't take over the selection. "Closed" was added first, so the expectation
    // of "Kept" at the end shows it was passed over.
    library_->lifetime().close(closed.id);
    library.selection.set(removed.id);
    ASSERT_TRUE(library.entry(removed.id));
    model().podcasts().openContainer(removed.id);
    waitFor([&] { return library.containers->contains(removed.id); });
    model().jobs().download(removed.id, {{"A", "Episode A"}});
    // Lets the download start and be held, so the removal meets a job in progress and not merely a
    // queued one.
    queue_->runAll();

    std::vector<std::string> steps;
    // The same signal fires when the mark is set and when it is dropped; the set's content at that
    // moment tells the two apart.
    QObject::connect(&library, &LibraryController::removingChanged,
                     [&] { steps.push_back(library.removing->contains(removed.id) ? "removing" : "removed"); });
    // Records whether the podcast was still open when the hook ran. It must be closed by then, so
    // that nothing new can begin on it while the player lets go.
    model().podcasts().setBeforeRemoval([&](const Uuid& podcast) {
        steps.push_back(library_->lifetime().isOpen(podcast) ? "player (open)" : "player (closed)");
    });
    QObject::connect(&library, &LibraryController::containersChanged, [&] { steps.push_back("caches"); });
    // What the podcast's package and share showed goes with the other caches;
    // its kept-up-to-date marks stay.
    auto& sharing = model().sharing();
    for (const auto& podcast : {removed.id, kept.id}) {
        sharing.exports.change([&](auto& table) {
            table[podcast] = ExportActivity{"Any", ExportActivity::Written{"/tmp/any.zip"}};
        });
        sharing.shares.change([&](auto& table) { table[podcast] = ShareStage{ShareStage::Preparing{}}; });
    }
    const PublishKey mark{removed.id, Uuid::random()};
    sharing.keptUpToDate.change([&](auto& kept) { kept.insert(mark); });
    // Connected after the tables were filled above, so the test's own changes leave no steps in
    // the list.
    QObject::connect(&sharing, &SharingController::exportsChanged, [&] { steps.push_back("exports"); });
    QObject::connect(&sharing, &SharingController::sharesChanged, [&] { steps.push_back("shares"); });
    QObject::connect(&library, &LibraryController::entriesChanged, [&] { steps.push_back("entries"); });
    QObject::connect(&library, &LibraryController::selectionChanged, [&] { steps.push_back("selection"); });

    bool done = false;
    bool again = false;
    model().podcasts().remove(removed.id, false, [&] { done = true; });
    // A second call while one runs returns at once.
    model().podcasts().remove(removed.id, false, [&] { again = true; });
    EXPECT_TRUE(again);
    // From the first moment the lookups answer as if the podcast were gone, though its container
    // stays in the table until the jobs holding it have ended.
    EXPECT_FALSE(library.entry(removed.id));
    EXPECT_FALSE(model().podcasts().container(removed.id));
    EXPECT_TRUE(library.containers->contains(removed.id));
    queue_->runAll();
    // The download still holds the podcast: nothing is dropped before it ends.
    EXPECT_FALSE(done);
    EXPECT_EQ(steps, (std::vector<std::string>{"removing", "player (closed)"}));
    runHeldJobs();
    waitFor([&] { return done; });

    // The order is the point. Caches go before the entry, the selection moves only once the entry
    // has left the list, and the removing mark is dropped last, so the podcast is never seen as
    // usable halfway through.
    EXPECT_EQ(steps, (std::vector<std::string>{"removing", "player (closed)", "caches", "exports", "shares", "entries",
                                               "selection", "removed"}));
    EXPECT_FALSE(sharing.exports->contains(removed.id));
    EXPECT_FALSE(sharing.shares->contains(removed.id));
    EXPECT_TRUE(sharing.exports->contains(kept.id));
    EXPECT_TRUE(sharing.shares->contains(kept.id));
    EXPECT_TRUE(sharing.keptUpToDate->contains(mark));
    EXPECT_EQ(library.selection.get(), kept.id);
    EXPECT_EQ(library.entries->size(), 2u);
    // Removed with false as the second argument, the podcast leaves the library but its folder
    // stays on disk.
    EXPECT_TRUE(fs::exists(removed.folder().root()));
    EXPECT_FALSE(library.presentedError.get());
}

TEST_F(PodcastOperationsTest, APodcastWhoseRemovalFailedCanBeUsedAndRemovedAgain) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1, false}});
    blockTheIndex();
    await([&](auto done) { model().podcasts().remove(podcast.id, false, done); });
    auto& library = model().library();
    ASSERT_TRUE(library.presentedError.get());
    EXPECT_EQ(library.presentedError.get()->context, "Couldn't remove Daily");
    ASSERT_EQ(library.entries->size(), 1u);
    ASSERT_TRUE(library.entry(podcast.id));
    EXPECT_TRUE(library.removing->empty());

    // Its jobs are taken again.
    model().jobs().download(podcast.id, {{"A", "Episode A"}});
    // A queued key shows the podcast was opened to jobs again after the failure; had it stayed
    // closed, the download would have been turned away.
    EXPECT_EQ(queuedKeys(model().pipelines().downloads()), std::vector<std::string>{"A"});
    // The download has to finish first, since the second removal waits for the podcast's jobs.
    runHeldJobs();
    waitFor([&] { return model().pipelines().downloads().isIdle(); });

    unblockTheIndex();
    await([&](auto done) { model().podcasts().remove(podcast.id, false, done); });
    EXPECT_TRUE(library.entries->empty());
    EXPECT_FALSE(library_->entry(podcast.id));
}

TEST_F(PodcastOperationsTest, AFeedAttachedToAPodcastIsAppliedAndCounted) {
    const auto podcast = addPodcast("Daily");
    ParsedEpisode item;
    item.guid = "new-episode";
    item.title = "New";
    ParsedFeed feed;
    feed.title = "Daily";
    feed.episodes = {item};
    const FeedPreview preview{feed, *Url::parse("https://example.com/new.xml")};
    // Two levels: an empty optional means the callback hasn't run, and a null exception pointer
    // inside it means success.
    std::optional<std::exception_ptr> outcome;
    model().podcasts().setFeed(podcast.id, preview, [&](std::exception_ptr error) { outcome = error; });
    waitFor([&] { return outcome.has_value(); });
    EXPECT_FALSE(*outcome);
    ASSERT_TRUE(model().library().lastRefresh->contains(podcast.id));
    EXPECT_EQ(model().library().lastRefresh->at(podcast.id).inserted, 1);

    // Without the reset, the first call's outcome would pass for an answer from the second.
    outcome.reset();
    model().podcasts().setFeed(Uuid::random(), preview, [&](std::exception_ptr error) { outcome = error; });
    // An unknown podcast is reported before setFeed returns, so there is no wait here.
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_THROW(std::rethrow_exception(*outcome), AnalyzeError);
}

TEST_F(PodcastOperationsTest, FeedSettingsChangeOnlyTheFlagsGiven) {
    const auto podcast = addPodcast("Daily");
    // An absent flag means "leave as it is", not "false": the second call gives only the audio
    // flag, and the private flag set by the first must survive it.
    await([&](auto done) { model().podcasts().updateSettings(podcast.id, true, std::nullopt, done); });
    auto snapshot = store(podcast)->snapshot();
    EXPECT_TRUE(snapshot->isPrivateFeed);
    EXPECT_FALSE(snapshot->keepAudio);
    await([&](auto done) { model().podcasts().updateSettings(podcast.id, std::nullopt, true, done); });
    snapshot = store(podcast)->snapshot();
    EXPECT_TRUE(snapshot->isPrivateFeed);
    EXPECT_TRUE(snapshot->keepAudio);
    EXPECT_EQ(snapshot->title, "Daily");
}

TEST_F(PodcastOperationsTest, RevealShowsTheFileElseThePodcastFolder) {
    const auto podcast = addPodcast("Daily");
    const auto file = podcast.folder().root() / "transcripts" / "a.json";
    model().revealPodcastFolder(podcast.id, file);
    // Waiting for each reveal before asking for the next keeps the recorded order certain. The
    // file itself is never written here; its path is passed on all the same.
    waitFor([&] { return revealed_.size() == 1; });
    model().revealPodcastFolder(podcast.id);
    waitFor([&] { return revealed_.size() == 2; });
    EXPECT_EQ(revealed_, (std::vector<fs::path>{file, podcast.folder().root()}));
    EXPECT_TRUE(fs::is_directory(podcast.folder().audioDirectory()));
}

}  // namespace
}  // namespace velmarin::app
