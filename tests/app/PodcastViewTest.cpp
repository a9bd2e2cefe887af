#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "WindowBeside.h"
#include "analysis/Analysis.h"
#include "model/mainwindow/MainWindowModel.h"
#include "model/podcast/PodcastFilterLists.h"
#include "model/podcast/PodcastViewModel.h"
#include "speakers/DiarizationFiles.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

using testing::findItem;
using testing::loadWindowBeside;
using testing::ModelFixture;
using testing::QmlLoad;

QStringList strings(const std::vector<std::string>& values) {
    QStringList list;
    for (const auto& value : values) list << QString::fromStdString(value);
    return list;
}

QVariantMap toolbarButton(const PodcastViewModel& view, const QString& action) {
    for (const QVariant& each : view.toolbar())
        if (each.toMap().value(QStringLiteral("action")) == action) return each.toMap();
    return {};
}

// A line of the detailed status box: its detail and percentage, as "2 of 3 66%".
QString statusLine(const PodcastViewModel& view, const char* title) {
    for (const QVariant& line : view.statusWide()) {
        const auto map = line.toMap();
        if (map.value(QStringLiteral("title")) == QLatin1String(title))
            return map.value(QStringLiteral("detail")).toString() + QLatin1Char(' ') +
                   map.value(QStringLiteral("percent")).toString() + QLatin1Char('%');
    }
    return QString();
}

// A podcast with three dated episodes (the newest a bonus), one without
// audio, and an analysis naming guests for two of them.
class PodcastViewTest : public ModelFixture {
protected:
    void SetUp() override {
        entry_ = addPodcast("Daily");
        addEpisodes(entry_, {{"day1", 1}, {"day2", 2}, {"day9", 9, false}});
        ParsedEpisode bonus;
        bonus.guid = "day5";
        bonus.title = "A little extra";
        bonus.episodeType = "bonus";
        bonus.enclosureURL = Url::parse("https://example.com/day5.mp3");
        using namespace std::chrono;
        bonus.publishedAt = Instant(sys_days(year{2024} / January / 5));
        store(entry_)->insertMissingEpisodes({bonus});
        for (const auto& [key, guests] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"day1", {"Ann"}}, {"day5", {"Ann", "Bob"}}}) {
            Analysis analysis;
            analysis.episodeKey = key;
            analysis.values = {{"guests", guests}};
            const std::string stem = store(entry_)->episodeRef(key)->fileStem();
            AnalysisFiles::save(analysis, AnalysisFiles::url(stem, entry_.folder()));
        }
    }

    // A view model of the podcast with its first filter pass applied.
    // `before` sees the view before it reads anything.
    std::unique_ptr<PodcastViewModel> openView(const std::function<void(PodcastViewModel&)>& before = {}) {
        auto view = std::make_unique<PodcastViewModel>();
        if (before) before(*view);
        QSignalSpy derived(view.get(), &PodcastViewModel::derived);
        view->setAppModel(&model());
        view->setPodcastId(QString::fromStdString(entry_.id.text()));
        waitFor([&] { return view->settled(); });
        // The last of the three reads asked for the pass that sees them all.
        const auto passes = derived.count();
        waitFor([&] { return derived.count() > passes; });
        return view;
    }

    // What the main window hands the whole view.
    QVariantMap viewProperties(MainWindowModel& mainWindow) {
        return {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())},
                {QStringLiteral("mainWindow"), QVariant::fromValue<QObject*>(&mainWindow)},
                {QStringLiteral("podcastId"), QString::fromStdString(entry_.id.text())}};
    }

    // Runs the main queue until a filter pass after `change` was applied.
    void afterPass(PodcastViewModel& view, const std::function<void()>& change) {
        QSignalSpy derived(&view, &PodcastViewModel::derived);
        change();
        waitFor([&] { return derived.count() > 0; });
    }

    LibraryEntry entry_;
};

