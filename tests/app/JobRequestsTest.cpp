/*
 * Checks how a request for work on a podcast becomes queued jobs: which episodes are taken, in
 * what order, and when a question about cost comes first. Requests go in through model().jobs(),
 * and the tests mostly read the pipelines' queues without running the jobs. An analysis goes by
 * the podcast's settings: copy and paste fills the library's manual queue, the local server queues
 * at once, and a paid model sets costConfirmation, which confirmCost() turns into jobs. Requests
 * that need the store or the settings may finish later, so tests await their callback or a visible
 * result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QSignalSpy>

#include "ModelTestFixture.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;

class JobRequestsTest : public ModelFixture {
protected:
    // The provider check the model starts has answered; then the test decides.
    void setReady(bool paidReady) {
        auto& analysis = model().analysis();
        // An answer of the provider check that came in later would replace the values set below,
        // so the first one is waited for.
        waitFor([&] { return !analysis.providerReadiness->empty(); });
        analysis.providerReadiness.set({{LLMProviderKind::anthropic, paidReady},
                                        {LLMProviderKind::openAI, paidReady},
                                        {LLMProviderKind::ollama, true},
                                        {LLMProviderKind::manual, true}});
    }
    // Saving changes just the file; reading the settings afterwards lets the model know them
    // before a request depends on them.
    void useProvider(const LibraryEntry& entry, LLMProviderKind provider) {
        auto config = AnalyzerConfig::standard(entry.title);
        config.provider = provider;
        config.save(analyzerFile(entry));
        readSettings(entry);
    }
};

TEST_F(JobRequestsTest, TheNewestEpisodesNeedingAudioAreDownloadedNewestFirst) {
    const auto podcast = addPodcast("Daily");
    // The rows are not in date order, so neither the first nor the last three would do. By date
    // the newest three are 5, 4 and 3, and the queue keeps that order.
    addEpisodes(podcast, {{"day1", 1}, {"day3", 3}, {"day5", 5}, {"day2", 2}, {"day4", 4}});
    await([&](auto done) { model().jobs().downloadNewest(podcast.id, 3, done); });
    EXPECT_EQ(queuedKeys(model().pipelines().downloads()), (std::vector<std::string>{"day5", "day4", "day3"}));
}

TEST_F(JobRequestsTest, NoNewestCountQueuesNothingButStillClearsTheLastBatch) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"day1", 1, false}, {"day2", 2}});
    auto& downloads = model().pipelines().downloads();
    // A batch that ended (the episode has no audio address) leaves its counts.
    model().jobs().download(podcast.id, {{"day1", "Episode day1"}});
    // The batch has to run to its end here, since its failure is counted only then. Other tests
    // leave their jobs waiting and read the queue.
    queue_->runAll();
    runHeldJobs();
    waitFor([&] { return downloads.isIdle(); });
    ASSERT_EQ(downloads.failed(), 1);
    // "day2" still needs its audio, so the empty queue comes from the count and not from a lack of
    // episodes. A negative count is taken like 0.
    for (const std::int64_t count : {0, -1}) {
        await([&](auto done) { model().jobs().downloadNewest(podcast.id, count, done); });
        EXPECT_TRUE(queuedKeys(downloads).empty()) << count;
        // The empty request reached the idle pipeline and cleared them.
        EXPECT_FALSE(downloads.hasSummary()) << count;
    }
}

TEST_F(JobRequestsTest, AllRequestsTakeWhatTheStoreSaysStillNeedsTheWork) {
    const auto podcast = addPodcast("Daily");
    // "silent" has no audio address and "done" gets both marks below, which leaves "new" (9) and
    // "old" (1), newest first.
    addEpisodes(podcast, {{"old", 1}, {"new", 9}, {"silent", 5, false}, {"done", 3}});
    store(podcast)->markTranscribed("done");
    store(podcast)->markDiarized("done");
    auto& jobs = model().jobs();
    await([&](auto done) { jobs.transcribeAll(podcast.id, done); });
    await([&](auto done) { jobs.diarizeAll(podcast.id, done); });
    EXPECT_EQ(queuedKeys(model().pipelines().transcriptions()), (std::vector<std::string>{"new", "old"}));
    // Speakers can be found before there is a transcript.
    EXPECT_EQ(queuedKeys(model().pipelines().diarizations()), (std::vector<std::string>{"new", "old"}));
    // Asking again while the jobs wait adds none.
    await([&](auto done) { jobs.transcribeAll(podcast.id, done); });
    EXPECT_EQ(queuedKeys(model().pipelines().transcriptions()).size(), 2u);
}

TEST_F(JobRequestsTest, RequestsForAPodcastThatCantBeUsedQueueNothing) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1}});
    // The podcast's entry is still in the library, but its lifetime is closed, so requests must
    // not start work on it. The random id further down is the other case, a podcast that was never
    // there.
    library_->lifetime().close(podcast.id);
    auto& jobs = model().jobs();
    jobs.download(podcast.id, {{"A", "Episode A"}});
    jobs.diarize(podcast.id, {{"A", "Episode A"}}, true);
    // The callback comes even when there is nothing to queue; await() relies on that.
    await([&](auto done) { jobs.transcribeAll(podcast.id, done); });
    await([&](auto done) { jobs.downloadAll(Uuid::random(), done); });
    EXPECT_TRUE(queuedKeys(model().pipelines().downloads()).empty());
    EXPECT_TRUE(queuedKeys(model().pipelines().transcriptions()).empty());
    EXPECT_TRUE(queuedKeys(model().pipelines().diarizations()).empty());
    // Such requests are dropped without a message to the user.
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(JobRequestsTest, TheCopyAndPasteSolutionFillsItsQueueInRequestOrder) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1}, {"B", 2}});
    useProvider(podcast, LLMProviderKind::manual);
    auto& library = model().library();
    // Set up before the requests, because a spy counts just the signals sent after it was made.
    QSignalSpy queued(&library, &LibraryController::manualQueueChanged);

    // The store has no episode "X", so this request must leave nothing behind: after both requests
    // one signal has come, and the queue holds "B" and "A" alone.
    model().jobs().analyze(podcast.id, {{"X", "Unknown"}}, false);
    model().jobs().analyze(podcast.id, {{"B", "Episode B"}, {"A", "Episode A"}}, false);
    waitFor([&] { return queued.count() == 1; });
    ASSERT_TRUE(library.manualQueue.get());
    EXPECT_EQ(library.manualQueue.get()->podcast, podcast.id);
    std::vector<std::string> keys;
    for (const auto& episode : library.manualQueue.get()->episodes) keys.push_back(episode.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "A"}));
    // Copy and paste calls no model, so there is neither an analysis job nor a question about
    // cost.
    EXPECT_TRUE(queuedKeys(model().pipelines().analyses()).empty());
    EXPECT_FALSE(model().solutions().costConfirmation.get());
}

// A request made while the settings are read waits for them: the stored
// copy-and-paste solution takes the episodes, never the standard paid model.
TEST_F(JobRequestsTest, AnAnalysisAskedForWhileTheSettingsAreReadGoesByTheStoredOnes) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1}});
    useProvider(podcast, LLMProviderKind::manual);
    // The model is made anew over the same library, so it has not read the podcast's settings yet.
    // The gate is created before services() is called, so that the new model can be given it.
    gatedWork_ = std::make_unique<testing::GatedWork>();
    model_ = std::make_unique<AppModel>(services());
    auto& library = model().library();
    library.entries.set(library_->entries());

    // Closed before the request, the gate keeps the reading of the settings from ending. Until it
    // opens, the callback must stay silent and no question may appear.
    gatedWork_->close();
    bool asked = false;
    model().jobs().analyze(podcast.id, {{"A", "Episode A"}}, false, [&] { asked = true; });
    EXPECT_FALSE(asked);
    EXPECT_FALSE(model().solutions().costConfirmation.get());
    gatedWork_->open();
    waitFor([&] { return library.manualQueue.get().has_value(); });
    EXPECT_TRUE(asked);
    EXPECT_EQ(library.manualQueue.get()->episodes.size(), 1u);
    EXPECT_FALSE(model().solutions().costConfirmation.get());
    EXPECT_TRUE(queuedKeys(model().pipelines().analyses()).empty());
}

// The queue is read without a wait: the settings are known and there is no cost to ask about, so
// analyze() queues before it returns. The episode was not added to the store; here the request's
// own key and title are enough.
TEST_F(JobRequestsTest, TheLocalServerAnalysesAtOnce) {
    const auto podcast = addPodcast("Daily");
    useProvider(podcast, LLMProviderKind::ollama);
    model().jobs().analyze(podcast.id, {{"A", "Episode A"}}, false);
    EXPECT_EQ(queuedKeys(model().pipelines().analyses()), std::vector<std::string>{"A"});
    EXPECT_FALSE(model().solutions().costConfirmation.get());
}

TEST_F(JobRequestsTest, SummariesNeedAReadyProviderThatIsNotCopyAndPaste) {
    const auto paid = addPodcast("Paid");
    const auto manual = addPodcast("Manual");
    usePaidModel(paid);
    useProvider(manual, LLMProviderKind::manual);
    auto& jobs = model().jobs();
    // Without a key the paid podcast can neither be analyzed nor summarized, and the summarize()
    // call below is dropped instead of being kept until a key is there.
    setReady(false);
    EXPECT_FALSE(jobs.canAnalyze(paid.id));
    EXPECT_EQ(jobs.summarizeBlocker(paid.id), "Add an API key in Settings › AI Solutions first");
    jobs.summarize(paid.id, {{"A", "Episode A"}});
    EXPECT_TRUE(queuedKeys(model().pipelines().summaries()).empty());

    setReady(true);
    // Here the two permissions part: copy and paste can analyze through the user, but a summary
    // needs a model that the app itself can call.
    EXPECT_TRUE(jobs.canAnalyze(manual.id));
    EXPECT_FALSE(jobs.canSummarize(manual.id));
    EXPECT_TRUE(jobs.summarizeBlocker(manual.id)->starts_with("Summaries use the analyzer's model"));
    jobs.summarize(manual.id, {{"A", "Episode A"}});
    EXPECT_TRUE(queuedKeys(model().pipelines().summaries()).empty());
    EXPECT_EQ(jobs.summarizeBlocker(paid.id), std::nullopt);
}

TEST_F(JobRequestsTest, StaleAnalysesAreThoseOfAnOlderPromptNotOfAnotherModel) {
    const auto podcast = addPodcast("Daily");
    usePaidModel(podcast, "current-model");
    addEpisodes(podcast, {{"current", 1}, {"otherModel", 2}, {"oldPrompt", 3}, {"never", 4}});
    // Read after the settings were written, so it is the fingerprint of the prompt that is in use
    // now.
    const auto fingerprint = model().analysis().analyzerIdentity(podcast.id).fingerprint();
    auto store = this->store(podcast);
    // "otherModel" has the present fingerprint with a different model and is not stale, and
    // "never" has no analysis that could be. That leaves "oldPrompt", whose fingerprint differs
    // although its model is the present one.
    store->markAnalyzed("current", fingerprint, "current-model", 1, 1);
    store->markAnalyzed("otherModel", fingerprint, "another-model", 1, 1);
    store->markAnalyzed("oldPrompt", "an older fingerprint", "current-model", 1, 1);
    std::optional<std::vector<EpisodeRef>> stale;
    model().jobs().staleAnalyses(podcast.id, [&](std::vector<EpisodeRef> list) { stale = std::move(list); });
    waitFor([&] { return stale.has_value(); });
    ASSERT_EQ(stale->size(), 1u);
    EXPECT_EQ(stale->front().key, "oldPrompt");
}

TEST_F(JobRequestsTest, ARedownloadDeletesTheAudioThenQueuesOneDownload) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1}});
    const auto file = podcast.folder().audioDirectory() / "A.mp3";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "audio";
    // The file and the store's record now agree that the audio is there, so the queued job below
    // must come from the redownload itself.
    store(podcast)->markDownloaded("A", "A.mp3", 5);
    // The callback marks the end of the whole request, so the file and the queue can be checked
    // without a further wait.
    await([&](auto done) { model().jobs().redownload(podcast.id, "A", "Episode A", done); });
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(queuedKeys(model().pipelines().downloads()), std::vector<std::string>{"A"});
}

// Adds nothing to its base; it groups the tests about the question that comes before paid work.
class CostQuestionTest : public JobRequestsTest {};

// Untitled episodes go by their names in their job lines and in the question
// before paid work, from which the confirmed jobs take them.
TEST_F(CostQuestionTest, UntitledEpisodesGoByTheirNamesInJobsAndTheQuestion) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"dated", 4, true, true}, {"u7", std::nullopt, true, true}});
    // An episode without a title goes by its date if it has one, otherwise by its file name,
    // "u7.mp3".
    const std::vector<std::string> names{testing::untitledName(4), "u7.mp3"};
    await([&](auto done) { model().jobs().downloadAll(podcast.id, done); });
    EXPECT_EQ(queuedTitles(model().pipelines().downloads()), names);

    // An analysis works on a transcript, so both episodes are marked as transcribed before all are
    // asked for.
    for (const char* key : {"dated", "u7"}) store(podcast)->markTranscribed(key);
    usePaidModel(podcast);
    auto& solutions = model().solutions();
    await([&](auto done) { model().jobs().analyzeAll(podcast.id, done); });
    waitFor([&] { return solutions.costConfirmation.get().has_value(); });
    const auto question = *solutions.costConfirmation.get();
    std::vector<std::string> asked;
    for (const auto& episode : question.episodes) asked.push_back(episode.title);
    // The titles are sorted because this check is about the names, not about the order in the
    // question.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, names);
    solutions.confirmCost(question);
    EXPECT_EQ(queuedTitles(model().pipelines().analyses()), names);
    // The names are made up for display; the stored title stays empty.
    EXPECT_EQ(store(podcast)->episodeRef("dated")->title, "");
}

TEST_F(CostQuestionTest, APaidModelIsAskedAboutOncePerRunAndKey) {
    const auto podcast = addPodcast("Daily");
    const auto twin = addPodcast("Twin");
    addEpisodes(podcast, {{"A", 1}, {"B", 2}});
    usePaidModel(podcast);
    usePaidModel(twin);
    auto& solutions = model().solutions();
    auto& analyses = model().pipelines().analyses();

    model().jobs().analyze(podcast.id, {{"A", "Episode A"}}, false);
    waitFor([&] { return solutions.costConfirmation.get().has_value(); });
    // Copied, since the second request replaces the question in the model and the ids are compared
    // afterwards.
    auto question = *solutions.costConfirmation.get();
    EXPECT_EQ(question.title(), "Analyze with claude-test?");
    EXPECT_EQ(question.podcastTitle, "Daily");
    // The key joins provider and model with bars; the part after the last bar is empty in this
    // set-up. Confirmation is remembered by this key and not by podcast.
    EXPECT_EQ(question.modelKey, "anthropic|claude-test|");
    EXPECT_TRUE(question.estimate.has_value());
    EXPECT_TRUE(queuedKeys(analyses).empty());
    EXPECT_EQ(traced(), std::vector<std::string>{"cost: asking about anthropic|claude-test| for 1 episodes"});

    model().jobs().analyze(podcast.id, {{"A", "Episode A"}, {"B", "Episode B"}}, false);
    // A question is already open, so has_value() would be true at once. A new id shows that the
    // second request has replaced it.
    waitFor([&] { return solutions.costConfirmation.get()->id != question.id; });
    question = *solutions.costConfirmation.get();
    EXPECT_EQ(question.title(), "Analyze 2 episodes with claude-test?");

    // Queues the episodes of the confirmed question. "A" was in both requests but appears once,
    // because the replaced question left no job.
    solutions.confirmCost(question);
    EXPECT_FALSE(solutions.costConfirmation.get());
    EXPECT_EQ(queuedKeys(analyses), (std::vector<std::string>{"A", "B"}));
    // The same set-up in another podcast is confirmed too.
    model().jobs().analyze(twin.id, {{"C", "Episode C"}}, false);
    EXPECT_FALSE(solutions.costConfirmation.get());
    // Two jobs from the confirmed question and one from the twin, which uses the same provider and
    // model and is queued without asking.
    EXPECT_EQ(queuedKeys(analyses).size(), 3u);
}

TEST_F(CostQuestionTest, NothingIsAskedForAnEmptyListOrAnAlreadyConfirmedRequest) {
    const auto podcast = addPodcast("Daily");
    usePaidModel(podcast);
    // The podcast has no episodes, so there is nothing to ask about, and the model must not count
    // as confirmed either.
    await([&](auto done) { model().jobs().analyzeAll(podcast.id, done); });
    EXPECT_FALSE(model().solutions().costConfirmation.get());
    EXPECT_TRUE(model().analysis().confirmedModels.empty());

    // The last argument says that the user has already agreed. The job is queued at once and the
    // key is remembered, as if a question had been confirmed.
    model().jobs().analyze(podcast.id, {{"A", "Episode A"}}, true);
    EXPECT_EQ(queuedKeys(model().pipelines().analyses()), std::vector<std::string>{"A"});
    EXPECT_TRUE(model().analysis().confirmedModels.contains("anthropic|claude-test|"));
}

TEST_F(CostQuestionTest, SelectOtherOpensTheAnalyzerTabAndConfirmsNothing) {
    const auto podcast = addPodcast("Daily");
    const auto other = addPodcast("Other");
    usePaidModel(podcast);
    // A summary is refused without a ready provider, so the question would not appear otherwise.
    setReady(true);
    // Another podcast is selected first, so that the change of selection to the question's podcast
    // can be seen.
    model().library().selection.set(other.id);
    model().jobs().summarize(podcast.id, {{"A", "Episode A"}});
    // A summary's question comes at once and carries no estimate.
    ASSERT_TRUE(model().solutions().costConfirmation.get());
    const auto question = *model().solutions().costConfirmation.get();
    EXPECT_EQ(question.title(), "Summarize with claude-test?");
    EXPECT_FALSE(question.estimate);

    // Takes the question away without queuing its episode or remembering the model, so a later
    // request for this model would ask again.
    model().solutions().chooseOtherSolution(question);
    EXPECT_FALSE(model().solutions().costConfirmation.get());
    EXPECT_EQ(model().library().selection.get(), podcast.id);
    EXPECT_EQ(model().library().requestedTab.get(), (TabRequest{podcast.id, "analyzer"}));
    EXPECT_TRUE(model().analysis().confirmedModels.empty());
    EXPECT_TRUE(queuedKeys(model().pipelines().summaries()).empty());
}

}  // namespace
}  // namespace velmarin::app
