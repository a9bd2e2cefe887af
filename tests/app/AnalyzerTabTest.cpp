/*
 * Drives the analyzer tab of a podcast, first through its model alone and at the end through the
 * QML views. The tab reads the settings in the background into a working copy, edits change that
 * copy, and a delayed save writes it to the file and to the model's table; destroying the tab
 * saves at once. Episode counts and the fingerprint follow the saved settings, while the names
 * waiting to be dropped follow the working copy. Tests therefore have to run both Qt's events and
 * the model's queue before they look at a result, which the fixture's waiting helpers do.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "ModelTestFixture.h"
#include "WindowBeside.h"
#include "analysis/Analysis.h"
#include "model/mainwindow/MainWindowModel.h"
#include "model/podcast/AnalyzerTabModel.h"
#include "model/podcast/DimensionEditorModel.h"
#include "model/podcast/PodcastViewModel.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;
using testing::QmlLoad;

// A dimension in the map form the editor sheet hands over, and back.
QVariantMap mapOf(const AnalyzerDimension& dimension) {
    // Passes through JSON text because nlohmann's and Qt's JSON types do not convert into each
    // other. `dimensionOf` is the way back, and a dimension sent through both is expected to
    // compare equal.
    return QJsonDocument::fromJson(QByteArray::fromStdString(dimension.toJson().dump())).object().toVariantMap();
}
AnalyzerDimension dimensionOf(const QVariantMap& map) {
    return AnalyzerDimension::fromJson(
        nlohmann::json::parse(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson().toStdString()));
}

// A podcast whose settings name a host and a guest dimension that leaves out
// the people on the episode, with aliases on disk and four episodes.
class AnalyzerTabTest : public ModelFixture {
protected:
    void SetUp() override {
        // No settings file is written here. A test that wants one calls `writeSettings` before it
        // opens the tab; otherwise the tab starts from the standard settings.
        entry_ = addPodcast("Daily");
        addEpisodes(entry_, {{"day1", 1}, {"day2", 2}, {"day3", 3}, {"day4", 4}});
    }

    void writeSettings() {
        AnalyzerConfig config;
        config.provider = LLMProviderKind::ollama;
        config.model = "llama3";
        using Kind = AnalyzerDimension::Kind;
        // The order of the rows matters, since tests address dimensions by index: 0 is hosts, 1
        // guests, 2 topics. Hosts is the one row that suggests speakers and guests the one that
        // drops participants, so a name found in both lists is dropped from guests.
        for (const auto& [key, label, kind, speakers, drops] :
             std::vector<std::tuple<std::string, std::string, Kind, bool, bool>>{
                 {"hosts", "Hosts", Kind::people, true, false},
                 {"guests", "Guests", Kind::people, false, true},
                 {"topics", "Topics", Kind::term, false, false},
                 {"rating", "Rating", Kind::number, false, false},
                 {"mood", "Mood", Kind::term, false, false}})
            config.dimensions.emplace_back(AnalyzerDimension::Fields{
                .key = key, .label = label, .kind = kind, .suggestsSpeakers = speakers, .dropsParticipants = drops});
        config.aliases["topics"] = {{"A.I.", "AI"}};
        // Goes straight to the file, past the model, whose table knows nothing of these settings
        // until something reads them.
        config.save(analyzerFile(entry_));
    }

    // Loads the file anew on each call, so a comparison sees what was really written and not what
    // the model has cached.
    AnalyzerConfig onDisk() { return AnalyzerConfig::loadFrom(analyzerFile(entry_)); }

    // The tab's working copy arrives once the settings are read off the GUI thread.
    std::unique_ptr<AnalyzerTabModel> openTab(bool waitForSettings = true) {
        auto tab = std::make_unique<AnalyzerTabModel>();
        tab->setAppModel(&model());
        tab->setPodcastId(QString::fromStdString(entry_.id.text()));
        // Passing false returns the tab before its settings have arrived, for tests that look at
        // the unloaded state or must attach a signal spy before the first read.
        if (waitForSettings) waitFor([&] { return tab->loaded(); });
        return tab;
    }

    // Runs Qt's events (the save timer) and the model's queue until `done`. The bound only stops a
    // hang: a busy machine can hold the timer back for seconds.
    void pumpUntil(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        // Neither half of the loop is enough alone: the save timer fires from Qt's event loop,
        // while finished background work is delivered through the model's queue.
        while (!done() && waited.elapsed() < 60000) {
            QTest::qWait(20);
            queueOnce();
        }
        // A failed assertion here ends this helper, not the test that called it.
        ASSERT_TRUE(done());
    }
    // Runs whatever the queue holds now, without waiting for more.
    void queueOnce() {
        // The posted job serves as a marker, and it captures the flag by reference, so the wait
        // must finish before this function returns.
        bool ran = false;
        model().work().sharedQueue()->post([&ran] { ran = true; });
        waitFor([&] { return ran; });
    }
    // Saves end by storing the settings in the model.
    void waitForSaved(const std::function<bool(const AnalyzerConfig&)>& saved) {
        // Requires the change in both places, the model's table and the file. The order of the
        // conditions counts: `contains` guards `at`, and the file is read only once it exists.
        pumpUntil([&] {
            const auto& held = model().analysis().analyzerConfigs.get();
            return held.contains(entry_.id) && saved(held.at(entry_.id)) &&
                   std::filesystem::exists(analyzerFile(entry_)) && saved(onDisk());
        });
    }

    LibraryEntry entry_;
};

TEST_F(AnalyzerTabTest, OpeningSavesTheLoadedSettingsOnceAndCreatesTheFile) {
    ASSERT_FALSE(std::filesystem::exists(analyzerFile(entry_)));
    auto tab = openTab();
    ASSERT_TRUE(tab->loaded());
    // Attached after loading, which still catches the first save because that one starts only when
    // the delay has run out.
    QSignalSpy saves(tab.get(), &AnalyzerTabModel::saveStarted);
    // A copy, so that the saved settings are compared with what was loaded, even if the working
    // copy were to change meanwhile.
    const auto standard = *tab->config();
    ASSERT_FALSE(standard.dimensions.empty());
    EXPECT_EQ(tab->selectedDimension(), standard.dimensions.front().id);
    EXPECT_TRUE(tab->typeRulesDraft().isEmpty());
    EXPECT_FALSE(tab->showingTitleRules());

    waitForSaved([&](const AnalyzerConfig& saved) { return saved == standard; });
    // Waits a little longer than one full save delay, so that a needless second save would have
    // started and been counted.
    QTest::qWait(static_cast<int>(AnalyzerTabModel::saveDelay.count()) + 200);
    EXPECT_EQ(saves.count(), 1);
}

// Until the stored settings are read, the tab has no working copy: leaving it
// saves nothing, and it never writes the standard settings over the stored ones.
TEST_F(AnalyzerTabTest, ATabOpenedWhileTheSettingsAreReadWaitsForThem) {
    writeSettings();
    // Kept for comparison: if a tab wrote the standard settings over the file, the copy loaded
    // later would no longer match.
    const auto stored = onDisk();
    // A model whose background work waits behind a gate.
    gatedWork_ = std::make_unique<testing::GatedWork>();
    // The gate is set up before `services()` is called, so that the new model is built on it.
    model_ = std::make_unique<AppModel>(services());
    // The rebuilt model starts without the library's podcasts, so they are handed over before a
    // tab asks for one.
    model().library().entries.set(library_->entries());
    auto& analysis = model().analysis();

    gatedWork_->close();
    {
        // Opened and destroyed while the gate is shut. Leaving normally saves at once, but this
        // tab has no working copy to save.
        auto tab = openTab(false);
        EXPECT_FALSE(tab->loaded());
    }
    auto tab = openTab(false);
    QSignalSpy saves(tab.get(), &AnalyzerTabModel::saveStarted);
    EXPECT_FALSE(tab->loaded());
    EXPECT_FALSE(analysis.analyzerConfigs->contains(entry_.id));

    gatedWork_->open();
    waitFor([&] { return tab->loaded(); });
    // Equality with the copy taken at the start shows that neither tab touched the file while the
    // read was held up.
    EXPECT_EQ(*tab->config(), stored);
    EXPECT_EQ(tab->selectedDimension(), stored.dimensions.front().id);
    tab->setChatbot(QStringLiteral("llama3.1"));
    waitForSaved([](const AnalyzerConfig& saved) { return saved.model == "llama3.1"; });
    // The save that follows loading and the one for the new model name fall within the same delay
    // and become one.
    EXPECT_EQ(saves.count(), 1);
    const auto saved = onDisk();
    EXPECT_EQ(saved.dimensions, stored.dimensions);
    EXPECT_EQ(saved.aliases, stored.aliases);
    EXPECT_EQ(saved.provider, LLMProviderKind::ollama);
}

TEST_F(AnalyzerTabTest, ABurstOfKeystrokesIsSavedOnceWithTheWholeWordAndKeepsTheAliases) {
    writeSettings();
    auto tab = openTab();
    QSignalSpy saves(tab.get(), &AnalyzerTabModel::saveStarted);
    EXPECT_EQ(tab->typeRulesDraft(), QString());
    // Each call replaces the whole description, as a text field does on a keystroke. The five
    // calls and the later `Hello!` are expected to end in a single save.
    for (const char* typed : {"H", "He", "Hel", "Hell", "Hello"}) tab->setShowDescription(QString::fromLatin1(typed));

    // Alias rules written elsewhere while the tab is open survive its save.
    await([&](auto done) {
        // Changes the file behind the tab's back. The tab's working copy was loaded before the
        // `mood` rule existed, so its save must take the aliases from elsewhere than that copy or
        // the rule would be lost.
        model().analysisEdits().updateAliasRules(entry_.id, "mood", {AliasRule{"Calm", {"Relaxed"}}}, done);
    });
    tab->setShowDescription(QStringLiteral("Hello!"));
    waitForSaved([](const AnalyzerConfig& saved) { return saved.showDescription == "Hello!"; });
    QTest::qWait(static_cast<int>(AnalyzerTabModel::saveDelay.count()) + 200);
    EXPECT_EQ(saves.count(), 1);
    const auto saved = onDisk();
    // The alias that was there before the tab opened has to survive along with the one added
    // meanwhile.
    EXPECT_EQ(saved.aliases.at("topics").at("A.I."), "AI");
    EXPECT_TRUE(saved.aliases.contains("mood"));
}

TEST_F(AnalyzerTabTest, LeavingTheTabSavesAtOnceWithOrWithoutAChange) {
    writeSettings();
    {
        auto tab = openTab();
        // The closing brace destroys the tab before the save delay has passed, so the change
        // reaches the file only if leaving saves by itself.
        tab->setTypeInstruction(QStringLiteral("Bonus when the title says so"));
    }  // left within the delay
    waitForSaved(
        [](const AnalyzerConfig& saved) { return saved.episodeTypeInstruction == "Bonus when the title says so"; });
    EXPECT_EQ(onDisk().aliases.at("topics").at("A.I."), "AI");

    std::filesystem::remove(analyzerFile(entry_));
    // With the file removed and the cached settings dropped, the next tab falls back to the
    // standard settings. It is closed without an edit, and the file must exist again afterwards.
    model().analysis().dropSettings(entry_.id);
    { auto tab = openTab(); }
    waitForSaved([](const AnalyzerConfig& saved) { return saved.episodeTypeInstruction.empty(); });
}

TEST_F(AnalyzerTabTest, EditedDimensionsKeepTheirPlaceAndNewOnesGoLastSelected) {
    writeSettings();
    auto tab = openTab();
    const auto dimensions = tab->config()->dimensions;

    // A double click on the third row selects it and opens the editor for it.
    tab->clickDimension(QString::fromStdString(dimensions[2].id.text()), 2);
    ASSERT_TRUE(tab->editing());
    EXPECT_FALSE(tab->editingIsNew());
    // The edited dimension's own key, `topics`, is left out, since otherwise keeping the key
    // unchanged would count as a clash.
    EXPECT_EQ(tab->editingTakenKeys(), (QStringList{"hosts", "guests", "rating", "mood"}));
    // Of the five dimensions only hosts suggests speakers, so its label is the only one listed as
    // a source of participants.
    EXPECT_EQ(tab->editingParticipantLabels(), QStringList{"Hosts"});
    auto edited = dimensionOf(tab->editingDimension());
    EXPECT_EQ(edited, dimensions[2]);
    edited.label = "Subjects";
    // The edited map still carries the dimension's id, which is how the change lands on the
    // existing third entry instead of making a sixth.
    tab->applyEditedDimension(mapOf(edited));
    tab->closeEditor();
    EXPECT_FALSE(tab->editing());
    ASSERT_EQ(tab->config()->dimensions.size(), 5U);
    EXPECT_EQ(tab->config()->dimensions[2].label, "Subjects");
    EXPECT_EQ(tab->selectedDimension(), dimensions[2].id);

    // A new dimension cancelled leaves everything as it was; saved, it goes last.
    tab->clickDimension(QString::fromStdString(dimensions[0].id.text()), 1);
    EXPECT_FALSE(tab->editing());
    tab->addDimension();
    ASSERT_TRUE(tab->editingIsNew());
    tab->closeEditor();
    EXPECT_EQ(tab->config()->dimensions.size(), 5U);
    // Cancelling brings back the selection from before the new dimension was begun, here the first
    // row.
    EXPECT_EQ(tab->selectedDimension(), dimensions[0].id);
    tab->addDimension();
    // The editor's new dimension already has its id, so the test can recognise it as the selected
    // one after saving.
    auto added = dimensionOf(tab->editingDimension());
    added.setKey("places");
    tab->applyEditedDimension(mapOf(added));
    tab->closeEditor();
    ASSERT_EQ(tab->config()->dimensions.size(), 6U);
    EXPECT_EQ(tab->config()->dimensions[5].key(), "places");
    EXPECT_EQ(tab->selectedDimension(), added.id);
}

TEST_F(AnalyzerTabTest, CountsAndTheFingerprintFollowTheSavedSettingsNotTheWorkingCopy) {
    writeSettings();
    auto tab = openTab(false);
    // The tab was opened without waiting so that this spy is in place before the episodes are
    // first read.
    QSignalSpy read(tab.get(), &AnalyzerTabModel::episodesRead);
    // The tab follows the store from its first read on.
    pumpUntil([&] { return tab->loaded() && read.count() > 0; });
    // `this->` is needed because the new variable has the same name as the fixture's method and
    // hides it from its own initializer onwards.
    auto store = this->store(entry_);
    const auto fingerprint = tab->fingerprint().toStdString();
    for (const char* key : {"day1", "day2", "day3"}) store->markTranscribed(key);
    store->markAnalyzed("day1", fingerprint, "llama3", 100, 10);
    // This fingerprint differs from the current one, which makes day2 stale; day1 was given the
    // current one and is up to date.
    store->markAnalyzed("day2", "0123456789abcdef", "llama3", 100, 10);
    pumpUntil([&] { return tab->counts().analyzed == 2; });
    // Traced by episode: day1 and day2 are analyzed, day2 of them is stale, day3 is transcribed
    // but needs analyzing, and day4 has no transcript.
    EXPECT_EQ(tab->counts(), (AnalyzerTabRules::Counts{.analyzed = 2, .stale = 1, .needing = 1, .untranscribed = 1}));
    // Counts day3 alone; the stale day2 is not part of this button's work and is sent again
    // through a separate dialog.
    EXPECT_EQ(tab->analyzeText(), QStringLiteral("Analyze 1 Episode"));
    EXPECT_EQ(tab->estimates().size(), 2);

    // Typing a new text about the show stales day1 only once it is saved.
    tab->setShowDescription(QStringLiteral("A daily show"));
    // Looked at before events run, so the edit is still unsaved and the count must not have moved.
    EXPECT_EQ(tab->counts().stale, 1);
    EXPECT_EQ(tab->fingerprint().toStdString(), fingerprint);
    waitForSaved([](const AnalyzerConfig& saved) { return saved.showDescription == "A daily show"; });
    // The saved description changes the fingerprint, so day1 joins day2 as stale.
    EXPECT_EQ(tab->counts().stale, 2);
    EXPECT_NE(tab->fingerprint().toStdString(), fingerprint);

    // A hand-edited copy of the assembled prompt keeps the fingerprint.
    const auto before = tab->fingerprint();
    tab->setUsesOverride(true);
    // Turning the override on starts it as a copy of the assembled prompt. Its text is thus the
    // same, and the fingerprint stays as it was even after the save.
    EXPECT_EQ(tab->promptOverride(), tab->assembledPrompt());
    EXPECT_TRUE(tab->unknownKeysWarning().isEmpty());
    waitForSaved([](const AnalyzerConfig& saved) { return saved.promptOverride.has_value(); });
    EXPECT_EQ(tab->fingerprint(), before);
    tab->setUsesOverride(false);
    EXPECT_FALSE(tab->config()->promptOverride.has_value());
}

TEST_F(AnalyzerTabTest, TheNamesToDropAreCountedForTheWorkingCopyAndRemovedOnRequest) {
    writeSettings();
    // Only day1 has something to drop: Ann is both host and guest there. On day2 the guest Carl is
    // not a host, so the expected total is one name in one episode.
    for (const auto& [key, hosts, guests] :
         std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>>>{
             {"day1", {"Ann"}, {"Ann", "Bob"}}, {"day2", {"Ann"}, {"Carl"}}}) {
        Analysis analysis;
        analysis.episodeKey = key;
        analysis.values = {{"hosts", hosts}, {"guests", guests}};
        AnalysisFiles::save(analysis, AnalysisFiles::url(store(entry_)->episodeRef(key)->fileStem(), entry_.folder()));
    }
    auto tab = openTab();
    pumpUntil([&] { return tab->pendingDrops().names == 1; });
    EXPECT_EQ(tab->pendingDrops().episodes, 1);
    EXPECT_EQ(tab->pendingDropsText(),
              QStringLiteral("1 analyzed episode still lists 1 person who was on the episode in Guests."));

    // Unsaved: guests no longer leaves out the people on the episode.
    auto guests = tab->config()->dimensions[1];
    // Guests is the only dimension that drops participants, so switching this off brings the
    // pending names to 0. The tab counts them from the working copy, without waiting for a save.
    guests.dropsParticipants = false;
    tab->apply(guests, false);
    pumpUntil([&] { return tab->pendingDrops().names == 0; });

    guests.dropsParticipants = true;
    tab->apply(guests, false);
    pumpUntil([&] { return tab->pendingDrops().names == 1; });
    tab->setConfirmingDrops(true);
    tab->removeParticipants();
    // The confirmation closes as soon as removal is requested, before the files have been
    // rewritten.
    EXPECT_FALSE(tab->confirmingDrops());
    // The rewrite raises the catalogue version, which recounts.
    pumpUntil([&] { return tab->pendingDrops().names == 0; });
    const auto day1 = AnalysisFiles::load(
        AnalysisFiles::url(store(entry_)->episodeRef("day1")->fileStem(), entry_.folder()));
    // Only Ann goes, as she is a host of the same episode; Bob stays.
    EXPECT_EQ(day1.values.at("guests"), std::vector<std::string>{"Bob"});
}

TEST_F(AnalyzerTabTest, TitleRulesFollowTheDraftWithoutRewritingIt) {
    writeSettings();
    auto tab = openTab();
    // One rule per line: the first has a type and a title text separated by a colon, the second a
    // single word.
    tab->setTypeRulesDraft(QStringLiteral("Mini: FH Mini\nBonus"));
    ASSERT_EQ(tab->config()->episodeTypeRules.size(), 2U);
    const auto rules = tab->config()->episodeTypeRules;
    // Differs only in spaces and a blank line, so it parses to the same two rules. Those keep
    // their ids, and the draft keeps its odd spacing, so that text does not shift under someone
    // who is typing.
    tab->setTypeRulesDraft(QStringLiteral("  Mini :FH Mini\n\nBonus"));
    EXPECT_EQ(tab->config()->episodeTypeRules, rules) << "ids and all";
    EXPECT_EQ(tab->typeRulesDraft(), QStringLiteral("  Mini :FH Mini\n\nBonus"));
    const auto uses = tab->ruleUses();
    ASSERT_EQ(uses.size(), 2);
    EXPECT_EQ(uses[1].toMap().value("use").toString(), QStringLiteral("no episodes: no title contains this"));
    EXPECT_FALSE(uses[1].toMap().value("typesAny").toBool());
    // Destroying the tab saves the rules at once, and the tab opened next has to build its draft
    // from them.
    tab.reset();
    waitForSaved([](const AnalyzerConfig& saved) { return saved.episodeTypeRules.size() == 2; });

    // Shown again: the text comes back formatted and the group open.
    auto again = openTab();
    EXPECT_EQ(again->typeRulesDraft(), QStringLiteral("Mini: FH Mini\nBonus"));
    EXPECT_TRUE(again->showingTitleRules());
    again->setTypeRulesDraft(QString());
    EXPECT_TRUE(again->config()->episodeTypeRules.empty());
    // Emptying the draft removes the rules but leaves the group open, so the field does not
    // disappear while it is being edited.
    EXPECT_TRUE(again->showingTitleRules());
}

TEST_F(AnalyzerTabTest, StaleEpisodesAreSentAgainOnlyAfterTheDialog) {
    writeSettings();
    auto store = this->store(entry_);
    for (const char* key : {"day1", "day2"}) {
        store->markTranscribed(key);
        // Both episodes are marked with a fingerprint other than the current one, which makes them
        // stale; day3 and day4 have no transcript and stay out of the dialog's count.
        store->markAnalyzed(key, "0123456789abcdef", "llama3", 100, 10);
    }
    auto tab = openTab();
    tab->reanalyzeStale();
    // The dialog does not open within the call above, so the test keeps events and the queue
    // running until it does.
    pumpUntil([&] { return tab->confirmingStale(); });
    EXPECT_EQ(tab->staleDialogTitle(), QStringLiteral("Re-analyze 2 episodes?"));
    EXPECT_EQ(tab->staleConfirmText(), QStringLiteral("Re-analyze 2 Episodes"));
    // Only the opening of the message is compared, as it goes on with an estimate.
    EXPECT_TRUE(tab->staleMessage().startsWith(
        QStringLiteral("They were analyzed with an older prompt, provider, or model. Sending them again is ≈ ")));
    // Asking alone must queue nothing; the episodes are sent only by `confirmStale`.
    EXPECT_TRUE(queuedKeys(model().pipelines().analyses()).empty());
    tab->confirmStale();
    EXPECT_FALSE(tab->confirmingStale());
    auto queued = queuedKeys(model().pipelines().analyses());
    // Sorted because the test is about which episodes are queued, not in what order.
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"day1", "day2"}));
}

TEST_F(AnalyzerTabTest, AStaleUntitledEpisodeIsSentAgainByItsName) {
    writeSettings();
    addEpisodes(entry_, {{"u", 5, true, true}});
    store(entry_)->markTranscribed("u");
    store(entry_)->markAnalyzed("u", "0123456789abcdef", "llama3", 100, 10);
    auto tab = openTab();
    tab->reanalyzeStale();
    pumpUntil([&] { return tab->confirmingStale(); });
    tab->confirmStale();
    // The queued job must carry the name made up for an untitled episode, which is derived from
    // the same 5 the episode was added with.
    EXPECT_EQ(queuedTitles(model().pipelines().analyses()), std::vector<std::string>{testing::untitledName(5)});
}

TEST_F(AnalyzerTabTest, TheTabLoadsInThePodcastViewWithoutWarnings) {
    writeSettings();
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("views/podcast/PodcastView.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())},
                  {QStringLiteral("mainWindow"), QVariant::fromValue<QObject*>(&mainWindow)},
                  {QStringLiteral("podcastId"), QString::fromStdString(entry_.id.text())}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* view = qvariant_cast<PodcastViewModel*>(load.root()->property("view"));
    waitFor([&] { return view->loaded(); });
    EXPECT_EQ(load.find(QStringLiteral("analyzerTab")), nullptr) << "made only when shown";

    view->showTab(QStringLiteral("analyzer"));
    // Lets the QML react to the new tab choice and create the analyzer's items, which do not exist
    // until then.
    QCoreApplication::processEvents();
    auto* shown = load.find(QStringLiteral("analyzerTab"));
    ASSERT_NE(shown, nullptr);
    auto* tab = qvariant_cast<AnalyzerTabModel*>(shown->property("tab"));
    ASSERT_NE(tab, nullptr);
    // There is no wait here: once the podcast view has loaded, the tab is expected to have its
    // settings as soon as it is shown.
    ASSERT_TRUE(tab->loaded());
    for (const char* part : {"modelSection", "showSection", "dimensionsSection", "typesSection", "promptSection",
                             "runSection", "dimensionList", "solutionPicker", "fingerprint"})
        EXPECT_NE(load.find(QString::fromLatin1(part)), nullptr) << part;
    EXPECT_EQ(load.find(QStringLiteral("transcriptLimitText"))->property("text").toString(),
              QStringLiteral("characters · ~75k tokens"));
    // The settings' model is on no list of this fresh application.
    auto* picker = load.find(QStringLiteral("solutionPicker"));
    // The stored model is still shown as the current choice, with a note, rather than being
    // replaced by one from the list.
    EXPECT_EQ(picker->property("currentText").toString(), QStringLiteral("llama3 (not on your list)"));

    // Typing in a section reaches the working copy; leaving the tab saves it.
    tab->setShowDescription(QStringLiteral("Two friends talk"));
    tab->setUsesOverride(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(load.find(QStringLiteral("promptOverride"))->property("visible").toBool());
    view->showTab(QStringLiteral("episodes"));
    QCoreApplication::processEvents();
    // Qt does not deliver deferred deletions from a plain `processEvents` at this level, so they
    // are sent explicitly. Without this the tab would live on and the save on leaving would not be
    // triggered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(load.find(QStringLiteral("analyzerTab")), nullptr);
    waitForSaved([](const AnalyzerConfig& saved) { return saved.showDescription == "Two friends talk"; });
    // Checked last, so that warnings given while the tab is taken down count too.
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(AnalyzerTabTest, TheTabOpensTheEditorOnWhatWasAskedAndAppliesItThere) {
    writeSettings();
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    QObject* window = testing::loadPodcastViewWindow(load, &model(), &mainWindow,
                                                     QString::fromStdString(entry_.id.text()));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    const auto find = [&](const char* name) { return window->findChild<QObject*>(QString::fromLatin1(name)); };
    // Reports a missing object as a failure and returns an empty value, so the test can carry on
    // without using a null pointer.
    const auto property = [&](const char* name, const char* what) {
        auto* object = find(name);
        EXPECT_NE(object, nullptr) << name;
        return object != nullptr ? object->property(what) : QVariant();
    };
    auto* view = qvariant_cast<PodcastViewModel*>(find("podcastView")->property("view"));
    ASSERT_NE(view, nullptr);
    waitFor([&] { return view->loaded(); });
    view->showTab(QStringLiteral("analyzer"));
    QCoreApplication::processEvents();
    auto* tab = qvariant_cast<AnalyzerTabModel*>(property("analyzerTab", "tab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->loaded());
    // Copied before editing, to show later that ids, keys and the number of dimensions held.
    const auto before = tab->config()->dimensions;
    auto* sheet = find("dimensionEditorSheet");
    ASSERT_NE(sheet, nullptr);
    auto* editor = qvariant_cast<DimensionEditorModel*>(sheet->property("model"));
    ASSERT_NE(editor, nullptr);
    const auto press = [&](const char* button) {
        auto* object = find(button);
        ASSERT_NE(object, nullptr) << button;
        // Emits the button's signal directly instead of simulating the mouse, so the result does
        // not depend on layout or on where the window is.
        QMetaObject::invokeMethod(object, "clicked");
        QCoreApplication::processEvents();
    };

    // "Edit…" on the selected first dimension shows that dimension, and saving changes it in place.
    press("editDimension");
    EXPECT_TRUE(sheet->property("visible").toBool());
    EXPECT_EQ(property("dimensionSection", "title").toString(), QStringLiteral("Dimension"));
    EXPECT_EQ(property("confirmButton", "text").toString(), QStringLiteral("Save"));
    EXPECT_EQ(property("labelField", "text").toString(), QStringLiteral("Hosts"));
    EXPECT_EQ(property("keyField", "text").toString(), QStringLiteral("hosts"));
    EXPECT_EQ(property("kindPicker", "currentText").toString(), QStringLiteral("People"));
    EXPECT_FALSE(editor->keyHasProblem()) << "its own key is not taken";
    editor->setLabel(QStringLiteral("Presenters"));
    editor->setInstruction(QStringLiteral("who presents the show"));
    QMetaObject::invokeMethod(sheet, "confirm");
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab->editing());
    EXPECT_FALSE(sheet->property("visible").toBool());
    ASSERT_EQ(tab->config()->dimensions.size(), before.size());
    // The id and the key stay the same while the label changes, which marks this as an edit in
    // place and not a replacement.
    EXPECT_EQ(tab->config()->dimensions[0].id, before[0].id);
    EXPECT_EQ(tab->config()->dimensions[0].label, "Presenters");
    EXPECT_EQ(tab->config()->dimensions[0].key(), "hosts");

    // "Add Dimension…" shows a new, blank dimension and refuses a key another one uses.
    press("addDimension");
    EXPECT_TRUE(sheet->property("visible").toBool());
    EXPECT_EQ(property("dimensionSection", "title").toString(), QStringLiteral("New dimension"));
    EXPECT_EQ(property("confirmButton", "text").toString(), QStringLiteral("Add"));
    EXPECT_EQ(property("labelField", "text").toString(), QString());
    EXPECT_EQ(property("keyCaption", "text").toString(), QStringLiteral("The key needs at least one letter or digit."));
    // Typed with a capital, yet the warning names `hosts`: the key is brought to its stored form
    // before it is compared with the others.
    editor->setKey(QStringLiteral("Hosts"));
    editor->setInstruction(QStringLiteral("who else hosts"));
    QCoreApplication::processEvents();
    EXPECT_EQ(property("keyCaption", "text").toString(), QStringLiteral("Another dimension already uses “hosts”."));
    EXPECT_FALSE(property("confirmButton", "enabled").toBool());
    // Calls the sheet directly and so gets past the disabled button; the sheet itself has to
    // refuse a taken key and stay open.
    QMetaObject::invokeMethod(sheet, "confirm");
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab->editing()) << "a taken key is not saved";
    EXPECT_EQ(tab->config()->dimensions.size(), before.size());
    editor->setKey(QStringLiteral("places"));
    QMetaObject::invokeMethod(sheet, "confirm");
    QCoreApplication::processEvents();
    ASSERT_EQ(tab->config()->dimensions.size(), before.size() + 1);
    EXPECT_EQ(tab->config()->dimensions.back().key(), "places");

    // Cancelling and opening again starts from the dimension, not from what was typed.
    press("editDimension");
    // The abandoned label lives in the editor's model only. The same editor is used again below,
    // so opening it has to reload the fields from the dimension.
    editor->setLabel(QStringLiteral("Typed then dropped"));
    press("cancelButton");
    EXPECT_FALSE(tab->editing());
    press("editDimension");
    // The dimension just added is the selected one, so this is what the edit button opens now.
    EXPECT_EQ(property("keyField", "text").toString(), QStringLiteral("places"));
    // No label was entered for the new dimension, and its key appears in the label field instead.
    EXPECT_EQ(property("labelField", "text").toString(), QStringLiteral("places"));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