TEST_F(PodcastViewTest, FiltersNarrowTheEpisodesNewestFirst) {
    auto view = openView();
    QAbstractItemModelTester chips(qobject_cast<QAbstractItemModel*>(view->chipsObject()),
                                   QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester values(qobject_cast<QAbstractItemModel*>(view->valuesObject()),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(view->visibleEpisodeKeys(), strings({"day9", "day5", "day2", "day1"}));

    // The type tab counts the types; picking one narrows the episodes.
    afterPass(*view, [&] { view->showTab(QStringLiteral("Type")); });
    auto* valueList = static_cast<ValueCountList*>(view->valuesObject());
    ASSERT_EQ(valueList->rows().size(), 2U);
    EXPECT_EQ(valueList->rows()[0].value, "Episode");
    EXPECT_EQ(valueList->rows()[0].count, 3);
    afterPass(*view, [&] { view->toggleValue(QStringLiteral("Bonus")); });
    EXPECT_EQ(view->visibleEpisodeKeys(), strings({"day5"}));
    EXPECT_TRUE(valueList->rows()[1].selected);

    // A dimension tab by its key; its values come from the stored analyses.
    afterPass(*view, [&] { view->showTab(QStringLiteral("guests")); });
    ASSERT_FALSE(valueList->rows().empty());
    EXPECT_EQ(valueList->rows()[0].value, "Ann");
    afterPass(*view, [&] { view->toggleValue(QStringLiteral("Ann")); });
    EXPECT_EQ(view->visibleEpisodeKeys(), strings({"day5"}));
    afterPass(*view, [&] { view->removeChip(QStringLiteral("episode_type"), QStringLiteral("Bonus")); });
    EXPECT_EQ(view->visibleEpisodeKeys(), strings({"day5", "day1"}));

    auto* chipList = static_cast<FilterChipList*>(view->chipsObject());
    ASSERT_EQ(chipList->chips().size(), 1U);
    EXPECT_EQ(chipList->chips()[0].label, "Guests");
    afterPass(*view, [&] { view->clearAllChips(); });
    EXPECT_TRUE(chipList->chips().empty());
    EXPECT_EQ(view->visibleEpisodeKeys().size(), 4);

    // Incomplete only: every episode here still lacks its transcript, but the
    // one without audio has nothing to be done.
    afterPass(*view, [&] { view->setIncompleteOnly(true); });
    EXPECT_EQ(view->visibleEpisodeKeys(), strings({"day5", "day2", "day1"}));
    EXPECT_EQ(view->incompleteSuffix(), QStringLiteral(" · 3"));
}

TEST_F(PodcastViewTest, AStoreChangeIsReadAgainAndRecounted) {
    auto view = openView();
    EXPECT_EQ(toolbarButton(*view, QStringLiteral("downloadAll")).value(QStringLiteral("help")),
              QStringLiteral("Download the 3 episodes without audio"));
    // Written behind the view's back, as a download job does.
    store(entry_)->markDownloaded("day2", "day2.mp3", 2'500'000);
    waitFor([&] { return !view->audioText().isEmpty(); });
    EXPECT_EQ(toolbarButton(*view, QStringLiteral("downloadAll")).value(QStringLiteral("help")),
              QStringLiteral("Download the 2 episodes without audio"));
    EXPECT_EQ(view->audioText(), QStringLiteral("2.5 MB of audio"));
    EXPECT_EQ(view->episodeCountText(), QStringLiteral("4 episodes"));
}

// Deleting an episode's audio moves the header's status box with its size
// and the row's mark: out of the count when the episode was not transcribed,
// and said in the detail when it was, as it still counts as downloaded.
TEST_F(PodcastViewTest, TheStatusBoxFollowsADeletedAudioFile) {
    for (const char* key : {"day1", "day2"}) store(entry_)->markDownloaded(key, std::string(key) + ".mp3", 1'000'000);
    store(entry_)->markTranscribed("day2");
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    QObject* window = loadPodcastViewWindow(load, &model(), &mainWindow, QString::fromStdString(entry_.id.text()));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* view = qvariant_cast<PodcastViewModel*>(window->findChild<QObject*>("podcastView")->property("view"));
    ASSERT_NE(view, nullptr);
    // What the box draws, line by line.
    const auto drawn = [&] {
        QStringList texts;
        for (const char* name : {"statusWide", "statusNarrow"}) {
            auto* grid = window->findChild<QQuickItem*>(QString::fromLatin1(name));
            if (grid == nullptr || !grid->isVisible()) continue;
            for (auto* item : testing::itemsBelow(grid))
                if (item->isVisible() && item->property("text").isValid()) texts << item->property("text").toString();
        }
        return texts.join(QLatin1Char('|'));
    };
    waitFor([&] { return drawn().contains(QStringLiteral("Downloaded|2 of 3|66%")); });
    const struct {
        const char* key;
        const char* line;
        const char* drawn;
    } deletions[] = {
        {"day1", "1 of 3 33%", "Downloaded|1 of 3|33%"},
        {"day2", "1 of 3 · 1 discarded 33%", "Downloaded|1 of 3 · 1 discarded|33%"},
    };
    for (const auto& deletion : deletions) {
        SCOPED_TRACE(deletion.key);
        const QString audio = view->audioText();
        bool removed = false;
        model().results().removeAudio(entry_.id, deletion.key, [&] { removed = true; });
        waitFor([&] { return removed && view->audioText() != audio; });
        EXPECT_EQ(statusLine(*view, "Downloaded"), QString::fromUtf8(deletion.line));
        waitFor([&] { return drawn().contains(QString::fromUtf8(deletion.drawn)); });
    }
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// A new diarization of an episode diarized before (Re-diarize) leaves the
// count of diarized episodes as it was; the header follows it all the same.
TEST_F(PodcastViewTest, TheSpeakerCountFollowsANewDiarizationOfTheSameEpisode) {
    const auto named = Uuid::random();
    const auto diarize = [&](bool confirmed) {
        Diarization diarization;
        diarization.episodeKey = "day1";
        diarization.segments = {{"S1", 0, 4}, {"S2", 4, 9}};
        diarization.clusters = {{"S1", {}, 4, named, 0.9, true}, {"S2", {}, 5, named, 0.8, confirmed}};
        const std::string stem = store(entry_)->episodeRef("day1")->fileStem();
        DiarizationFiles::save(diarization, DiarizationFiles::url(stem, entry_.folder()));
    };
    diarize(true);
    store(entry_)->markDiarized("day1");
    auto view = openView();
    const auto speakersNamed = [&] { return statusLine(*view, "Speakers named"); };
    waitFor([&] { return speakersNamed() == QStringLiteral("2 confirmed 100%"); });

    // Run again: one voice is now only a guess.
    diarize(false);
    model().outcomes().diarizationEnded(PipelineJob(entry_.id, "day1", "Episode", entry_.title),
                                        EpisodePipeline::JobOutcome::completed());
    waitFor([&] { return speakersNamed() != QStringLiteral("2 confirmed 100%"); });
    EXPECT_EQ(speakersNamed(), QStringLiteral("1 confirmed · 1 probable 50%"));
}

// A failed Re-diarize leaves the earlier speakers' file but not their
// episode's "found": the header counts neither, one line beside the other.
TEST_F(PodcastViewTest, AFailedRediarizeTakesItsVoicesOutOfTheSpeakerCount) {
    Diarization diarization;
    diarization.episodeKey = "day1";
    diarization.segments = {{"S1", 0, 4}, {"S2", 4, 9}};
    diarization.clusters = {{"S1", {}, 4, std::nullopt, 0, false}, {"S2", {}, 5, std::nullopt, 0, false}};
    DiarizationFiles::save(diarization,
                           DiarizationFiles::url(store(entry_)->episodeRef("day1")->fileStem(), entry_.folder()));
    store(entry_)->markDiarized("day1");
    auto view = openView();
    const auto line = [&](const char* title) { return statusLine(*view, title); };
    waitFor([&] { return line("Speakers named") == QStringLiteral("0 confirmed · 2 unknown 0%"); });
    EXPECT_EQ(line("Speakers found"), QStringLiteral("1 of 3 33%"));

    store(entry_)->markDiarizationFailed("day1", "Finding speakers failed.");
    waitFor([&] { return line("Speakers found") == QStringLiteral("0 of 3 0%"); });
    waitFor([&] { return line("Speakers named") == QStringLiteral("none found yet 0%"); });
}

// "refreshed … ago" counts on while the view stays open, by a timer of the
// view; the clock is the test's.
TEST_F(PodcastViewTest, TheHeaderAgeMovesWhileTheViewIsOpen) {
    auto view = openView();
    const auto refreshed = store(entry_)->snapshot()->lastRefreshedAt;
    ASSERT_TRUE(refreshed.has_value());
    auto clock = std::make_shared<ManualClock>(*refreshed + std::chrono::minutes(2));
    view->setClock(clock);
    EXPECT_EQ(view->lastRefreshText(), QStringLiteral("refreshed 2 minutes ago"));

    auto* timer = view->findChild<QTimer*>(QStringLiteral("refreshAgeTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_LE(timer->interval(), 60'000) << "the age in minutes may lag by a minute at most";
    QSignalSpy header(view.get(), &PodcastViewModel::headerChanged);
    clock->advance(std::chrono::minutes(61));
    view->tick();
    EXPECT_EQ(header.count(), 1);
    EXPECT_EQ(view->lastRefreshText(), QStringLiteral("refreshed 1 hour ago"));
}

// While this podcast's package is being written its export waits; the
// selection's stored episodes decide what the inspector shows.
TEST_F(PodcastViewTest, ExportWaitsForItsPackageAndTheInspectorShowsOnlyStoredEpisodes) {
    auto view = openView();
    QSignalSpy toolbar(view.get(), &PodcastViewModel::toolbarChanged);
    EXPECT_FALSE(view->exporting());
    model().sharing().exports.change([&](auto& table) {
        table[entry_.id] = ExportActivity{"Daily", ExportActivity::Writing{}};
    });
    EXPECT_TRUE(view->exporting());
    EXPECT_GE(toolbar.count(), 1);
    model().sharing().exports.change([&](auto& table) {
        table[entry_.id] = ExportActivity{"Daily", ExportActivity::Written{temp_.path() / "Daily.velmarin.zip"}};
    });
    EXPECT_FALSE(view->exporting()) << "written: it can be exported again";
    model().sharing().exports.change([&](auto& table) {
        table[Uuid::random()] = ExportActivity{"Other", ExportActivity::Writing{}};
    });
    EXPECT_FALSE(view->exporting()) << "another podcast's export";

    struct Case {
        const char* name;
        QStringList selected;
        QString title;
        QString inspected;
    };
    const Case cases[] = {
        {"one stored", {"day1"}, "", "day1"},
        {"one stored beside one gone", {"gone", "day1"}, "", "day1"},
        {"only one gone", {"gone"}, "No Episode Selected", ""},
        {"two stored", {"day1", "day2"}, "2 Episodes Selected", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setSelectedEpisodeKeys(c.selected);
        EXPECT_EQ(view->inspectorTitle(), c.title);
        EXPECT_EQ(view->inspectedEpisodeKey(), c.inspected);
    }

    // The inspected episode leaves the store: the inspector hears of it and shows its empty state.
    view->setSelectedEpisodeKeys({QStringLiteral("day2")});
    QSignalSpy inspector(view.get(), &PodcastViewModel::inspectorChanged);
    store(entry_)->deleteEpisodes({"day2"});
    waitFor([&] { return inspector.count() > 0 && view->inspectedEpisodeKey().isEmpty(); });
    EXPECT_EQ(view->inspectorTitle(), QStringLiteral("No Episode Selected"));
}

TEST_F(PodcastViewTest, ABatchActionStartsRealJobs) {
    auto view = openView();
    ASSERT_TRUE(toolbarButton(*view, QStringLiteral("downloadAll")).value(QStringLiteral("enabled")).toBool());
    view->trigger(QStringLiteral("downloadAll"));
    waitFor([&] { return !queuedKeys(model().pipelines().downloads()).empty(); });
    EXPECT_EQ(queuedKeys(model().pipelines().downloads()), (std::vector<std::string>{"day5", "day2", "day1"}));
}

TEST_F(PodcastViewTest, MergingValuesRenamesThemEverywhereAndTheFilterFollows) {
    auto view = openView();
    afterPass(*view, [&] { view->showTab(QStringLiteral("guests")); });
    afterPass(*view, [&] { view->toggleValue(QStringLiteral("Ann")); });
    afterPass(*view, [&] { view->toggleValue(QStringLiteral("Bob")); });
    EXPECT_EQ(view->chosenCount(), 2);
    // Both old values go in one request; the catalogue is read again once it is written.
    QSignalSpy derived(view.get(), &PodcastViewModel::derived);
    view->renameSelectedValues(QStringLiteral("  Ann Berg "));
    waitFor([&] {
        const auto& rows = static_cast<ValueCountList*>(view->valuesObject())->rows();
        return rows.size() == 1 && rows[0].value == "Ann Berg";
    });
    // The new catalogue's filter pass was asked for with it.
    const auto passes = derived.count();
    waitFor([&] { return derived.count() > passes; });
    const auto& rows = static_cast<ValueCountList*>(view->valuesObject())->rows();
    EXPECT_EQ(rows[0].count, 2);
    EXPECT_TRUE(rows[0].selected);
    EXPECT_EQ(view->visibleEpisodeKeys(), strings({"day5", "day1"}));
    // A blank name changes nothing.
    view->renameSelectedValues(QStringLiteral("  "));
    EXPECT_EQ(view->selections().at("guests").values, std::set<std::string>{"Ann Berg"});
}

TEST_F(PodcastViewTest, TheGridFiltersItsTilesAndARenameFromATileJoinsTheFilter) {
    auto view = openView();
    auto* valueList = static_cast<ValueCountList*>(view->valuesObject());
    afterPass(*view, [&] { view->showTab(QStringLiteral("guests")); });
    EXPECT_EQ(view->gridValueCountText(), QStringLiteral("2 values"));
    EXPECT_EQ(view->gridCaption(), QStringLiteral("4 episodes"));

    // The filter narrows the tiles, never the count of values.
    view->setGridQuery(QStringLiteral(" bO\t"));
    ASSERT_EQ(valueList->rows().size(), 1U);
    EXPECT_EQ(valueList->rows()[0].value, "Bob");
    EXPECT_EQ(view->gridValueCount(), 2);
    // Kept from one dimension's tab to the next, dropped by any other tab.
    view->setGridSortByName(true);
    afterPass(*view, [&] { view->showTab(QStringLiteral("mood")); });
    EXPECT_EQ(view->gridQuery(), QStringLiteral(" bO\t"));
    EXPECT_TRUE(view->gridSortByName());
    afterPass(*view, [&] { view->showTab(QStringLiteral("type")); });
    EXPECT_EQ(view->gridQuery(), QString());
    EXPECT_FALSE(view->gridSortByName());

    afterPass(*view, [&] { view->showTab(QStringLiteral("guests")); });
    afterPass(*view, [&] { view->toggleValue(QStringLiteral("Ann")); });
    afterPass(*view, [&] { view->setGridRequireAll(true); });
    EXPECT_EQ(view->gridCaption(), QStringLiteral("2 episodes with the selected value"));
    EXPECT_EQ(view->suggestedName({QStringLiteral("Bob"), QStringLiteral("Ann")}), QStringLiteral("Ann"));

    // An unselected value renamed from its tile joins the selection; All stays.
    view->renameValues({QStringLiteral("Bob")}, QStringLiteral(" Robert "));
    EXPECT_EQ(view->selections().at("guests"), (AnalysisCatalog::Selection{{"Ann", "Robert"}, true}));
    waitFor([&] {
        const auto& rows = valueList->rows();
        return rows.size() == 2 && rows[1].value == "Robert" && rows[1].selected;
    });
    // A merge that empties the selection on the way starts again under Any.
    view->renameValues(view->chosenValues(), QStringLiteral("Ann"));
    EXPECT_EQ(view->selections().at("guests"), (AnalysisCatalog::Selection{{"Ann"}, false}));
    waitFor([&] { return valueList->rows().size() == 1; });
    EXPECT_EQ(valueList->rows()[0].count, 2);
    view->clearGridSelection();
    EXPECT_FALSE(view->selections().contains("guests"));
}

TEST_F(PodcastViewTest, RequestedTabIsTakenOnlyByItsPodcast) {
    const auto other = addPodcast("Other");
    model().library().requestedTab.set(TabRequest{other.id, "feed"});
    auto view = openView();
    EXPECT_EQ(view->tabKind(), QStringLiteral("episodes"));
    EXPECT_TRUE(model().library().requestedTab.get().has_value());
    model().library().requestedTab.set(TabRequest{entry_.id, "All-Speakers"});
    EXPECT_EQ(view->tabKind(), QStringLiteral("speakers"));
    EXPECT_FALSE(model().library().requestedTab.get().has_value());
}

TEST_F(PodcastViewTest, ADimensionTabFollowsTheKeysOfTheSettings) {
    auto view = openView();
    auto config = model().analysis().analyzerConfig(entry_.id);
    auto setConfig = [&] {
        model().analysis().analyzerConfigs.change([&](auto& configs) { configs.insert_or_assign(entry_.id, config); });
    };
    // A key no dimension has still gets its tab, titled by the key.
    view->showTab(QStringLiteral("Mood"));
    EXPECT_EQ(view->tabKey(), QStringLiteral("mood"));
    EXPECT_EQ(view->tabIndex(), -1);
    EXPECT_EQ(view->gridEmptyTitle(), QStringLiteral("No mood Yet"));
    // A new label alone keeps the tab, whatever it shows.
    config.dimensions[1].label = "Visitors";
    setConfig();
    EXPECT_EQ(view->tabKey(), QStringLiteral("mood"));

    view->showTab(QStringLiteral("guests"));
    EXPECT_EQ(view->gridTitle(), QStringLiteral("Visitors"));
    config.dimensions.erase(config.dimensions.begin() + 1);
    setConfig();
    EXPECT_EQ(view->tabKind(), QStringLiteral("episodes"));
}

// A view opened while the settings are read shows the standard tabs, and the
// stored ones as soon as the read lands.
TEST_F(PodcastViewTest, TheTabsFollowTheSettingsOnceTheyAreRead) {
    auto stored = AnalyzerConfig::standard(entry_.title);
    stored.dimensions.emplace_back(AnalyzerDimension::Fields{.key = "mood", .label = "Mood"});
    stored.save(analyzerFile(entry_));
    gatedWork_ = std::make_unique<testing::GatedWork>();
    model_ = std::make_unique<AppModel>(services());
    model().library().entries.set(library_->entries());
    PodcastViewModel view;
    const auto keys = [&] {
        QStringList found;
        for (const QVariant& tab : view.tabs()) found << tab.toMap().value(QStringLiteral("key")).toString();
        return found;
    };

    gatedWork_->close();
    view.setAppModel(&model());
    view.setPodcastId(QString::fromStdString(entry_.id.text()));
    EXPECT_TRUE(keys().contains(QStringLiteral("guests")));
    EXPECT_FALSE(keys().contains(QStringLiteral("mood")));
    QSignalSpy tabs(&view, &PodcastViewModel::tabsChanged);
    gatedWork_->open();
    waitFor([&] { return tabs.count() > 0 && keys().contains(QStringLiteral("mood")); });
    view.showTab(QStringLiteral("mood"));
    EXPECT_EQ(view.tabIndex(), static_cast<int>(keys().indexOf(QStringLiteral("mood"))));
}

TEST_F(PodcastViewTest, TheViewLoadsOverARealPodcastWithoutWarnings) {
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("views/podcast/PodcastView.qml"), viewProperties(mainWindow));
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    ASSERT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    auto* view = qvariant_cast<PodcastViewModel*>(load.root()->property("view"));
    ASSERT_NE(view, nullptr);
    waitFor([&] { return view->loaded() && view->visibleEpisodeKeys().size() == 4; });
    QCoreApplication::processEvents();

    EXPECT_EQ(load.find(QStringLiteral("podcastTitle"))->property("text").toString(), QStringLiteral("Daily"));
    EXPECT_EQ(load.find(QStringLiteral("episodeCount"))->property("text").toString(), QStringLiteral("4 episodes"));
    for (const char* part : {"episodeTable", "episodeInspector", "inspectorEmpty", "statusBox", "tabPicker",
                             "transcriptSearchResults", "allSpeakersList", "feedTab", "gettingStartedBanner"})
        EXPECT_NE(load.find(QString::fromLatin1(part)), nullptr) << part;
    EXPECT_TRUE(load.find(QStringLiteral("inspectorEmpty"))->property("visible").toBool());
    // The table shows what the filters keep.
    auto* table = qobject_cast<QAbstractItemModel*>(
        qvariant_cast<QObject*>(load.find(QStringLiteral("episodeTable"))->property("model")));
    ASSERT_NE(table, nullptr);
    waitFor([&] { return table->rowCount() == 4; });

    // The picker: Episodes, the standard settings' three dimensions, then the fixed tabs.
    EXPECT_EQ(view->tabs().size(), 9);
    view->selectTab(view->tabs().size() - 1);
    QCoreApplication::processEvents();
    view->setSelectedEpisodeKeys({QStringLiteral("day1"), QStringLiteral("day2"), QStringLiteral("gone")});
    EXPECT_EQ(view->inspectorTitle(), QStringLiteral("2 Episodes Selected"));
    QSignalSpy derived(view, &PodcastViewModel::derived);
    view->showTab(QStringLiteral("type"));
    waitFor([&] { return derived.count() > 0; });
    EXPECT_EQ(static_cast<ValueCountList*>(view->valuesObject())->rowCount(), 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Until the store is read the header counts nothing, rather than "0 episodes".
TEST_F(PodcastViewTest, TheHeaderCountsEpisodesOnlyOnceTheyAreRead) {
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("views/podcast/PodcastView.qml"), viewProperties(mainWindow));
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* view = qvariant_cast<PodcastViewModel*>(load.root()->property("view"));
    ASSERT_NE(view, nullptr);
    auto* count = load.find(QStringLiteral("episodeCount"));
    ASSERT_NE(count, nullptr);
    ASSERT_FALSE(view->loaded());
    EXPECT_EQ(count->property("text").toString(), QString());
    waitFor([&] { return view->loaded(); });
    EXPECT_EQ(count->property("text").toString(), QStringLiteral("4 episodes"));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The status box gives up its detailed width before the podcast's title is cut.
TEST_F(PodcastViewTest, TheTitleGetsWhatTheStatusBoxDoesNotNeed) {
    const auto harbour = addPodcast("Harbour Lights: Tales of the Northern Coast");
    addEpisodes(harbour, {{"one", 1}});
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        loadPodcastViewWindow(load, &model(), &mainWindow, QString::fromStdString(harbour.id.text())));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    const auto find = [&](const char* name) { return window->findChild<QQuickItem*>(QString::fromLatin1(name)); };
    auto* view = qvariant_cast<PodcastViewModel*>(find("podcastView")->property("view"));
    ASSERT_NE(view, nullptr);
    waitFor([&] { return view->loaded(); });
    QCoreApplication::processEvents();
    auto* title = find("podcastTitle");
    auto* status = find("statusBox");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(status, nullptr);
    QQuickItem* row = status->parentItem();
    const qreal statusNeeds = status->implicitWidth();
    const qreal titleNeeds = title->implicitWidth();
    ASSERT_LT(statusNeeds + 40, 460) << "the box's short form is narrower than its detailed width";
    // A header with room for the whole title beside the box's short form, not beside its detailed width.
    const qreal wanted = 72 + 2 * 14 + titleNeeds + statusNeeds + 20;
    for (int i = 0; i < 3; ++i) {
        window->setWidth(window->width() + qRound(wanted - row->width()));
        QCoreApplication::processEvents();
    }
    ASSERT_NEAR(row->width(), wanted, 2);
    EXPECT_FALSE(title->property("truncated").toBool()) << "title " << title->width() << " of " << titleNeeds;
    EXPECT_GE(status->width(), statusNeeds);
    // With room for both in full, the box takes its detailed width.
    window->setWidth(window->width() + 500);
    QCoreApplication::processEvents();
    EXPECT_FALSE(title->property("truncated").toBool());
    EXPECT_EQ(status->width(), 460);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The header's status line wraps piece by piece; a "·" stands only between
// two pieces of one line, never at a line's start or end. A title too long
// for its column keeps at least 220 points and shows whole in its tooltip.
TEST_F(PodcastViewTest, TheStatusLineWrapsWithoutStrayDotsAndACutTitleShowsWholeOnHover) {
    const auto harbour = addPodcast(std::string(120, 'H'));
    addEpisodes(harbour, {{"one", 1}});
    store(harbour)->markDownloaded("one", "one.mp3", 2'000'000);
    model().library().lastRefresh.set({{harbour.id, FeedRefreshSummary{3, 0, 1}}});
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        loadPodcastViewWindow(load, &model(), &mainWindow, QString::fromStdString(harbour.id.text())));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* view = qvariant_cast<PodcastViewModel*>(
        window->findChild<QQuickItem*>(QStringLiteral("podcastView"))->property("view"));
    ASSERT_NE(view, nullptr);
    waitFor([&] { return view->loaded() && !view->audioText().isEmpty(); });
    auto* line = window->findChild<QQuickItem*>(QStringLiteral("statusLine"));
    ASSERT_NE(line, nullptr);
    // The pieces shown, line by line, and whether each one's "·" shows.
    auto lines = [&] {
        std::map<qreal, std::vector<std::pair<qreal, bool>>> byLine;
        for (QQuickItem* piece : line->childItems()) {
            if (!piece->isVisible() || !piece->property("separated").toBool()) continue;
            auto* dot = testing::findItem(piece, QStringLiteral("statusSeparator"));
            byLine[piece->y()].push_back({piece->x(), dot && dot->opacity() > 0});
        }
        for (auto& [y, pieces] : byLine) std::sort(pieces.begin(), pieces.end());
        return byLine;
    };
    for (int width : {1600, 1000, 760}) {
        SCOPED_TRACE(width);
        window->setWidth(width);
        QCoreApplication::processEvents();
        const auto shown = lines();
        std::size_t pieces = 0;
        for (const auto& [y, row] : shown) {
            pieces += row.size();
            for (std::size_t i = 0; i < row.size(); ++i)
                EXPECT_EQ(row[i].second, i + 1 < row.size()) << "line at " << y << ", piece " << i;
        }
        EXPECT_EQ(pieces, 4U) << "count, audio, last refresh, this run";
        if (width == 760) {
            EXPECT_GT(shown.size(), 1U) << "the line did not wrap";
        }
    }
    auto* title = window->findChild<QQuickItem*>(QStringLiteral("podcastTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->width(), 220);
    ASSERT_TRUE(title->property("truncated").toBool());
    QObject* attached = nullptr;
    for (QObject* child : title->children())
        if (QString::fromLatin1(child->metaObject()->className()).contains(QStringLiteral("ToolTipAttached")))
            attached = child;
    ASSERT_NE(attached, nullptr);
    // Its tooltip holds the whole title (hovering is looked at in the running app).
    EXPECT_EQ(attached->property("text").toString(), QString::fromStdString(std::string(120, 'H')));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(PodcastViewTest, TheValueGridStartsAMergeInItsSheet) {
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    QObject* window = loadPodcastViewWindow(load, &model(), &mainWindow, QString::fromStdString(entry_.id.text()));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    const auto find = [&](const char* name) { return window->findChild<QObject*>(QString::fromLatin1(name)); };
    auto* view = qvariant_cast<PodcastViewModel*>(find("podcastView")->property("view"));
    ASSERT_NE(view, nullptr);
    waitFor([&] { return view->loaded() && view->visibleEpisodeKeys().size() == 4; });
    afterPass(*view, [&] { view->showTab(QStringLiteral("guests")); });
    afterPass(*view, [&] { view->toggleValue(QStringLiteral("Bob")); });
    afterPass(*view, [&] { view->toggleValue(QStringLiteral("Ann")); });
    QCoreApplication::processEvents();
    const auto property = [&](const char* name, const char* what) {
        auto* object = find(name);
        EXPECT_NE(object, nullptr) << name;
        return object != nullptr ? object->property(what) : QVariant();
    };
    EXPECT_EQ(property("gridValueCount", "text").toString(), QStringLiteral("2 values"));
    EXPECT_EQ(property("gridMerge", "text").toString(), QStringLiteral("Merge 2…"));
    EXPECT_TRUE(property("gridMerge", "enabled").toBool());
    EXPECT_FALSE(property("gridRename", "enabled").toBool());
    EXPECT_TRUE(property("gridMatch", "visible").toBool());
    EXPECT_TRUE(property("filterChips", "visible").toBool());
    EXPECT_EQ(property("gridCaption", "text").toString(), QStringLiteral("2 episodes with any of 2 selected values"));

    auto* grid = find("dimensionGrid");
    ASSERT_NE(grid, nullptr);
    QMetaObject::invokeMethod(grid, "startRename", Q_ARG(QVariant, QVariant(view->chosenValues())));
    QCoreApplication::processEvents();
    EXPECT_TRUE(property("renameSheet", "shown").toBool());
    EXPECT_EQ(property("renameTitle", "text").toString(), QStringLiteral("Merge 2 values"));
    EXPECT_EQ(property("renameConfirm", "text").toString(), QStringLiteral("Merge"));
    EXPECT_EQ(property("renameField", "text").toString(), QStringLiteral("Ann"));
    auto* sheet = find("renameSheet");
    QMetaObject::invokeMethod(sheet, "save");
    QCoreApplication::processEvents();
    EXPECT_FALSE(property("renameSheet", "shown").toBool());
    EXPECT_EQ(view->selections().at("guests").values, std::set<std::string>{"Ann"});
    auto* valueList = static_cast<ValueCountList*>(view->valuesObject());
    waitFor([&] { return valueList->rows().size() == 1; });
    EXPECT_EQ(valueList->rows()[0].count, 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Choosing values shows "Clear", the match buttons and the merge count in the
// controls above the tiles; at no width does that wrap the controls anew and
// move the tiles down the grid, away from the pointer that chose them. (The
// chips of the chosen values show above the whole grid.)
TEST_F(PodcastViewTest, ChoosingValuesLeavesTheTilesWhereTheyAre) {
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        loadPodcastViewWindow(load, &model(), &mainWindow, QString::fromStdString(entry_.id.text())));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* view = qvariant_cast<PodcastViewModel*>(window->findChild<QObject*>("podcastView")->property("view"));
    ASSERT_NE(view, nullptr);
    waitFor([&] { return view->loaded() && view->visibleEpisodeKeys().size() == 4; });
    afterPass(*view, [&] { view->showTab(QStringLiteral("guests")); });
    const auto tile = [&](const QString& value) -> QQuickItem* {
        for (QQuickItem* item : testing::itemsBelow(window->contentItem()))
            if (item->objectName() == QLatin1String("valueTile") && item->parentItem() &&
                item->parentItem()->property("value").toString() == value)
                return item;
        return nullptr;
    };
    auto* grid = qobject_cast<QQuickItem*>(window->findChild<QObject*>("dimensionGrid"));
    ASSERT_NE(grid, nullptr);
    const auto top = [&](const QString& value) { return tile(value)->mapToItem(grid, QPointF(0, 0)).y(); };
    const auto click = [&](const QString& value) {
        const auto chosen = view->property("chosenCount").toInt();
        QTest::mouseClick(window, Qt::LeftButton, {}, testing::centreInWindow(tile(value)));
        waitFor([&] { return view->property("chosenCount").toInt() != chosen; });
        QCoreApplication::processEvents();
    };
    // Tall enough that the tiles stay in the window whatever the header takes.
    window->setHeight(1100);
    for (int width = 560; width <= 1400; width += 12) {
        SCOPED_TRACE(width);
        window->setWidth(width);
        QCoreApplication::processEvents();
        ASSERT_TRUE(tile(QStringLiteral("Ann")) && tile(QStringLiteral("Bob")));
        const double before = top(QStringLiteral("Ann"));
        click(QStringLiteral("Ann"));
        EXPECT_DOUBLE_EQ(top(QStringLiteral("Ann")), before) << "one value chosen";
        click(QStringLiteral("Bob"));
        EXPECT_DOUBLE_EQ(top(QStringLiteral("Ann")), before) << "two values chosen";
        click(QStringLiteral("Bob"));
        click(QStringLiteral("Ann"));
        ASSERT_EQ(view->property("chosenCount").toInt(), 0);
    }
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(PodcastViewTest, TheTablesOfEveryTabShareOneSortOrder) {
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("views/podcast/PodcastView.qml"), viewProperties(mainWindow));
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    const auto tableModel = [&](const char* name) {
        auto* table = load.find(QString::fromLatin1(name));
        return table != nullptr ? qvariant_cast<QObject*>(table->property("model")) : nullptr;
    };
    auto* episodes = tableModel("episodeTable");
    auto* byValue = tableModel("gridEpisodeTable");
    ASSERT_NE(episodes, nullptr);
    ASSERT_NE(byValue, nullptr);
    // Newest first to begin with.
    EXPECT_EQ(byValue->property("sortColumn").toInt(), 1);
    EXPECT_TRUE(byValue->property("sortReversed").toBool());
    // A click on the title header of one table sorts the other as well, and
    // a second click turns both round.
    QMetaObject::invokeMethod(episodes, "sortBy", Q_ARG(int, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(byValue->property("sortColumn").toInt(), 0);
    EXPECT_FALSE(byValue->property("sortReversed").toBool());
    QMetaObject::invokeMethod(byValue, "sortBy", Q_ARG(int, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(episodes->property("sortReversed").toBool());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The same podcast, its view made under developer launch flags.
class PodcastLaunchTest : public PodcastViewTest {
protected:
    void SetUp() override {}
    void launch(std::vector<std::string> flags) {
        flags.insert(flags.begin(), "velmarin");
        arguments_ = std::move(flags);
        PodcastViewTest::SetUp();
    }
    void transcribe(const std::string& key, std::vector<TranscriptSegment> segments) {
        Transcript transcript;
        transcript.episodeKey = key;
        transcript.model = "m";
        transcript.segments = std::move(segments);
        TranscriptFiles::save(transcript, TranscriptFiles::pathForKey(key, entry_.folder()));
        store(entry_)->markTranscribed(key);
    }
};

TEST_F(PodcastLaunchTest, RevealShowsTheNewestEpisodeAtItsFirstHitAndLeavesNothingToSelect) {
    launch({"--reveal", "Needle", "--select-newest", "--identify"});
    transcribe("day9", {{0, 4, "hello"}, {12.5, 15, "a needle here"}, {20, 22, "needle again"}});
    transcribe("day2", {{3, 5, "an older needle"}});
    store(entry_)->markDiarized("day2");
    auto view = openView();
    EXPECT_EQ(view->selectedEpisodeKeys(), strings({"day9"}));
    waitFor([&] { return model().library().transcriptReveal.get().has_value(); });
    const TranscriptReveal reveal = *model().library().transcriptReveal.get();
    EXPECT_EQ(reveal.podcast, entry_.id);
    EXPECT_EQ(reveal.episodeKey, "day9");
    EXPECT_EQ(reveal.time, 12.5);
    EXPECT_EQ(reveal.query, "Needle");
    // The reveal made the selection, so "--identify" had nothing to start from.
    EXPECT_FALSE(model().speakers().speakerIdentification.get().has_value());
}

TEST_F(PodcastLaunchTest, SheetsOpenAndIdentifyRunsThroughTheFilteredTable) {
    launch({"--share-sheet", "--incomplete-only", "--select-newest", "--identify"});
    store(entry_)->markDiarized("day1");
    store(entry_)->markDiarized("day2");
    int identifyWanted = 0;
    auto view = openView([&](PodcastViewModel& made) {
        QObject::connect(&made, &PodcastViewModel::identifyWanted, [&] { ++identifyWanted; });
    });
    EXPECT_TRUE(view->sharing());
    EXPECT_FALSE(view->publishing());
    EXPECT_TRUE(view->incompleteOnly());
    EXPECT_EQ(view->selectedEpisodeKeys(), strings({"day9"}));
    waitFor([&] { return model().speakers().speakerIdentification.get().has_value(); });
    const SpeakerIdentificationRequest request = *model().speakers().speakerIdentification.get();
    EXPECT_EQ(request.podcastID, entry_.id);
    // The newest has nothing left to do, so the filter hides it: it goes in
    // front of the diarized episodes the table shows.
    EXPECT_EQ(request.run.keys(), (std::vector<std::string>{"day9", "day2", "day1"}));
    EXPECT_EQ(request.run.index(), 0U);
    EXPECT_FALSE(request.localSpeakerID.has_value());
    EXPECT_EQ(identifyWanted, 1);
    view->setSharing(false);
    EXPECT_FALSE(view->sharing());
}

TEST_F(PodcastLaunchTest, FlagsAreFollowedAgainOnlyWhenTheNewestEpisodeChanges) {
    launch({"--review-speakers", "--select-newest"});
    int reviews = 0;
    auto view = openView([&](PodcastViewModel& made) {
        QObject::connect(&made, &PodcastViewModel::speakerReviewWanted, [&] { ++reviews; });
    });
    EXPECT_EQ(reviews, 1);
    EXPECT_EQ(model().speakers().speakerReviewPodcast.get(), entry_.id);
    EXPECT_EQ(view->selectedEpisodeKeys(), strings({"day9"}));

    // A newer episode while the review still shows this podcast and an episode is selected.
    addEpisodes(entry_, {{"day20", 20}});
    waitFor([&] { return view->visibleEpisodeKeys().value(0) == QStringLiteral("day20"); });
    EXPECT_EQ(reviews, 1);
    EXPECT_EQ(view->selectedEpisodeKeys(), strings({"day9"}));

    // Once both are let go, the next newer episode takes them again.
    view->setSelectedEpisodeKeys({});
    model().speakers().speakerReviewPodcast.set(std::nullopt);
    addEpisodes(entry_, {{"day21", 21}});
    waitFor([&] { return !view->selectedEpisodeKeys().isEmpty(); });
    EXPECT_EQ(view->selectedEpisodeKeys(), strings({"day21"}));
    EXPECT_EQ(reviews, 2);

    // A store change that brings no newer episode follows nothing.
    view->setSelectedEpisodeKeys({});
    QSignalSpy derived(view.get(), &PodcastViewModel::derived);
    store(entry_)->markDiarized("day1");
    waitFor([&] { return derived.count() > 0; });
    EXPECT_TRUE(view->selectedEpisodeKeys().isEmpty());
    EXPECT_EQ(reviews, 2);
}

TEST_F(PodcastViewTest, TheInspectorsIdentifyFollowsTheTablesOrder) {
    store(entry_)->markDiarized("day1");
    store(entry_)->markDiarized("day2");
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("views/podcast/PodcastView.qml"), viewProperties(mainWindow));
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* view = qvariant_cast<PodcastViewModel*>(load.root()->property("view"));
    auto* table = qobject_cast<QAbstractItemModel*>(
        qvariant_cast<QObject*>(load.find(QStringLiteral("episodeTable"))->property("model")));
    ASSERT_NE(table, nullptr);
    waitFor([&] { return table->rowCount() == 4; });
    // By title: "A little extra" (day5), then day1, day2, day9.
    table->sort(0, Qt::AscendingOrder);
    view->setSelectedEpisodeKeys({QStringLiteral("day2")});
    QCoreApplication::processEvents();
    QObject* inspector = load.find(QStringLiteral("episodeInspector"));
    ASSERT_NE(inspector, nullptr);
    ASSERT_EQ(inspector->property("episodeKey").toString(), QStringLiteral("day2"));
    QMetaObject::invokeMethod(inspector, "identifyRequested", Q_ARG(QString, QStringLiteral("SPEAKER_1")));

    ASSERT_TRUE(model().speakers().speakerIdentification.get().has_value());
    const SpeakerIdentificationRequest request = *model().speakers().speakerIdentification.get();
    EXPECT_EQ(request.run.keys(), (std::vector<std::string>{"day1", "day2"}));
    EXPECT_EQ(request.run.index(), 1U);
    EXPECT_EQ(request.localSpeakerID, "SPEAKER_1");
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The batch buttons are made anew whenever the actions change and the old ones are deleted
// soon after. A layout rebuilds its list of items only when it polishes, yet it lays them out
// on every resize: the window's polish of the outer layouts resized the toolbar first, and a
// layout holding the buttons laid out deleted ones.
TEST_F(PodcastViewTest, TheToolbarSurvivesAResizeRightAfterItsButtonsAreMadeAnew) {
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        loadPodcastViewWindow(load, &model(), &mainWindow, QString::fromStdString(entry_.id.text())));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* podcastView = window->findChild<QQuickItem*>(QStringLiteral("podcastView"));
    ASSERT_NE(podcastView, nullptr);
    auto* view = qvariant_cast<PodcastViewModel*>(podcastView->property("view"));
    ASSERT_NE(view, nullptr);
    waitFor([&] { return view->loaded() && view->visibleEpisodeKeys().size() == 4; });
    QCoreApplication::processEvents();
    QQuickItem* toolbar = findItem(podcastView, QStringLiteral("podcastToolbar"));
    ASSERT_NE(toolbar, nullptr);
    const auto batchButton = [&] { return findItem(window->contentItem(), QStringLiteral("toolbar_downloadAll")); };

    for (const qreal width : {700.0, 900.0, 500.0}) {
        const QPointer<QQuickItem> before = batchButton();
        ASSERT_NE(before, nullptr);
        // A refresh starting or ending changes the actions, as a feed coming in does.
        model().library().refreshing.change([&](std::set<Uuid>& ids) {
            if (ids.erase(entry_.id) == 0) ids.insert(entry_.id);
        });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(before.isNull()) << "the Repeater kept its button, so nothing here was tested";
        toolbar->setWidth(width);
        QCoreApplication::processEvents();
        QQuickItem* after = batchButton();
        ASSERT_NE(after, nullptr);
        EXPECT_GT(after->width(), 0) << width;
    }
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
