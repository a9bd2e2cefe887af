#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "engine/AppEngine.h"
#include "model/podcast/EpisodeTableModel.h"
#include "model/podcast/GettingStartedModel.h"
#include "model/podcast/TranscriptSearchModel.h"
#include "platform/AppResources.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;
using testing::QmlLoad;

// The first item of that name under `item`, delegates of lists included.
QQuickItem* itemNamed(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (auto* child : item->childItems())
        if (auto* found = itemNamed(child, name)) return found;
    return nullptr;
}

class EpisodeViewsTest : public ModelFixture {
protected:
    void SetUp() override {
        podcast = addPodcast("Show");
        addEpisodes(podcast, {{"first", 1}, {"second", 2}});
    }
    QVariantMap properties() {
        return {{"appModel", QVariant::fromValue(static_cast<QObject*>(&model()))},
                {"podcastId", QString::fromStdString(podcast.id.text())}};
    }
    // Runs the model's queue and Qt's events until `done` holds; fails after
    // a minute. Counted in time, not turns: work off the GUI thread takes
    // longer on a busy machine.
    void settle(const std::function<bool()>& done) {
        const QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()) {
            queue_->runAll();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (done()) return;
            QThread::msleep(2);
        }
        FAIL() << "never settled";
    }
    // The table in `view`, listing every episode once the model has read
    // them; null when it did not load.
    EpisodeTableModel* showTable(QQuickView& view) {
        view.setInitialProperties(properties());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(qmlUrl("views/podcast/EpisodeTable.qml"));
        if (view.rootObject() == nullptr) return nullptr;
        auto* table = qobject_cast<EpisodeTableModel*>(view.rootObject()->property("model").value<QObject*>());
        if (table == nullptr) return nullptr;
        settle([&] { return table->loaded(); });
        view.rootObject()->setProperty("episodeKeys", table->allEpisodeKeys());
        return table;
    }
    // Shows the view at that size in the active window, where keys reach it.
    static bool showActive(QQuickView& view, int width, int height) {
        view.resize(width, height);
        view.show();
        view.requestActivate();
        return QTest::qWaitForWindowActive(&view);
    }
    LibraryEntry podcast;
};

TEST_F(EpisodeViewsTest, TheEpisodeTableShowsTheEpisodesAndTheirMenu) {
    store(podcast)->recordError("first", "<b>Server</b> said 404");
    QmlLoad load("views/podcast/EpisodeTable.qml", properties());
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* table = qobject_cast<EpisodeTableModel*>(load.root()->property("model").value<QObject*>());
    ASSERT_NE(table, nullptr);
    settle([&] { return table->loaded(); });
    // The podcast has episodes: no "No Episodes" while the keys to list are still to come.
    EXPECT_FALSE(load.find("noEpisodes")->property("visible").toBool());
    // Nor when the view counts episodes the table has not read yet.
    load.root()->setProperty("podcastEpisodeCount", 5000);
    EXPECT_FALSE(load.find("noEpisodes")->property("visible").toBool());
    load.root()->setProperty("podcastEpisodeCount", -1);

    load.root()->setProperty("episodeKeys", table->allEpisodeKeys());
    settle([&] { return table->rowCount() == 2; });
    EXPECT_EQ(table->data(table->index(table->rowOf("first"), 3), EpisodeTableModel::HelpRole).toString(),
              "<b>Server</b> said 404");

    load.root()->setProperty("selectedKeys", QStringList{"second"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(table->data(table->index(0, 0), EpisodeTableModel::SelectedRole).toBool());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The date and duration columns fit their widest texts, as wide as measuring
// every row's text in the cells' font makes them (the header's when wider).
TEST_F(EpisodeViewsTest, TheDateAndDurationColumnsFitTheirWidestTexts) {
    std::vector<ParsedEpisode> items;
    const struct {
        const char* key;
        int month, day;
        std::optional<double> duration;
    } seeds[] = {{"may", 5, 31, 59}, {"sep", 9, 30, 100 * 3600 + 59}, {"mar", 3, 11, 3599}, {"undated", 0, 0, {}}};
    for (const auto& seed : seeds) {
        ParsedEpisode item;
        item.guid = seed.key;
        item.title = seed.key;
        using namespace std::chrono;
        if (seed.month > 0) item.publishedAt = Instant(sys_days(year{2024} / month(seed.month) / day(seed.day)));
        item.duration = seed.duration;
        item.enclosureURL = Url::parse(std::string("https://example.com/") + seed.key + ".mp3");
        items.push_back(item);
    }
    store(podcast)->insertMissingEpisodes(items);
    QQuickView view;
    EpisodeTableModel* table = showTable(view);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(showActive(view, 900, 400));
    settle([&] { return table->rowCount() == 6 && view.rootObject()->property("fittedWidths").toList().size() > 2; });
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();

    const QFont cells = table->cellFont();
    QFont header = cells;
    header.setBold(true);
    const QVariantList fitted = view.rootObject()->property("fittedWidths").toList();
    for (const int column : {1, 2}) {
        SCOPED_TRACE(column);
        const QVariantMap shape = table->column(column);
        qreal widest = QFontMetricsF(header).horizontalAdvance(shape.value("title").toString()) + 8 + 4 + 12;
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString text = table->data(table->index(row, column)).toString();
            if (!text.isEmpty()) widest = std::max(widest, QFontMetricsF(cells).horizontalAdvance(text) + 12 + 2);
        }
        EXPECT_EQ(fitted.value(column).toInt(), std::max(shape.value("minWidth").toInt(), int(std::ceil(widest))));
    }
    // The widest texts are whole on screen.
    EXPECT_GE(fitted.value(2).toInt(), QFontMetricsF(cells).horizontalAdvance(QStringLiteral("100:00:59")) + 12);
    // The first frame with the rows in their columns goes to the developer trace, once.
    settle([&] { return table->rowsShown(); });
    view.contentItem()->update();
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    const auto lines = traced();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "episode table shown: 6 rows"), 1);
}

