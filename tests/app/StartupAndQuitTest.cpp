#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <QSignalSpy>

#include "ModelTestFixture.h"
#include "model/QuitSequence.h"

namespace velmarin::app {
namespace {

using namespace std::chrono_literals;
using testing::ModelFixture;

class StartupTest : public ModelFixture {
protected:
    void load() {
        await([&](std::function<void()> done) { model().loadLibrary(std::move(done)); });
    }
};

TEST_F(StartupTest, TheSelectionSettlesOnAPodcastOfTheLibrary) {
    const auto a = addPodcast("A");
    const auto b = addPodcast("B");
    struct Case {
        const char* name;
        std::optional<Uuid> selected;
        Uuid expected;
    };
    const Case cases[] = {
        {"nothing selected", std::nullopt, a.id},
        {"a podcast no longer in the library", Uuid::random(), a.id},
        {"a podcast of the library stays", b.id, b.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A model started afresh over the same library.
        model_ = std::make_unique<AppModel>(services());
        model().library().selection.set(c.selected);
        load();
        EXPECT_EQ(model().library().selection.get(), c.expected);
        EXPECT_EQ(model().library().entries->size(), 2u);
    }
}

TEST_F(StartupTest, AnEmptyLibraryLeavesNothingSelected) {
    model().library().selection.set(Uuid::random());
    load();
    EXPECT_EQ(model().library().selection.get(), std::nullopt);
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(StartupTest, AnUnreadableIndexIsShownAndStartUpGoesOn) {
    std::filesystem::create_directories(support_);
    std::ofstream(support_ / "library.json") << "{ not json";
    load();
    const auto& error = model().library().presentedError.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->context, "Couldn't read the podcast library");
    EXPECT_FALSE(error->message.empty());
    EXPECT_TRUE(model().library().entries->empty());
    EXPECT_EQ(model().library().selection.get(), std::nullopt);
    // The AI solutions were still loaded: the list was built and written.
    waitFor([&] { return !model().solutions().isSavingSolutions(); });
    EXPECT_TRUE(std::filesystem::exists(support_ / "ai-solutions.json"));
}

TEST_F(StartupTest, EveryPodcastWithoutSettingsGetsTheDefaultSolutionsSettings) {
    const auto fresh = addPodcast("Fresh");
    const auto configured = addPodcast("Configured");
    auto ollama = AnalyzerConfig::standard(configured.title);
    ollama.provider = LLMProviderKind::ollama;
    ollama.model = "llama3";
    ollama.save(analyzerFile(configured));
    load();
    ASSERT_TRUE(std::filesystem::exists(analyzerFile(fresh)));
    // The first list is built from the settings found, and the default stays copy and paste.
    const auto& solutions = model().analysis().aiSolutions.get();
    EXPECT_EQ(solutions.defaultSolution().id, AISolution::copyAndPasteID());
    EXPECT_EQ(AnalyzerConfig::loadFrom(analyzerFile(fresh)).provider, LLMProviderKind::manual);
    EXPECT_EQ(AnalyzerConfig::loadFrom(analyzerFile(configured)).provider, LLMProviderKind::ollama);
    bool hasLlama = false;
    for (const auto& solution : solutions.solutions()) hasLlama = hasLlama || solution.model == "llama3";
    EXPECT_TRUE(hasLlama);
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(StartupTest, APodcastWhoseFolderIsGoneIsNotMadeAgain) {
    // Its folder sits on a drive that isn't mounted.
    const auto gone = addPodcast("Gone");
    const auto here = addPodcast("Here");
    std::filesystem::remove_all(gone.folder().root());
    load();
    EXPECT_FALSE(std::filesystem::exists(gone.folder().root()));
    EXPECT_TRUE(std::filesystem::exists(analyzerFile(here)));
    EXPECT_FALSE(model().library().presentedError.get()) << "the podcast says so when it is opened";

    // Changing its settings is refused rather than writing them somewhere new.
    await([&](std::function<void()> done) {
        model().analysis().updateAnalyzer(gone.id, AnalyzerConfig::standard("Gone"), false, std::move(done));
    });
    EXPECT_FALSE(std::filesystem::exists(gone.folder().root()));
    const auto& error = model().library().presentedError.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->context, "Couldn't save the analyzer settings");
}

// The views find the settings in the cache, read off the GUI thread at start and
// again after each write dropped them.
TEST_F(StartupTest, AnalyzerSettingsAreReadInTheBackgroundAtStartAndAfterADrop) {
    const auto podcast = addPodcast("Read");
    auto config = AnalyzerConfig::standard(podcast.title);
    config.model = "from-the-file";
    config.save(analyzerFile(podcast));
    load();
    auto& analysis = model().analysis();
    waitFor([&] { return analysis.analyzerConfigs->contains(podcast.id); });
    EXPECT_EQ(analysis.analyzerConfigs->at(podcast.id).model, "from-the-file");

    config.model = "rewritten";
    config.save(analyzerFile(podcast));
    analysis.dropSettings(podcast.id);
    EXPECT_FALSE(analysis.analyzerConfigs->contains(podcast.id));
    waitFor([&] { return analysis.analyzerConfigs->contains(podcast.id); });
    EXPECT_EQ(analysis.analyzerConfigs->at(podcast.id).model, "rewritten");
}

// The GUI thread never reads "analyzer.json": while the read waits behind the
// gate, views get the standard settings (after a drop, those they had), a
// caller that needs the stored ones waits, and the file's settings arrive
// through analyzerConfigsChanged.
TEST_F(StartupTest, TheGuiThreadNeverReadsTheAnalyzerSettings) {
    gatedWork_ = std::make_unique<testing::GatedWork>();
    const auto podcast = addPodcast("Gated");
    auto config = AnalyzerConfig::standard(podcast.title);
    config.model = "from-the-file";
    config.save(analyzerFile(podcast));
    auto& analysis = model().analysis();
    QSignalSpy told(&analysis, &AnalysisController::analyzerConfigsChanged);
    gatedWork_->close();

    // Standard dimensions get fresh ids: the model and the keys tell them.
    const auto shown = analysis.analyzerConfig(podcast.id);
    const auto standard = AnalyzerConfig::standard(podcast.title);
    EXPECT_EQ(shown.model, standard.model);
    ASSERT_EQ(shown.dimensions.size(), standard.dimensions.size());
    for (std::size_t at = 0; at < shown.dimensions.size(); ++at)
        EXPECT_EQ(shown.dimensions[at].key(), standard.dimensions[at].key());
    EXPECT_FALSE(analysis.analyzerConfigs->contains(podcast.id));
    EXPECT_FALSE(analysis.storedAnalyzerConfig(podcast.id));
    std::vector<std::string> used;
    analysis.withAnalyzerConfig(
        podcast.id, [&](std::optional<AnalyzerConfig> stored) { used.push_back(stored ? stored->model : "none"); });
    EXPECT_TRUE(used.empty());
    EXPECT_EQ(told.count(), 0);

    gatedWork_->open();
    waitFor([&] { return !used.empty(); });
    EXPECT_EQ(used, std::vector<std::string>{"from-the-file"});
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(analysis.analyzerConfig(podcast.id).model, "from-the-file");

    config.model = "rewritten";
    config.save(analyzerFile(podcast));
    gatedWork_->close();
    analysis.dropSettings(podcast.id);
    EXPECT_EQ(analysis.analyzerConfig(podcast.id).model, "from-the-file");
    EXPECT_FALSE(analysis.storedAnalyzerConfig(podcast.id));
    gatedWork_->open();
    waitFor([&] { return analysis.storedAnalyzerConfig(podcast.id).has_value(); });
    EXPECT_EQ(analysis.analyzerConfig(podcast.id).model, "rewritten");
}

// A package import replaces "analyzer.json" while the start-up read is on its
// way back: what that read found is older than the drop and is read again, so
// the Analyzer tab never saves the replaced settings back.
TEST_F(StartupTest, ASettingsReadThatADropOvertookIsReadAgain) {
    gatedWork_ = std::make_unique<testing::GatedWork>();
    const auto podcast = addPodcast("Imported");
    auto config = AnalyzerConfig::standard(podcast.title);
    config.model = "before-the-import";
    config.save(analyzerFile(podcast));
    auto& analysis = model().analysis();
    gatedWork_->close();
    analysis.readSettings({podcast.id});
    gatedWork_->runAll();  // the old file is read; its answer waits on the main queue

    config.model = "from-the-package";
    config.save(analyzerFile(podcast));
    analysis.dropSettings(podcast.id);
    waitFor([&] { return analysis.analyzerConfigs->contains(podcast.id); });
    EXPECT_EQ(analysis.analyzerConfigs->at(podcast.id).model, "from-the-package");
}

TEST_F(StartupTest, AnUnreadableSolutionsFileIsKeptAsideAndNeverOverwritten) {
    std::filesystem::create_directories(support_);
    const std::string damaged = "{ \"solutions\": [ damaged";
    std::ofstream(support_ / "ai-solutions.json") << damaged;
    load();
    const auto& error = model().library().presentedError.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->context, "Couldn't read the AI solutions");

    // The next save writes a new file; what the user had stays beside it.
    model().solutions().saveAISolutions();
    waitFor([&] { return !model().solutions().isSavingSolutions(); });
    std::vector<std::filesystem::path> aside;
    for (const auto& item : std::filesystem::directory_iterator(support_)) {
        if (item.path().filename().string().starts_with("ai-solutions.json.unreadable-")) aside.push_back(item.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(aside[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
    EXPECT_NO_THROW(AISolutionList::load(support_ / "ai-solutions.json"));
}

// The engine's shut-down as a test drives it.
struct FakeEngine {
    bool stuck = false;
    std::atomic<bool> stopped{false};
    void shutDown(std::stop_token stop) {
        if (!stuck) return;
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait(lock, stop, [] { return false; });
        stopped = true;
    }
};

class QuitTest : public ModelFixture {
protected:
    // Runs the sequence and waits for its reply on the main queue.
    void quit(FakeEngine& engine) {
        bool replied = false;
        QuitSequence{[&engine](std::stop_token stop) { engine.shutDown(stop); }, sleeper_,
                     [this](const std::string& line) {
                         std::scoped_lock lock(traceMutex_);
                         trace_.push_back(line + " @" + std::to_string((clock_.now() - start_) / 1s));
                     },
                     queue_, [&replied] { replied = true; }}
            .start();
        waitFor([&] { return replied; });
    }
    ManualClock::TimePoint start_ = clock_.now();
};

TEST_F(QuitTest, AnIdleEngineIsFreedWithoutWaiting) {
    sleeper_->setHolding(true);  // the limit never passes on its own
    FakeEngine engine;
    quit(engine);
    EXPECT_EQ(traced(),
              (std::vector<std::string>{"quit: freeing whisper @0", "quit: whisper freed @0", "quit: replying @0"}));
}

TEST_F(QuitTest, AStuckEngineIsLeftAfterTwentySeconds) {
    FakeEngine engine;
    engine.stuck = true;
    quit(engine);
    EXPECT_EQ(traced(),
              (std::vector<std::string>{"quit: freeing whisper @0", "quit: whisper still busy after 20.0 seconds @20",
                                        "quit: replying @20"}));
    // The losing shut-down was told to give up.
    EXPECT_TRUE(engine.stopped);
}

TEST_F(QuitTest, TheModelStopsTranscriptionsAndFreesItsEngine) {
    sleeper_->setHolding(true);
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1, false}, {"B", 2}});
    model().jobs().download(podcast.id, {{"A", "Episode A"}});
    model().jobs().transcribe(podcast.id, {{"A", "Episode A"}, {"B", "Episode B"}});
    queue_->runAll();
    bool replied = false;
    model().acceptQuit([&replied] { replied = true; });
    EXPECT_TRUE(model().pipelines().transcriptions().pending().empty());
    waitFor([&] { return replied; });
    EXPECT_EQ(traced(), (std::vector<std::string>{"quit: stopping transcription", "quit: freeing whisper",
                                                  "quit: whisper freed", "quit: replying"}));
    // Downloads are not waited for.
    EXPECT_FALSE(model().pipelines().downloads().runningJobs().empty());
}

}  // namespace
}  // namespace velmarin::app
