/*
 * Tests the application model and its controllers on a real podcast library in a temporary folder,
 * with an in-memory keychain, a fetcher that throws and a main queue pumped by the test.
 * Background work hands its results back through that queue, so a typical test starts something,
 * runs the queue until a condition holds and then checks values or counts change signals. Where
 * the moment a piece of work runs matters, a held starter keeps it back until the test releases
 * it. The model is built on first use, so whatever it reads during construction has to be in place
 * before that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <latch>
#include <limits>
#include <thread>

#include <QSignalSpy>

#include "AppTestKit.h"
#include "analysis/APIKeys.h"
#include "analysis/AnalyzeError.h"
#include "model/AppModel.h"
#include "rules/ModelRules.h"
#include "store/Episode.h"
#include "support/InMemoryKeychain.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <nlohmann/json.hpp>

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::HeldWork;
using testing::PumpedMainQueue;

class AppModelTest : public ::testing::Test {
protected:
    // The fixture's members are already initialised when this body runs, the library included. The
    // model isn't, because it is made later by model().
    AppModelTest() { testing::application(); }

    // Each call makes a new bundle around the same library, defaults, queue and keychain. A test
    // that needs one more service adds it to the bundle and builds model_ itself.
    AppServices services(std::vector<std::string> arguments = {"velmarin"}) {
        AppServices services;
        services.library = library_;
        services.defaults = defaults_;
        services.mainQueue = queue_;
        services.applicationSupport = support_;
        services.arguments = std::move(arguments);
        services.keychain = keychain_.backend();
        services.http = std::make_shared<HttpClient>();
        // Reads the fixture's flag at each call instead of copying it, so a test can switch it
        // while the model is running. The lambda holds this, so it must not be called after the
        // fixture is gone.
        services.speakerModelsInstalled = [this](const fs::path&) { return speakerModelsInstalled_; };
        // Copied at this moment: a test that wants its own starter must assign startWork_ before
        // the model is built. It stays empty in the other tests.
        services.startWork = startWork_;
        return services;
    }

    // Builds the model at the first call, which leaves a test time to fill the keychain, defaults
    // or startWork_. After model_.reset() a further call would quietly build a second model.
    AppModel& model() {
        if (!model_) model_ = std::make_unique<AppModel>(services());
        return *model_;
    }

    // A podcast in the library and in the model's list.
    LibraryEntry addPodcast(const std::string& title) {
        ParsedFeed feed;
        feed.title = title;
        // The feed address is the same for each podcast added here, so tests tell podcasts apart
        // by id and title, not by address.
        const auto entry = library_->add(feed, *Url::parse("https://example.com/feed.xml"), std::nullopt, std::nullopt,
                                         false, false);
        // The model's list is copied from the library by hand here. This also builds the model if
        // there is none yet, so adding a podcast counts as the first use of model().
        model().library().entries.set(library_->entries());
        return entry;
    }

    // Runs the main queue until the model's background work is done with `done`.
    void waitFor(const std::function<bool()>& done, std::source_location where = std::source_location::current()) {
        // The default argument is evaluated where waitFor is called, so the queue gets the test's
        // own location and not this line.
        queue_->runUntil(done, where);
    }
    // The pipeline's jobs are offered to other computers before they start
    // here; the dispatcher answers from a thread of its own.
    void settlePlacements(const EpisodePipeline& pipeline) {
        // Running the queue may put further jobs into placement, so one wait is not enough. The
        // loop ends only when a full run of the queue leaves nothing being placed, and it runs the
        // queue at least once even if nothing was.
        do {
            waitFor([&] { return pipeline.placingJobs().empty(); });
            queue_->runAll();
        } while (!pipeline.placingJobs().empty());
    }

    // Lets a test write or read a podcast's analyzer settings directly, past the controller and
    // its cache.
    fs::path analyzerFile(const LibraryEntry& entry) { return entry.folder().root() / "analyzer.json"; }

    // Members are initialised from top to bottom: the support path needs this folder, and the
    // library further down needs both.
    TemporaryFolder temp_{"velmarin-appmodel-"};
    fs::path support_ = temp_.path() / "support";
    std::shared_ptr<PumpedMainQueue> queue_ = std::make_shared<PumpedMainQueue>();
    std::shared_ptr<UserDefaults> defaults_ = std::make_shared<UserDefaults>();
    InMemoryKeychain keychain_;
    BackgroundWork::Starter startWork_;
    bool speakerModelsInstalled_ = false;
    // The lambda is called on the spot during initialisation, so it may use only members declared
    // above it. Moving library_ above support_ or temp_ would read objects that don't exist yet.
    std::shared_ptr<PodcastLibrary> library_ = [this] {
        PodcastLibrary::Options options;
        options.indexPath = support_ / "library.json";
        options.fixedRoot = temp_.path() / "podcasts";
        // A fetch of any feed fails with this error, so no test depends on a network.
        options.fetchFeed = [](const Url&, std::stop_token) -> PodcastLibrary::FetchedFeed {
            throw std::runtime_error("offline");
        };
        // Both folders named in this environment lie inside the temporary one, so a lookup through
        // it doesn't end up in the home folder of whoever runs the tests.
        options.environment = {{"HOME", (temp_.path() / "home").string()}, {"VELMARIN_HOME", support_.string()}};
        return std::make_shared<PodcastLibrary>(std::move(options));
    }();
    // Declared last and so destroyed first, while the flag, keychain and folder that its services
    // refer to still exist.
    std::unique_ptr<AppModel> model_;
};

TEST_F(AppModelTest, ListsItsFivePipelinesInTheirFixedOrder) {
    std::vector<PipelineKind> kinds;
    // The comparison is by position as well as content, so swapping two pipelines fails just as a
    // missing one does.
    for (const auto& pipeline : model().pipelines().pipelines()) kinds.push_back(pipeline->kind());
    EXPECT_EQ(kinds, (std::vector<PipelineKind>{PipelineKind::download, PipelineKind::transcribe, PipelineKind::diarize,
                                                PipelineKind::analyze, PipelineKind::summarize}));
}

TEST_F(AppModelTest, AnEntryIsNoneWhileItsPodcastIsRemovedOrClosing) {
    const auto removed = addPodcast("Removed");
    const auto closing = addPodcast("Closing");
    const auto open = addPodcast("Open");
    auto& library = model().library();
    QSignalSpy removingSpy(&library, &LibraryController::removingChanged);

    library.removing.change([&](auto& set) { set.insert(removed.id); });
    // Closing is state of the library's lifetime object and separate from the model's removing
    // set. That is why removingChanged is counted once and not twice.
    library_->lifetime().close(closing.id);

    EXPECT_EQ(removingSpy.count(), 1);
    // Both podcasts are hidden by the lookup only. The list still holds all three entries, so code
    // that walks the list sees them too.
    EXPECT_EQ(library.entries->size(), 3u);
    EXPECT_FALSE(library.entry(removed.id));
    EXPECT_FALSE(library.entry(closing.id));
    ASSERT_TRUE(library.entry(open.id));
    EXPECT_EQ(library.entry(open.id)->title, "Open");
    EXPECT_FALSE(library.entry(Uuid::random()));
}

TEST_F(AppModelTest, EqualAssignmentsToTheModelStaySilentExceptForSharedObjects) {
    const auto podcast = Uuid::random();
    auto& library = model().library();
    QSignalSpy selection(&library, &LibraryController::selectionChanged);
    // Two assignments of the same id give one signal: the second finds an equal value and does
    // nothing.
    library.selection.set(podcast);
    library.selection.set(podcast);
    EXPECT_EQ(selection.count(), 1);

    QSignalSpy containers(&library, &LibraryController::containersChanged);
    // This property signals for each assignment, even when the new value looks the same as the
    // old, so two sets give two signals.
    library.containers.set({});
    library.containers.set({});
    EXPECT_EQ(containers.count(), 2);

    auto& speakers = model().speakers();
    QSignalSpy review(&speakers, &SpeakersController::speakerReviewPodcastChanged);
    // A fresh model has no podcast under review, so setting none again is no change.
    speakers.speakerReviewPodcast.set(std::nullopt);
    EXPECT_EQ(review.count(), 0);
}

TEST_F(AppModelTest, PresentingShowsEveryErrorButNoCancellation) {
    auto& library = model().library();
    QSignalSpy spy(&library, &LibraryController::presentedErrorChanged);
    // Cancellation is recognised by the type inside the exception pointer. Neither the signal nor
    // the stored error may change, or stopping a task would raise an alert.
    library.present(std::make_exception_ptr(CancellationError()), "Couldn't refresh Daily");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(library.presentedError->has_value());

    const auto full = std::make_exception_ptr(std::runtime_error("The disk is full."));
    // The same error with the same context is presented twice and must signal twice, so that a
    // repeated failure shows again. Equal values are not swallowed here as they are for the
    // selection.
    library.present(full, "Couldn't rename Daily");
    library.present(full, "Couldn't rename Daily");
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(library.errorContext(), "Couldn't rename Daily");
    EXPECT_EQ(library.errorMessage(), "The disk is full.");
}

TEST_F(AppModelTest, RevisionsAreKeyedByTheJobIdAndStartAt0) {
    const auto podcast = *Uuid::parse("abcdef01-2345-4789-8abc-def012345678");
    auto& library = model().library();
    // The key is the podcast id in upper case, a slash and the episode id. The id was parsed from
    // lower case, so this also pins the letter case that a lookup depends on.
    EXPECT_EQ(LibraryController::revisionKey(podcast, "https://example.com/a.mp3"),
              "ABCDEF01-2345-4789-8ABC-DEF012345678/https://example.com/a.mp3");
    EXPECT_EQ(library.transcriptRevision(podcast, "ep"), 0);
    QSignalSpy spy(&library, &LibraryController::transcriptRevisionsChanged);
    // Each raise adds one and signals once: 0, then 1, then 2. The episode named other keeps
    // reading 0, because a missing key counts as 0.
    LibraryController::raise(library.transcriptRevisions, podcast, "ep");
    LibraryController::raise(library.transcriptRevisions, podcast, "ep");
    EXPECT_EQ(library.transcriptRevision(podcast, "ep"), 2);
    EXPECT_EQ(library.transcriptRevision(podcast, "other"), 0);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(AppModelTest, ReadsOfAPodcastThatCantBeUsedGiveTheFallback) {
    const auto podcast = addPodcast("Daily");
    std::optional<std::string> unknown;
    std::optional<std::string> known;
    bool ranForUnknown = false;
    // For an id the library doesn't know, the job is skipped but the completion still runs with
    // the fallback, so a caller gets an answer either way.
    model().library().withPodcast<std::string>(
        Uuid::random(), "fallback",
        [&](std::stop_token) {
            ranForUnknown = true;
            return std::string("ran");
        },
        [&](std::string value) { unknown = value; });
    model().library().withPodcast<std::string>(
        podcast.id, "fallback", [](std::stop_token) { return std::string("ran"); },
        [&](std::string value) { known = value; });
    // Both completions write to locals of this test, so it must not return before both have
    // arrived.
    waitFor([&] { return unknown && known; });
    EXPECT_EQ(unknown, "fallback");
    EXPECT_FALSE(ranForUnknown);
    EXPECT_EQ(known, "ran");
}

TEST_F(AppModelTest, AMutationWaitsForThePodcastsOtherWriteAndThenDropsItsCaches) {
    const auto podcast = addPodcast("Daily");
    const auto other = addPodcast("Other");
    auto& model = this->model();
    // Asking for the stored settings gives nothing until they have been read. Waiting for both
    // podcasts fills the cache, so there is something to drop later and something that must stay.
    waitFor([&] {
        return model.analysis().storedAnalyzerConfig(podcast.id) && model.analysis().storedAnalyzerConfig(other.id);
    });
    model.speakers().speakerRegistries.change([&](auto& table) { table[podcast.id] = SpeakerRegistry{}; });

    // Two threads append to the order, the earlier write's and the one that runs the model's
    // write.
    std::mutex orderMutex;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::scoped_lock lock(orderMutex);
        order.push_back(std::move(what));
    };
    std::latch holding(1);
    std::promise<void> release;
    auto lifetime = library_->lifetime();
    // Takes the podcast's write turn on its own thread and keeps it until the promise is set.
    std::thread earlierWrite([&] {
        lifetime.mutate(podcast.id, {}, [&] {
            holding.count_down();
            release.get_future().wait();
            note("earlier write");
        });
    });
    // Without this wait the model's write could get its turn first, and the expected order would
    // depend on thread timing.
    holding.wait();

    std::optional<int> result;
    bool cachesDroppedWhenRunning = false;
    model.library().withPodcastMutation<int>(
        podcast.id, -1,
        [&](std::stop_token) {
            note("model's write");
            return 1;
        },
        [&](int value) { result = value; });
    // A read isn't held up by writes; by its end the write is waiting its turn.
    bool readDone = false;
    model.library().withPodcast<int>(
        podcast.id, 0, [](std::stop_token) { return 0; }, [&](int) { readDone = true; });
    waitFor([&] { return readDone; });
    // Asking for a mutation doesn't drop the caches at once. While the write still waits for its
    // turn, the old settings stay readable.
    EXPECT_TRUE(model.analysis().analyzerConfigs->contains(podcast.id));

    // Must come before the next wait: the model's write can't get its turn until the earlier one
    // returns, so the wait would have nothing to end it.
    release.set_value();
    waitFor([&] {
        // Checked at each pass and remembered once seen, so the drop counts even if an entry is
        // read back in before the result arrives.
        if (!cachesDroppedWhenRunning) {
            cachesDroppedWhenRunning = !model.analysis().analyzerConfigs->contains(podcast.id) &&
                                       !model.speakers().speakerRegistries->contains(podcast.id);
        }
        return result.has_value();
    });
    earlierWrite.join();

    EXPECT_EQ(result, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"earlier write", "model's write"}));
    EXPECT_TRUE(cachesDroppedWhenRunning);
    // Only the changed podcast loses its cached settings; the other one's entry survives.
    EXPECT_TRUE(model.analysis().analyzerConfigs->contains(other.id));
}

TEST_F(AppModelTest, AMutationOfAPodcastBeingClosedGivesTheFallbackAndKeepsTheCaches) {
    const auto podcast = addPodcast("Daily");
    auto& model = this->model();
    waitFor([&] { return model.analysis().storedAnalyzerConfig(podcast.id).has_value(); });
    model.speakers().speakerRegistries.change([&](auto& table) { table[podcast.id] = SpeakerRegistry{}; });
    // Closed before the mutation is asked for, so the write is refused: the completion gets -1 and
    // the job never runs. As nothing was written, the cached entries are still right and stay.
    library_->lifetime().close(podcast.id);

    std::optional<int> result;
    bool ran = false;
    model.library().withPodcastMutation<int>(
        podcast.id, -1,
        [&](std::stop_token) {
            ran = true;
            return 1;
        },
        [&](int value) { result = value; });
    waitFor([&] { return result.has_value(); });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(model.analysis().analyzerConfigs->contains(podcast.id));
    EXPECT_TRUE(model.speakers().speakerRegistries->contains(podcast.id));
}

TEST_F(AppModelTest, AnUnknownPodcastHasStandardSettingsThatAreNotCached) {
    const auto config = model().analysis().analyzerConfig(Uuid::random());
    const auto standard = AnalyzerConfig::standard("");
    // Standard dimensions get fresh ids: compare them by key.
    auto keys = [](const AnalyzerConfig& settings) {
        std::vector<std::string> found;
        for (const auto& dimension : settings.dimensions) found.push_back(dimension.key());
        return found;
    };
    EXPECT_EQ(keys(config), keys(standard));
    EXPECT_EQ(config.provider, standard.provider);
    EXPECT_EQ(config.model, standard.model);
    // Settings made up for an unknown id must leave no entry behind, or the cache would hold rows
    // for podcasts that don't exist.
    EXPECT_TRUE(model().analysis().analyzerConfigs->empty());
}

TEST_F(AppModelTest, UpdatingSettingsKeepsTheAliasesOnDiskUnlessTheyAreReplaced) {
    struct Case {
        bool replaceAliases;
        const char* writtenAlias;
    };
    // Each round uses a podcast of its own, so the second doesn't start with the file or cache
    // entry left by the first.
    for (const auto& c : {Case{false, "on disk"}, Case{true, "given"}}) {
        const auto podcast = addPodcast(c.replaceAliases ? "Replacing" : "Keeping");
        auto& analysis = model().analysis();
        auto stored = AnalyzerConfig::standard(podcast.title);
        // The file, the cache and the given settings each carry a different alias for the same
        // topic, so the value found at the end shows which source won.
        stored.aliases = {{"topics", {{"moon landing", "on disk"}}}};
        stored.save(analyzerFile(podcast));
        // A stale cache must not win over the file.
        auto cached = stored;
        cached.aliases = {{"topics", {{"moon landing", "cached"}}}};
        analysis.analyzerConfigs.change([&](auto& table) { table[podcast.id] = cached; });

        auto given = stored;
        given.model = "another-model";
        given.aliases = {{"topics", {{"moon landing", "given"}}}};
        bool saved = false;
        // Without replacement the new model name is written but the alias stays "on disk"; with it
        // the alias becomes "given". The value "cached" is wrong in both cases.
        analysis.updateAnalyzer(podcast.id, given, c.replaceAliases, [&] { saved = true; });
        waitFor([&] { return saved; });

        const auto written = AnalyzerConfig::loadFrom(analyzerFile(podcast));
        EXPECT_EQ(written.model, "another-model") << c.writtenAlias;
        EXPECT_EQ(written.aliases.at("topics").at("moon landing"), c.writtenAlias);
        EXPECT_EQ(analysis.analyzerConfig(podcast.id), written) << c.writtenAlias;
    }
}

TEST_F(AppModelTest, AFailedSaveLeavesTheSettingsOnDiskInUseAndShowsTheAlert) {
    const auto podcast = addPodcast("Daily");
    auto& analysis = model().analysis();
    auto stored = AnalyzerConfig::standard(podcast.title);
    stored.model = "stored-model";
    stored.save(analyzerFile(podcast));

    auto unsavable = stored;
    unsavable.model = "new-model";
    // One above the allowed maximum, which makes the save fail. No completion is passed here, so
    // the test waits for the alert instead.
    unsavable.maxTranscriptChars = AnalyzerConfig::maximumTranscriptChars + 1;
    analysis.updateAnalyzer(podcast.id, unsavable, false);
    waitFor([&] { return model().library().presentedError->has_value(); });

    EXPECT_EQ(model().library().presentedError.get()->context, "Couldn't save the analyzer settings");
    EXPECT_FALSE(model().library().presentedError.get()->message.empty());
    // The rejected settings must not stay in the cache, or the model would go on working with
    // values that the file doesn't hold.
    EXPECT_EQ(analysis.analyzerConfig(podcast.id).model, "stored-model");
    EXPECT_EQ(AnalyzerConfig::loadFrom(analyzerFile(podcast)).model, "stored-model");
}

TEST_F(AppModelTest, AnAnalysisStandsAgainstTheCurrentSettings) {
    const auto podcast = addPodcast("Daily");
    auto& analysis = model().analysis();
    auto otherModel = analysis.analyzerConfig(podcast.id);
    otherModel.model = "an-older-model";
    const auto current = analysis.analyzerIdentity(podcast.id);

    ParsedEpisode item;
    item.guid = "ep";
    item.title = "Episode";
    EpisodeRef episode{Episode(item, Instant(std::chrono::seconds(0)))};
    // The fingerprint already matches the current settings, yet the standing is none: the analysis
    // state decides before the fingerprint is looked at.
    episode.promptFingerprint = current.fingerprint();
    EXPECT_EQ(analysis.analysisStanding(podcast.id, episode), std::nullopt);  // not analysed yet

    episode.analysisState = AnalysisState::done;
    EXPECT_EQ(analysis.analysisStanding(podcast.id, episode), AnalysisStanding::current);
    // The settings differ from the current ones in the model only, and that alone changes the
    // fingerprint. With the model's name recorded on the episode, the result is told apart from
    // one made with an old prompt.
    episode.promptFingerprint = AnalyzerIdentity(otherModel, podcast.title).fingerprint();
    episode.analysisModel = "an-older-model";
    EXPECT_EQ(analysis.analysisStanding(podcast.id, episode), AnalysisStanding::otherModel);
    // The episode still names the older model, but without a fingerprint nothing shows which
    // prompt was used, so it counts as an old prompt.
    episode.promptFingerprint = std::nullopt;
    EXPECT_EQ(analysis.analysisStanding(podcast.id, episode), AnalysisStanding::oldPrompt);
}

TEST_F(AppModelTest, MeasuringRequestsDuringAMeasurementFoldIntoOneMorePass) {
    HeldWork held;
    // Has to be set before addPodcast, which builds the model and copies the starter into its
    // services.
    startWork_ = held.starter();
    const auto podcast = addPodcast("Daily");
    while (held.runOne()) {  // the keyring look-ups of construction
    }
    // Delivers what the look-ups posted, so that the counts below begin from nothing waiting.
    queue_->runAll();
    auto& analysis = model().analysis();
    QSignalSpy passes(&analysis, &AnalysisController::promptPassEnded);

    // The first request starts a pass. The second and third find it under way and only ask for
    // another, so three requests end as two passes.
    analysis.measurePromptSizes(podcast.id);
    analysis.measurePromptSizes(podcast.id);
    analysis.measurePromptSizes(podcast.id);
    EXPECT_EQ(held.waiting(), 1u);

    // Runs the held work; its end is handled when the queue runs, and that is also where the
    // second pass gets started.
    ASSERT_TRUE(held.runOne());
    queue_->runAll();
    EXPECT_EQ(passes.count(), 1);
    // Still measuring between the two passes, so a display bound to this doesn't flicker off.
    EXPECT_TRUE(analysis.isMeasuring(podcast.id));
    EXPECT_EQ(held.waiting(), 1u);  // the second pass starts only after the first ended

    ASSERT_TRUE(held.runOne());
    queue_->runAll();
    EXPECT_EQ(passes.count(), 2);
    EXPECT_EQ(held.waiting(), 0u);
    EXPECT_FALSE(analysis.isMeasuring(podcast.id));
}

TEST_F(AppModelTest, ProvidersWithoutAKeyInTheKeyringAreNotReady) {
    // Stored before the first call to model(), because the keyring is looked up during
    // construction.
    APIKeys(keychain_.backend()).set("sk-test", LLMProviderKind::openAI);
    auto& analysis = model().analysis();
    // The table stays empty until the look-ups have come back through the queue.
    waitFor([&] { return !analysis.providerReadiness->empty(); });
    // Ollama and manual are ready without any key, OpenAI because its key was stored above, and
    // Anthropic is the one left without.
    EXPECT_EQ(analysis.providerReadiness.get(), (std::map<LLMProviderKind, bool>{{LLMProviderKind::anthropic, false},
                                                                                 {LLMProviderKind::openAI, true},
                                                                                 {LLMProviderKind::ollama, true},
                                                                                 {LLMProviderKind::manual, true}}));
}

TEST_F(AppModelTest, TheSharingTokenComesFromTheLaunchArgumentElseFromTheKeyring) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool inKeyring;
        std::optional<std::string> scripted;
        bool hasToken;
    };
    // A flag with nothing after it counts as no argument, so the keyring decides: rows two and
    // three differ only in the stored item and give true and false.
    const Case cases[] = {
        {"argument, no item", {"velmarin", "--share-token", "given"}, false, "given", true},
        {"flag last, item", {"velmarin", "--share-token"}, true, std::nullopt, true},
        {"flag last, no item", {"velmarin", "--share-token"}, false, std::nullopt, false},
        {"no flag, item", {"velmarin"}, true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // The keychain is shared by all the cases, so each one sets or clears the item instead of
        // relying on the case before.
        APIKeys(keychain_.backend()).setSharingToken(c.inKeyring ? std::optional<std::string>("stored") : std::nullopt);
        HeldWork held;
        BackgroundWork work(queue_, held.starter());
        SharingController sharing(c.arguments, *defaults_, keychain_.backend(), work);
        // The scripted token is known as soon as the controller exists. Whether there is a token
        // at all is checked only after the look-ups have run and the queue has delivered them.
        EXPECT_EQ(sharing.scriptedToken(), c.scripted) << c.name;
        while (held.runOne()) {}
        queue_->runAll();
        EXPECT_EQ(sharing.hasSharingToken.get(), c.hasToken) << c.name;
    }
}

TEST_F(AppModelTest, PublishTokensAreKnownForTheSavedTargetsTheKeyringHoldsOneFor) {
    const PublishTarget withToken{Uuid::random(), "Mine", *Url::parse("https://mine.example")};
    const PublishTarget without{Uuid::random(), "Other", *Url::parse("https://other.example")};
    // Both targets and the token are stored first, since the controller picks them up when it is
    // constructed.
    PublishTargets::save({withToken, without}, *defaults_);
    APIKeys(keychain_.backend()).setPublishToken("secret", withToken.id);

    HeldWork held;
    BackgroundWork work(queue_, held.starter());
    SharingController sharing({"velmarin"}, *defaults_, keychain_.backend(), work);
    // The saved targets are there at once and in their saved order, before any held work has run.
    // Which of them have a token is known only after the look-ups.
    EXPECT_EQ(sharing.savedPublishTargets.get(), (std::vector<PublishTarget>{withToken, without}));
    while (held.runOne()) {}
    queue_->runAll();
    EXPECT_EQ(sharing.publishTokens.get(), std::set<Uuid>{withToken.id});
}

TEST(ScriptedPublish, NeedsANameAnEqualsSignAndAUsableAddress) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> name;
        std::string token;
    };
    // The name ends at the first equals sign, so a later one stays in the address: row two gives
    // the name Site and the rest as its address. An address without a scheme is accepted, ftp is
    // not, and a missing token gives an empty text instead of failing the whole request.
    const Case cases[] = {
        {{"velmarin", "--publish-target", "Site=https://site.example", "--publish-token", "t0k"}, "Site", "t0k"},
        {{"velmarin", "--publish-target", "Site=site.example/podcasts=x"}, "Site", ""},
        {{"velmarin", "--publish-target", "Site"}, std::nullopt, ""},
        {{"velmarin", "--publish-target", "Site=ftp://site.example"}, std::nullopt, ""},
        {{"velmarin", "--publish-target"}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto scripted = SharingController::scriptedPublishFrom(c.arguments);
        EXPECT_EQ(scripted.has_value(), c.name.has_value()) << c.arguments.back();
        if (!scripted || !c.name) continue;
        EXPECT_EQ(scripted->target.name, *c.name);
        // The id comes from the site alone, so the same address always leads to the same target.
        EXPECT_EQ(scripted->target.id, PublishTarget::stableID(scripted->target.site));
        EXPECT_EQ(scripted->token, c.token);
    }
}

TEST_F(AppModelTest, KeptUpToDatePairsSkipOnlyTheTextsThatDontRead) {
    const PublishKey first{Uuid::random(), Uuid::random()};
    const PublishKey second{Uuid::random(), Uuid::random()};
    // Two of the four texts are pairs of ids. One bad text has no slash, the other has one but no
    // ids around it; both are skipped without losing the pair that stands between them.
    defaults_->set(ModelRules::publishAutomaticallyKey,
                   nlohmann::json::array({first.stored(), "no-slash-here", second.stored(), "A/B"}));
    EXPECT_EQ(model().sharing().keptUpToDate.get(), (std::set<PublishKey>{first, second}));
}

TEST_F(AppModelTest, TheMatchThresholdFallsBackForValuesThatArentAbove0) {
    struct Case {
        std::optional<double> setting;
        double threshold;
    };
    // A setting of 0.0 or -0.2 is treated like a missing one and gives 0.3, while 0.45 is used as
    // it is.
    const Case cases[] = {{std::nullopt, 0.3}, {0.0, 0.3}, {-0.2, 0.3}, {0.45, 0.45}};
    for (const auto& c : cases) {
        if (c.setting) {
            defaults_->set(ModelRules::matchThresholdKey, *c.setting);
        } else {
            defaults_->remove(ModelRules::matchThresholdKey);
        }
        // One model serves all four cases, so the setting has to be read anew at each call.
        EXPECT_DOUBLE_EQ(model().diarizationOptions().matchThreshold, c.threshold)
            << (c.setting ? std::to_string(*c.setting) : "absent");
    }
}

TEST_F(AppModelTest, TheLocalAnalysisSlotsFollowThePodcastsProvider) {
    const auto cloud = addPodcast("Cloud");
    const auto local = addPodcast("Local");
    auto ollama = AnalyzerConfig::standard(local.title);
    ollama.provider = LLMProviderKind::ollama;
    ollama.save(analyzerFile(local));
    const PipelineJob cloudJob(cloud.id, "ep", "Episode", cloud.title);
    const PipelineJob localJob(local.id, "ep", "Episode", local.title);
    // Until its settings are read, a podcast's jobs count as local ones.
    EXPECT_EQ(model().localSlots(localJob), 1);
    EXPECT_EQ(model().localSlots(cloudJob), 1);
    // Running the queue lets the settings arrive; the two checks above ran before that and so saw
    // the cautious value of 1.
    waitFor([&] {
        return model().analysis().storedAnalyzerConfig(cloud.id) && model().analysis().storedAnalyzerConfig(local.id);
    });

    // With no setting stored, a cloud provider gets 4 slots.
    EXPECT_EQ(model().localSlots(cloudJob), 4);
    defaults_->set(ModelRules::cloudAnalysesAtOnceKey, 5);
    EXPECT_EQ(model().localSlots(cloudJob), 5);  // no restart needed
    // The setting of 5 applies to cloud providers only; the Ollama podcast stays at one job at a
    // time.
    EXPECT_EQ(model().localSlots(localJob), 1);
}

TEST_F(AppModelTest, AnalysesAndSummariesStartAsManyJobsAsTheSlotRuleAllows) {
    // Holds back only the threads that run jobs. Other background work goes on as usual, so the
    // settings can still be read.
    HeldWork jobThreads;
    auto counted = services();
    counted.startJobThreads = jobThreads.starter();
    // Must come before addPodcast, which would otherwise build a model without the held job
    // threads.
    model_ = std::make_unique<AppModel>(std::move(counted));
    const auto cloud = addPodcast("Cloud");
    const auto local = addPodcast("Local");
    auto ollama = AnalyzerConfig::standard(local.title);
    ollama.provider = LLMProviderKind::ollama;
    ollama.save(analyzerFile(local));
    defaults_->set(ModelRules::cloudAnalysesAtOnceKey, 2);
    // Until its settings are read a podcast's jobs count as local ones, and a busy machine can
    // hold the read back past the first enqueue.
    waitFor([&] {
        return model().analysis().storedAnalyzerConfig(cloud.id) && model().analysis().storedAnalyzerConfig(local.id);
    });

    struct Case {
        const char* name;
        EpisodePipeline& pipeline;
        LibraryEntry podcast;
        std::size_t started;
    };
    const Case cases[] = {
        {"cloud analyses", model().pipelines().analyses(), cloud, 2},
        {"cloud summaries", model().pipelines().summaries(), cloud, 2},
        {"local analyses", model().pipelines().analyses(), local, 1},
        {"local summaries", model().pipelines().summaries(), local, 1},
    };
    for (const auto& c : cases) {
        std::vector<PipelineJob> jobs;
        for (int i = 0; i < 5; ++i)
            jobs.emplace_back(c.podcast.id, "ep" + std::to_string(i), "Episode", c.podcast.title);
        // Five jobs are enqueued per case and only the growth in waiting threads is counted: with
        // the setting at 2, a cloud podcast adds two and the local one adds one.
        const auto before = jobThreads.waiting();
        c.pipeline.enqueue(jobs);
        settlePlacements(c.pipeline);
        EXPECT_EQ(jobThreads.waiting() - before, c.started) << c.name;
        // Stopped jobs end at once when their threads run; the slots are free again.
        c.pipeline.stop();
        // Held threads must run for their jobs to end. Otherwise the pipeline would stay busy and
        // the next case that uses it would find its slots taken.
        while (jobThreads.runOne()) {}
        settlePlacements(c.pipeline);
        EXPECT_TRUE(c.pipeline.isIdle()) << c.name;
    }
}

TEST_F(AppModelTest, OnlyTheLocalTranscriptionNeedsSpeakerModelsHere) {
    struct NoDiarizer final : Diarizing {
        Diarization diarize(const DecodedAudio&, const std::string&, const DiarizationOptions&,
                            const DiarizationProgress&, std::stop_token) override {
            throw DiarizeError::modelsNotReady();
        }
        void unloadModels() override {}
    };
    auto withDiarizer = services();
    withDiarizer.diarizer = std::make_shared<NoDiarizer>();
    model_ = std::make_unique<AppModel>(std::move(withDiarizer));

    EXPECT_FALSE(model().localDiarizerChoice());
    EXPECT_FALSE(model().remoteDiarizationOptions());

    // The setting alone is enough for the remote options. The local choice also needs the speaker
    // models installed, so it stays empty until the flag is switched below.
    defaults_->set(ModelRules::diarizeAfterTranscribingKey, true);
    EXPECT_FALSE(model().localDiarizerChoice());
    ASSERT_TRUE(model().remoteDiarizationOptions());
    EXPECT_DOUBLE_EQ(model().remoteDiarizationOptions()->matchThreshold, 0.3);

    speakerModelsInstalled_ = true;
    ASSERT_TRUE(model().localDiarizerChoice());
    // Local and remote work get equal options, so where a job runs doesn't change how speakers are
    // matched.
    EXPECT_EQ(model().localDiarizerChoice()->options, *model().remoteDiarizationOptions());
}

TEST_F(AppModelTest, TheWhisperModelChoiceCarriesTheLanguageUnchanged) {
    EXPECT_FALSE(model().modelChoice());

    // A file stream doesn't create missing folders, and its failure to open would go unnoticed
    // here.
    fs::create_directories(support_ / "models");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the refresh looks for it.
    std::ofstream(support_ / "models" / "ggml-tiny.bin") << "model";
    model().setup().whisperModels().refresh();
    model().setup().whisperModels().setLanguage("");
    const auto choice = model().modelChoice();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->url.filename(), "ggml-tiny.bin");
    EXPECT_EQ(choice->options.language, "");
}

TEST_F(AppModelTest, TheSetupChecklistReadsTheModelAndSettingsAsTheyAreNow) {
    auto& setup = model().setup();
    EXPECT_EQ(setup.setupChecklist().whisperModel, std::nullopt);
    EXPECT_FALSE(setup.setupChecklist().sendsWork);
    EXPECT_FALSE(setup.setupChecklist().speakerModelsInstalled);

    fs::create_directories(support_ / "models");
    std::ofstream(support_ / "models" / "ggml-base.en.bin") << "model";
    setup.whisperModels().refresh();
    defaults_->set(ModelRules::remoteDispatchEnabledKey, true);
    // The checklist is built at the time of the call, so it has to be fetched again. The model
    // file shows up after the refresh, the setting without any further step.
    const auto checklist = setup.setupChecklist();
    EXPECT_EQ(checklist.whisperModel, WhisperModelCatalog::displayName("ggml-base.en.bin"));
    EXPECT_TRUE(checklist.sendsWork);
    // Sending work and accepting jobs are separate settings; switching one on leaves the other
    // off.
    EXPECT_FALSE(checklist.acceptsJobs);
}

TEST_F(AppModelTest, JobsReportUsageAndIncidentsToTheMainThread) {
    auto& analysis = model().analysis();
    const auto usage = AppModel::jobUsage(queue_, model().setupBox());
    // Both reports are made on another thread, as a running job would make them.
    std::thread job([&] {
        usage(LLMProviderKind::anthropic, "claude-test", 1200, 300);
        analysis.providerLog().record(
            ProviderIncident::make(429, {}, "slow down", LLMProviderKind::anthropic, "claude-test"), "Daily › One",
            "not retried");
    });
    // After the join both reports have been made, so the empty checks that follow prove that they
    // wait in the queue and aren't just late.
    job.join();
    EXPECT_TRUE(analysis.usage().isEmpty());  // nothing lands off the main thread
    EXPECT_TRUE(analysis.providerLog().recent().empty());
    queue_->runAll();
    ASSERT_EQ(analysis.usage().lines().size(), 1u);
    EXPECT_EQ(analysis.usage().lines()[0].inputTokens, 1200);
    ASSERT_EQ(analysis.providerLog().recent().size(), 1u);
    EXPECT_EQ(analysis.providerLog().recent()[0].action, "not retried");
    EXPECT_TRUE(fs::exists(support_ / "logs" / "providers.log"));

    // A report that comes after the model is gone is dropped.
    const auto box = model().setupBox();
    model_.reset();
    queue_->runAll();  // what the model's own threads posted before it went
    AppModel::jobUsage(queue_, box)(LLMProviderKind::anthropic, "claude-test", 1, 1);
    // The report is still posted and its one block runs, but it finds no model and does nothing.
    // The queue was emptied before, so the count of 1 is this report alone.
    EXPECT_EQ(queue_->runAll(), 1u);
}

TEST_F(AppModelTest, AJobSetUpAfterThePodcastOrTheModelIsGoneFails) {
    // Box and services are copied out now, because the second half of the test uses them after the
    // model is gone.
    const auto box = model().setupBox();
    const auto appServices = model().services();
    auto setUp = [&](const Uuid& podcast) {
        std::promise<std::string> failure;
        auto answer = failure.get_future();
        // The setup runs on a thread of its own while the test goes on pumping the main queue, so
        // whatever it needs from that queue can be answered.
        std::thread job([&] {
            try {
                AppModel::jobSetup(queue_, box, appServices, {})(podcast);
                failure.set_value("no failure");
            } catch (const std::exception& error) {
                failure.set_value(error.what());
            }
            queue_->post([] {});  // wakes the waiting test
        });
        // A wait of zero seconds only polls. Blocking on the future here would stop the queue from
        // being run.
        waitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        job.join();
        return answer.get();
    };

    EXPECT_EQ(setUp(Uuid::random()), "That podcast is no longer in the library.");
    const auto podcast = addPodcast("Daily");
    // The podcast is still in the library, but without the model the job can't be set up and fails
    // with the same message as for an unknown id.
    model_.reset();
    EXPECT_EQ(setUp(podcast.id), "That podcast is no longer in the library.");
}

}  // namespace
}  // namespace velmarin::app