TEST_F(EpisodeViewsTest, APodcastWithoutEpisodesSaysSo) {
    const auto empty = addPodcast("Empty");
    QmlLoad load("views/podcast/EpisodeTable.qml", {{"appModel", QVariant::fromValue(static_cast<QObject*>(&model()))},
                                                    {"podcastId", QString::fromStdString(empty.id.text())}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* table = qobject_cast<EpisodeTableModel*>(load.root()->property("model").value<QObject*>());
    settle([&] { return table->loaded(); });
    EXPECT_TRUE(load.find("noEpisodes")->property("visible").toBool());
    // The view's count goes first: a feed's episodes being stored now.
    load.root()->setProperty("podcastEpisodeCount", 5000);
    EXPECT_FALSE(load.find("noEpisodes")->property("visible").toBool());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(EpisodeViewsTest, TranscriptSearchResultsFindAndRevealALine) {
    Transcript transcript;
    transcript.episodeKey = "second";
    transcript.episodeTitle = "<i>Second</i>";
    transcript.model = "m";
    transcript.segments = {{0, 4, "hello"}, {4, 9, "a <b>marked</b> line"}};
    TranscriptFiles::save(transcript, TranscriptFiles::pathForKey("second", podcast.folder()));

    QmlLoad load("views/podcast/TranscriptSearchResults.qml", properties());
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* search = qobject_cast<TranscriptSearchModel*>(load.root()->property("model").value<QObject*>());
    ASSERT_NE(search, nullptr);
    settle([&] { return search->content() == "prompt" && search->loadedCount() == 1; });
    search->setAfter([](int, std::function<void()> closure) { closure(); });
    load.root()->setProperty("query", "MARKED");
    settle([&] { return search->searchedQuery() == "MARKED"; });
    EXPECT_EQ(search->content(), "results");
    EXPECT_EQ(load.find("transcriptSearchStatus")->property("text").toString(), "1 hits in 1 of 1 transcripts");
    settle([&] { return load.find("transcriptHits")->property("count").toInt() == 2; });
    // The hit's own markup stays text to read; only our marks are markup.
    // The list makes its rows once it has room for them and is laid out.
    load.root()->setProperty("width", 600);
    load.root()->setProperty("height", 400);
    QQuickItem* hitText = nullptr;
    settle([&] {
        QMetaObject::invokeMethod(load.find("transcriptHits"), "forceLayout");
        return (hitText = itemNamed(qobject_cast<QQuickItem*>(load.root()), "transcriptHitText")) != nullptr;
    });
    ASSERT_NE(hitText, nullptr);
    QString shown;
    QMetaObject::invokeMethod(hitText, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                              Q_ARG(int, hitText->property("length").toInt()));
    EXPECT_EQ(shown, "a <b>marked</b> line");
    EXPECT_TRUE(hitText->property("text").toString().contains("background-color")) << "the word is marked";

    QSignalSpy reveals(load.root(), SIGNAL(revealRequested(QString, double)));
    search->reveal("second", 4);
    ASSERT_EQ(reveals.count(), 1);
    EXPECT_EQ(reveals[0].at(1).toDouble(), 4.0);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// A click anywhere on a hit, on its marked word too, does what its time does:
// shows the transcript there and plays from it.
TEST_F(EpisodeViewsTest, AClickOnAHitsRowOrWordPlaysFromIt) {
    Transcript transcript;
    transcript.episodeKey = "second";
    transcript.episodeTitle = "Second";
    transcript.model = "m";
    transcript.segments = {{0, 4, "hello"}, {4, 9, "a marked line"}};
    TranscriptFiles::save(transcript, TranscriptFiles::pathForKey("second", podcast.folder()));
    QQmlEngine engine;
    prepareEngine(engine);
    QQuickView view(&engine, nullptr);
    view.setInitialProperties(properties());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(qmlUrl("views/podcast/TranscriptSearchResults.qml"));
    ASSERT_NE(view.rootObject(), nullptr);
    auto* search = qobject_cast<TranscriptSearchModel*>(view.rootObject()->property("model").value<QObject*>());
    ASSERT_NE(search, nullptr);
    view.resize(600, 400);
    view.show();
    settle([&] { return search->content() == "prompt" && search->loadedCount() == 1; });
    search->setAfter([](int, std::function<void()> closure) { closure(); });
    view.rootObject()->setProperty("query", "marked");
    QQuickItem* hitText = nullptr;
    QQuickItem* hitRow = nullptr;
    settle([&] {
        if (auto* list = view.rootObject()->findChild<QObject*>("transcriptHits"))
            QMetaObject::invokeMethod(list, "forceLayout");
        hitText = itemNamed(view.rootObject(), "transcriptHitText");
        hitRow = itemNamed(view.rootObject(), "transcriptHit");
        return hitText != nullptr && hitRow != nullptr && hitText->width() > 0;
    });
    QSignalSpy reveals(view.rootObject(), SIGNAL(revealRequested(QString, double)));
    QSignalSpy plays(view.rootObject(), SIGNAL(playRequested(QString, QString, double)));
    QRectF word;
    QMetaObject::invokeMethod(hitText, "positionToRectangle", Q_RETURN_ARG(QRectF, word), Q_ARG(int, 4));
    struct Case {
        const char* name;
        QPointF at;  // in the window
    } const cases[] = {
        {"the marked word", hitText->mapToScene(word.center())},
        {"the row before its time", hitRow->mapToScene(QPointF(8, hitRow->height() / 2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reveals.clear();
        plays.clear();
        QTest::mouseClick(&view, Qt::LeftButton, {}, c.at.toPoint());
        QCoreApplication::processEvents();
        ASSERT_EQ(reveals.count(), 1);
        EXPECT_EQ(reveals[0].at(0).toString(), QStringLiteral("second"));
        EXPECT_EQ(reveals[0].at(1).toDouble(), 4.0);
        ASSERT_EQ(plays.count(), 1);
        EXPECT_EQ(plays[0].at(1).toString(), QStringLiteral("second"));
    }
}

// The checklist's "Transcribe All" can be pressed only where it would
// transcribe something: not while no episode has audio.
TEST_F(EpisodeViewsTest, GettingStartedTranscribesAllOnlyWhereThereIsAudio) {
    std::filesystem::create_directories(support_ / "models");
    std::ofstream(support_ / "models" / "ggml-base.en.bin") << "model";
    model().setup().whisperModels().refresh();
    const auto silent = addPodcast("Silent");
    addEpisodes(silent, {{"quiet", 1, false}, {"hush", 2, false}});
    struct Case {
        const char* name;
        LibraryEntry entry;
        bool enabled;
        std::size_t queued;
    } const cases[] = {{"no episode has audio", silent, false, 0}, {"episodes with audio", podcast, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QQmlEngine engine;
        prepareEngine(engine);
        QQuickView view(&engine, nullptr);
        view.setInitialProperties({{"appModel", QVariant::fromValue(static_cast<QObject*>(&model()))},
                                   {"podcastId", QString::fromStdString(c.entry.id.text())}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(qmlUrl("views/podcast/GettingStartedBanner.qml"));
        ASSERT_NE(view.rootObject(), nullptr);
        auto* checklist = qobject_cast<GettingStartedModel*>(
            view.rootObject()->findChild<QObject*>("gettingStartedModel"));
        ASSERT_NE(checklist, nullptr);
        view.resize(1100, 200);
        view.show();
        QQuickItem* button = nullptr;
        settle([&] {
            return checklist->countsRead() && checklist->shown() &&
                   (button = testing::findButton(view.rootObject(), "Transcribe All")) != nullptr;
        });
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        QTest::mouseClick(&view, Qt::LeftButton, {}, testing::centreInWindow(button));
        if (c.queued > 0) settle([&] { return !queuedKeys(model().pipelines().transcriptions()).empty(); });
        queue_->runAll();
        EXPECT_EQ(queuedKeys(model().pipelines().transcriptions()).size(), c.queued);
    }
}

// Renders the table in a window and reads the picture: a done transcript is a
// green mark, a failed one a red mark. VELMARIN_SCREENSHOT keeps the picture.
TEST_F(EpisodeViewsTest, TheTableDrawsTheMarksInTheirColours) {
    store(podcast)->markTranscribed("second");
    store(podcast)->markTranscriptFailed("first", "Decoding failed");
    QQmlEngine engine;
    prepareEngine(engine);
    QQuickView view(&engine, nullptr);
    auto* table = showTable(view);
    ASSERT_NE(table, nullptr);
    view.resize(900, 200);
    view.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage shot = view.grabWindow();
    ASSERT_FALSE(shot.isNull());
    if (const QString keep = qEnvironmentVariable("VELMARIN_SCREENSHOT"); !keep.isEmpty()) shot.save(keep);

    auto centreOf = [&](const QString& key, int column) {
        double x = 0;
        for (int c = 0; c < column; ++c) {
            QVariant width;
            QMetaObject::invokeMethod(view.rootObject(), "columnWidth", Q_RETURN_ARG(QVariant, width),
                                      Q_ARG(QVariant, c));
            x += width.toDouble();
        }
        const double rowHeight = view.rootObject()->property("rowHeight").toDouble();
        auto* header = view.rootObject()->findChild<QQuickItem*>("episodeTableHeader");
        const double y = header->height() + table->rowOf(key) * rowHeight + rowHeight / 2;
        const qreal scale = shot.width() / qreal(view.width());
        // Left of the mark's glyph, inside its disc.
        return shot.pixelColor(QPointF((x + 10) * scale, y * scale).toPoint());
    };
    const QColor done = centreOf("second", 4);
    const QColor failed = centreOf("first", 4);
    EXPECT_GT(done.green(), done.red() + 40) << done.name().toStdString();
    EXPECT_GT(failed.red(), failed.green() + 40) << failed.name().toStdString();

    // The right-click menu opens in the window with the row's items.
    QMetaObject::invokeMethod(view.rootObject(), "openMenu", Q_ARG(QVariant, table->rowOf("first")));
    QCoreApplication::processEvents();
    auto* menu = view.rootObject()->findChild<QObject*>("episodeMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->property("visible").toBool());
    EXPECT_GT(menu->property("count").toInt(), 4);
}

// The episode menu's entries as the menu holds them, separators included.
struct MenuEntry {
    bool separator = false;
    bool shown = false;
    QQuickItem* item = nullptr;
};
std::vector<MenuEntry> menuEntries(QObject* menu) {
    std::vector<MenuEntry> entries;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        if (item == nullptr) continue;
        const QVariantMap data = item->property("modelData").toMap();
        entries.push_back({data.value("separator").toBool(), item->isVisible() && item->height() > 0, item});
    }
    return entries;
}

// A window may reach past the screen's edge (moved there by hand): a menu
// opened near an edge still opens on the screen, whole where there is room,
// else shorter with a list that scrolls to every entry.
TEST_F(EpisodeViewsTest, TheEpisodeMenuOpensInsideTheScreenWithEveryEntryInReach) {
    // "second" has every kind of result: its menu is the longest one.
    auto podcastStore = store(podcast);
    podcastStore->markDownloaded("second", "second.mp3", 1000);
    podcastStore->markTranscribed("second");
    podcastStore->markDiarized("second");
    podcastStore->markAnalyzed("second", "0123456789abcdef", "llama3", 100, 10);
    podcastStore->markSummarized("second");
    QQmlEngine engine;
    prepareEngine(engine);
    QQuickView view(&engine, nullptr);
    auto* table = showTable(view);
    ASSERT_NE(table, nullptr);
    auto* menu = view.rootObject()->findChild<QObject*>("episodeMenu");
    ASSERT_NE(menu, nullptr);
    const QRect area = view.screen()->availableGeometry();
    struct Case {
        const char* name;
        const char* episode;
        QRect window;
        QPoint click;  // in the window
    } const cases[] = {
        {"a long menu near the bottom of a window on the screen",
         "second",
         {area.left() + 20, area.top() + 20, 600, area.height() - 40},
         {300, area.height() - 70}},
        {"a long menu where a strip of the window is on the screen",
         "second",
         {area.left() + 20, area.bottom() - 250, 600, 600},
         {300, 150}},
        {"the long menu again with room",
         "second",
         {area.left() + 20, area.top() + 20, 600, area.height() - 40},
         {300, 40}},
        {"a short menu past the bottom edge", "first", {area.left() + 20, area.bottom() - 200, 600, 500}, {300, 180}},
        {"past the right edge", "second", {area.right() - 350, area.top() + 20, 600, area.height() - 40}, {300, 40}},
    };
    view.show();
    for (const auto& c : cases) {
        view.setGeometry(c.window);
        QCoreApplication::processEvents();
        // Opened where a right click on a row opens it.
        QCursor::setPos(view.mapToGlobal(c.click));
        QMetaObject::invokeMethod(view.rootObject(), "openMenu", Q_ARG(QVariant, table->rowOf(c.episode)));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(menu->property("visible").toBool()) << c.name;
        const QRectF shown(menu->property("x").toReal(), menu->property("y").toReal(), menu->property("width").toReal(),
                           menu->property("height").toReal());
        const QRect onScreen = shown.translated(view.position()).toAlignedRect();
        EXPECT_TRUE(area.contains(onScreen)) << c.name << ": menu at " << onScreen.x() << "," << onScreen.y() << " "
                                             << onScreen.width() << "x" << onScreen.height();
        EXPECT_TRUE(QRectF(QPointF(), view.size()).contains(shown)) << c.name;
        // Every entry in reach: the list shows them all, or scrolls to the last.
        auto* list = menu->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(list, nullptr);
        const auto entries = menuEntries(menu);
        ASSERT_GT(entries.size(), 2U);
        qreal needed = 0;
        for (const auto& entry : entries) needed += entry.item->height();
        if (needed > list->height() + 0.5) {
            EXPECT_TRUE(list->property("interactive").toBool()) << c.name << ": " << needed << " in " << list->height();
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QCoreApplication::processEvents();
        }
        const auto last = std::find_if(entries.rbegin(), entries.rend(), [](const MenuEntry& e) { return e.shown; });
        ASSERT_NE(last, entries.rend());
        const QRectF lastShown = last->item->mapRectToItem(list, QRectF(QPointF(), last->item->size()));
        EXPECT_GE(lastShown.top(), -0.5) << c.name;
        EXPECT_LE(lastShown.bottom(), list->height() + 0.5)
            << c.name << ": the last entry ends at " << lastShown.bottom() << " of " << list->height();
        QMetaObject::invokeMethod(menu, "close");
        QCoreApplication::processEvents();
    }
}

// What the table proposes, taken as the podcast view takes it.
QStringList proposedKeys(const QVariant& value) {
    return value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant().toStringList() : value.toStringList();
}

// Lets the table react, then hands it the selection it proposed last.
void takeProposal(QQuickItem* table, QSignalSpy& proposals) {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    if (!proposals.isEmpty()) table->setProperty("selectedKeys", proposedKeys(proposals.last().at(0)));
    proposals.clear();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A person's clicks (with Ctrl and Shift) and keys in the table, each step
// with the rows it leaves selected; then what Return and the Menu key act on,
// and that the row the keys reach stays in sight.
TEST_F(EpisodeViewsTest, ClicksWithModifiersAndKeysSelectRowsAndActOnThem) {
    std::vector<testing::EpisodeSeed> more;
    for (int day = 3; day <= 10; ++day) more.push_back({"e" + std::to_string(day), day});
    addEpisodes(podcast, more);
    QQmlEngine engine;
    prepareEngine(engine);
    QQuickView view(&engine, nullptr);
    auto* table = showTable(view);
    ASSERT_NE(table, nullptr);
    settle([&] { return table->rowCount() == 10; });
    QQuickItem* root = view.rootObject();
    auto* grid = root->findChild<QQuickItem*>("episodeTableGrid");
    auto* header = root->findChild<QQuickItem*>("episodeTableHeader");
    auto* menu = root->findChild<QObject*>("episodeMenu");
    ASSERT_TRUE(grid && header && menu);
    const double rowHeight = root->property("rowHeight").toDouble();
    // Room for about seven rows under the header.
    ASSERT_TRUE(showActive(view, 700, 210));
    QSignalSpy proposals(root, SIGNAL(selectionEdited(QVariant)));
    QSignalSpy plays(root, SIGNAL(playRequested(QString, QString)));
    const auto follow = [&] { takeProposal(root, proposals); };
    const auto selectedRows = [&] {
        std::vector<int> rows;
        for (const QString& key : root->property("selectedKeys").toStringList()) rows.push_back(table->rowOf(key));
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto rowCentre = [&](int row) {
        return QPoint(60,
                      int(header->height() + row * rowHeight - grid->property("contentY").toDouble() + rowHeight / 2));
    };
    const auto inSight = [&](int row) {
        const double top = row * rowHeight - grid->property("contentY").toDouble();
        return top >= -0.5 && top + rowHeight <= grid->height() + 0.5;
    };
    const auto range = [](int from, int to) {
        std::vector<int> rows;
        for (int r = from; r <= to; ++r) rows.push_back(r);
        return rows;
    };

    struct Step {
        const char* name;
        int clickedRow;  // -1: a key
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> selected;
    } const steps[] = {
        {"a click", 2, {}, {}, {2}},
        {"Ctrl-click adds", 4, {}, Qt::ControlModifier, {2, 4}},
        {"Ctrl-click takes out", 2, {}, Qt::ControlModifier, {4}},
        {"Shift-click extends from the last click", 6, {}, Qt::ShiftModifier, range(2, 6)},
        {"Ctrl+A", -1, Qt::Key_A, Qt::ControlModifier, range(0, 9)},
        {"a click again", 1, {}, {}, {1}},
        {"Down", -1, Qt::Key_Down, {}, {2}},
        {"Shift+Down", -1, Qt::Key_Down, Qt::ShiftModifier, {2, 3}},
        {"Shift+Down again", -1, Qt::Key_Down, Qt::ShiftModifier, {2, 3, 4}},
        {"Shift+Up", -1, Qt::Key_Up, Qt::ShiftModifier, {2, 3}},
        {"Up", -1, Qt::Key_Up, {}, {2}},
        {"Home", -1, Qt::Key_Home, {}, {0}},
        {"Up at the top", -1, Qt::Key_Up, {}, {0}},
        {"Shift+End", -1, Qt::Key_End, Qt::ShiftModifier, range(0, 9)},
        {"End", -1, Qt::Key_End, {}, {9}},
        {"Down at the end", -1, Qt::Key_Down, {}, {9}},
        {"Up from the end", -1, Qt::Key_Up, {}, {8}},
    };
    for (const auto& step : steps) {
        if (step.clickedRow >= 0) {
            QTest::mouseClick(&view, Qt::LeftButton, step.modifiers, rowCentre(step.clickedRow));
        } else {
            QTest::keyClick(&view, step.key, step.modifiers);
        }
        follow();
        EXPECT_EQ(selectedRows(), step.selected) << step.name;
        if (step.clickedRow < 0 && step.selected.size() == 1) {
            EXPECT_TRUE(inSight(step.selected.front())) << step.name << ": the row is out of sight";
        }
    }

    // The page keys move by what the table shows, and keep the row in sight.
    QTest::keyClick(&view, Qt::Key_Home);
    follow();
    QTest::keyClick(&view, Qt::Key_PageDown);
    follow();
    ASSERT_EQ(selectedRows().size(), 1U);
    const int paged = selectedRows().front();
    EXPECT_GT(paged, 1);
    EXPECT_LT(paged, 9);
    EXPECT_TRUE(inSight(paged));
    QTest::keyClick(&view, Qt::Key_PageUp);
    follow();
    EXPECT_EQ(selectedRows(), std::vector<int>{0});

    // Return plays the row; in a selection of several, the first of them.
    QTest::mouseClick(&view, Qt::LeftButton, {}, rowCentre(3));
    follow();
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(plays.count(), 1);
    EXPECT_EQ(plays.last().at(1).toString(), table->keyAt(3));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    follow();
    QTest::keyClick(&view, Qt::Key_Enter);
    ASSERT_EQ(plays.count(), 2);
    EXPECT_EQ(plays.last().at(1).toString(), table->keyAt(0));

    // The Menu key and Shift+F10 open the menu of the selection below the current row.
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Menu), Qt::ShiftModifier | Qt::Key_F10}) {
        QTest::keyClick(&view, key.key(), key.keyboardModifiers());
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(menu->property("visible").toBool()) << key.key();
        QStringList titles;
        for (const auto& entry : menuEntries(menu)) titles << entry.item->property("text").toString();
        EXPECT_TRUE(titles.contains("Download 10 Episodes")) << titles.join(", ").toStdString();
        const double rowBottom = header->height() + 4 * rowHeight - grid->property("contentY").toDouble();
        EXPECT_NEAR(menu->property("y").toDouble(), rowBottom, rowHeight) << "not by the current row";
        // Escape closes the menu and gives the keys back to the table.
        QTest::keyClick(&view, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(menu->property("visible").toBool());
    }
    QTest::keyClick(&view, Qt::Key_Down);
    follow();
    EXPECT_EQ(selectedRows(), std::vector<int>{4}) << "the keys did not come back to the table";
}

// The row the keys move from is framed while the table has the keys, on a
// selected row and on one a Ctrl-click took out of the selection alike; the
// frame is read from the drawn window against the row's own colour.
TEST_F(EpisodeViewsTest, TheCurrentRowIsFramedWhileTheTableHasTheKeys) {
    addEpisodes(podcast, {{"third", 3}, {"fourth", 4}});
    QQmlEngine engine;
    prepareEngine(engine);
    QQuickView view(&engine, nullptr);
    auto* table = showTable(view);
    ASSERT_NE(table, nullptr);
    settle([&] { return table->rowCount() == 4; });
    QQuickItem* root = view.rootObject();
    auto* header = root->findChild<QQuickItem*>("episodeTableHeader");
    ASSERT_NE(header, nullptr);
    const double rowHeight = root->property("rowHeight").toDouble();
    ASSERT_TRUE(showActive(view, 700, 300));
    QSignalSpy proposals(root, SIGNAL(selectionEdited(QVariant)));
    const auto follow = [&] { takeProposal(root, proposals); };
    const auto rowTop = [&](int row) { return header->height() + row * rowHeight; };
    // How far the row's top edge is drawn from the middle of the row, in colour.
    const auto edgeContrast = [&](int row) {
        const QImage shot = view.grabWindow();
        const qreal scale = shot.width() / qreal(view.width());
        const QColor edge = shot.pixelColor(QPointF(60 * scale, (rowTop(row) + 1) * scale).toPoint());
        const QColor inside = shot.pixelColor(QPointF(60 * scale, (rowTop(row) + 5) * scale).toPoint());
        return std::abs(edge.red() - inside.red()) + std::abs(edge.green() - inside.green()) +
               std::abs(edge.blue() - inside.blue());
    };
    const auto selected = [&](int row) {
        return root->property("selectedKeys").toStringList().contains(table->keyAt(row));
    };
    // How far the frame's bottom edge is drawn from the middle of the row
    // below: a frame must show against the rows around it too.
    const auto outerContrast = [&](int row) {
        const QImage shot = view.grabWindow();
        const qreal scale = shot.width() / qreal(view.width());
        const QColor edge = shot.pixelColor(QPointF(60 * scale, (rowTop(row + 1) - 2) * scale).toPoint());
        const QColor below = shot.pixelColor(QPointF(60 * scale, (rowTop(row + 1) + 5) * scale).toPoint());
        return std::abs(edge.red() - below.red()) + std::abs(edge.green() - below.green()) +
               std::abs(edge.blue() - below.blue());
    };

    struct Step {
        const char* name;
        int clickedRow;  // -1: a key
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int current;
        bool currentSelected;
    } const steps[] = {
        {"a click", 1, {}, {}, 1, true},
        {"a Ctrl-click takes it out", 1, {}, Qt::ControlModifier, 1, false},
        {"Down", -1, Qt::Key_Down, {}, 2, true},
        {"a Ctrl-click on another", 0, {}, Qt::ControlModifier, 0, true},
        {"Ctrl-click again", 0, {}, Qt::ControlModifier, 0, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.clickedRow >= 0) {
            QTest::mouseClick(&view, Qt::LeftButton, step.modifiers,
                              QPoint(60, int(rowTop(step.clickedRow) + rowHeight / 2)));
        } else {
            QTest::keyClick(&view, step.key, step.modifiers);
        }
        follow();
        ASSERT_EQ(selected(step.current), step.currentSelected);
        for (int row = 0; row < 4; ++row) {
            if (row == step.current) {
                EXPECT_GT(edgeContrast(row), 120) << "row " << row << " shows no frame";
                if (row < 3 && !selected(row + 1)) {
                    EXPECT_GT(outerContrast(row), 120) << "row " << row << "'s frame is lost against the row below";
                }
            } else {
                EXPECT_LT(edgeContrast(row), 40) << "row " << row << " is framed too";
            }
        }
    }

    // Without the keys the table shows no frame.
    root->setFocus(false);
    QCoreApplication::processEvents();
    ASSERT_FALSE(root->hasActiveFocus());
    EXPECT_LT(edgeContrast(0), 40);
}

// A right click on an episode without audio shows what still applies to it,
// and no menu at all where nothing does.
TEST_F(EpisodeViewsTest, AnEpisodeWithoutAudioGetsOnlyTheEntriesThatApply) {
    addEpisodes(podcast, {{"silent", 3, false}, {"kept", 4, false}});
    store(podcast)->markTranscribed("kept");
    QQmlEngine engine;
    prepareEngine(engine);
    QQuickView view(&engine, nullptr);
    auto* table = showTable(view);
    ASSERT_NE(table, nullptr);
    settle([&] { return table->rowCount() == 4; });
    view.resize(700, 400);
    view.show();
    QCoreApplication::processEvents();
    auto* menu = view.rootObject()->findChild<QObject*>("episodeMenu");
    ASSERT_NE(menu, nullptr);
    auto rightClick = [&](const char* key) {
        const double rowHeight = view.rootObject()->property("rowHeight").toDouble();
        auto* header = view.rootObject()->findChild<QQuickItem*>("episodeTableHeader");
        const double y = header->height() + table->rowOf(key) * rowHeight + rowHeight / 2;
        QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(200, qRound(y)));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    struct Case {
        const char* episode;
        QStringList entries;  // empty: no menu opens
    } const cases[] = {
        {"silent", {}},
        {"kept",
         {QStringLiteral("Delete Transcript"), QStringLiteral("Show Transcript in File Manager"),
          QStringLiteral("Analyze")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.episode);
        rightClick(c.episode);
        EXPECT_EQ(menu->property("visible").toBool(), !c.entries.isEmpty());
        if (c.entries.isEmpty()) continue;
        QStringList shown;
        for (const auto& entry : menuEntries(menu))
            if (entry.shown && !entry.separator) shown << entry.item->property("text").toString();
        EXPECT_EQ(shown, c.entries);
        QMetaObject::invokeMethod(menu, "close");
        QCoreApplication::processEvents();
    }
}

// The menu's groups are all there, some of them empty: a separator shows only
// between two entries, and draws its line.
TEST_F(EpisodeViewsTest, TheEpisodeMenuShowsSeparatorsOnlyBetweenEntries) {
    QQmlEngine engine;
    prepareEngine(engine);
    QQuickView view(&engine, nullptr);
    auto* table = showTable(view);
    ASSERT_NE(table, nullptr);
    settle([&] { return table->rowCount() == 2; });
    view.resize(600, 500);
    view.show();
    // An episode with nothing done: empty groups at the end of the menu.
    QMetaObject::invokeMethod(view.rootObject(), "openMenu", Q_ARG(QVariant, table->rowOf("first")));
    QCoreApplication::processEvents();
    auto* menu = view.rootObject()->findChild<QObject*>("episodeMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->property("visible").toBool());
    const auto entries = menuEntries(menu);
    std::vector<const MenuEntry*> shown;
    int separators = 0;
    for (const auto& entry : entries) {
        if (entry.separator) ++separators;
        if (entry.shown) shown.push_back(&entry);
    }
    ASSERT_GT(separators, 2);
    ASSERT_GT(shown.size(), 2U);
    EXPECT_FALSE(shown.front()->separator);
    EXPECT_FALSE(shown.back()->separator);
    int drawn = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!shown[i]->separator) continue;
        ++drawn;
        EXPECT_FALSE(shown[i - 1]->separator) << "two separators in a row at " << i;
        auto* line = shown[i]->item->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(line, nullptr);
        EXPECT_GE(line->height(), 1) << "separator " << i << " draws no line";
    }
    EXPECT_GT(drawn, 0);
}

}  // namespace
}  // namespace velmarin::app
