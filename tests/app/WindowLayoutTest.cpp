// Every window, with a library whose texts are as long as real ones, at the
// smallest screen the main window allows and at a large one: no text cut
// where nobody meant it to be, no text running out of what holds it, no two
// controls of a row drawn over each other, and a name on every button.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <nlohmann/json.hpp>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "LoadedMainWindow.h"
#include "VisualTree.h"
#include "feeds/ParsedFeed.h"
#include "platform/WindowFit.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastStore.h"
#include "support/Clock.h"

namespace velmarin::app {
namespace {

using testing::findItem;
using testing::LoadedMainWindow;
using testing::ModelFolder;

// The places where a long text is meant to end in "…", by object name. Every
// other text must show whole.
const std::set<QString> elisionIntended{
    QStringLiteral("cell_title"),       // an episode's title in the table; the inspector shows it whole
    QStringLiteral("podcastRowTitle"),  // a podcast's title in the sidebar
    QStringLiteral("podcastTitle"),     // the podcast view's header: the title, author and homepage
    QStringLiteral("podcastAuthor"),   QStringLiteral("podcastHomepage"),
    QStringLiteral("audioFilePath"),  // folder and file paths, cut in the middle
    QStringLiteral("modelsFolder"),    QStringLiteral("podcastsFolder"),
    QStringLiteral("episodeTitle"),  // the inspector's title, at most two lines
};

QString describe(const QQuickItem* item) {
    QString text = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty()) text += QStringLiteral(" \"") + item->objectName() + QStringLiteral("\"");
    for (const QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
        if (!up->objectName().isEmpty()) return text + QStringLiteral(" in ") + up->objectName();
    }
    return text;
}

bool isText(const QQuickItem* item) { return item->inherits("QQuickText"); }
bool isControl(const QQuickItem* item) { return item->inherits("QQuickControl"); }
bool isButton(const QQuickItem* item) { return item->inherits("QQuickAbstractButton"); }

// The rectangle a Text paints its glyphs in, in its own coordinates.
QRectF paintedRect(const QQuickItem* text) {
    const qreal width = text->width();
    const qreal height = text->height();
    const qreal contentWidth = text->property("contentWidth").toReal();
    const qreal contentHeight = text->property("contentHeight").toReal();
    const int alignment = text->property("effectiveHorizontalAlignment").toInt();
    const int vertical = text->property("verticalAlignment").toInt();
    const qreal left = text->property("leftPadding").toReal();
    const qreal right = text->property("rightPadding").toReal();
    const qreal top = text->property("topPadding").toReal();
    const qreal bottom = text->property("bottomPadding").toReal();
    qreal x = left;
    if (alignment == Qt::AlignRight) x = width - right - contentWidth;
    if (alignment == Qt::AlignHCenter) x = left + (width - left - right - contentWidth) / 2;
    qreal y = top;
    if (vertical == Qt::AlignBottom) y = height - bottom - contentHeight;
    if (vertical == Qt::AlignVCenter) y = top + (height - top - bottom - contentHeight) / 2;
    return {x, y, contentWidth, contentHeight};
}

// An item's own box; a Text's bounding rectangle is where its glyphs go instead.
QRectF box(const QQuickItem* item) { return {0, 0, item->width(), item->height()}; }

bool inside(const QRectF& inner, const QRectF& outer) {
    constexpr qreal slack = 1.0;
    return inner.left() >= outer.left() - slack && inner.right() <= outer.right() + slack &&
           inner.top() >= outer.top() - slack && inner.bottom() <= outer.bottom() + slack;
}

// The name a screen reader reads for a button: its text, else Accessible.name.
QString accessibleName(const QQuickItem* item) {
    for (const QObject* child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            const QString name = child->property("name").toString();
            if (!name.isEmpty()) return name;
        }
    }
    return item->property("text").toString();
}

class LayoutFaults {
public:
    explicit LayoutFaults(QString where) : where_(std::move(where)) {}

    void walk(QQuickItem* root) {
        visit(root, root);
        checkRows(root);
    }
    const QStringList& faults() const { return faults_; }

private:
    void add(const QQuickItem* item, const QString& fault) {
        faults_ << where_ + QStringLiteral(": ") + describe(item) + QStringLiteral(": ") + fault;
    }

    void visit(QQuickItem* item, QQuickItem* root) {
        if (!item->isVisible() || item->opacity() == 0) return;
        if (isText(item)) checkText(item, root);
        if (item->inherits("QQuickTextEdit")) checkTextEdit(item);
        if (isButton(item) && accessibleName(item).isEmpty()) add(item, QStringLiteral("a button without a name"));
        if (isControl(item) && item->width() > 0 && item->height() > 0) checkInAncestors(item, box(item), root);
        for (QQuickItem* child : item->childItems()) visit(child, root);
    }

    void checkText(QQuickItem* text, QQuickItem* root) {
        const QString shown = text->property("text").toString();
        if (shown.trimmed().isEmpty() || text->width() <= 0) return;
        const QString quoted = QStringLiteral("\"") + shown.left(60) + QStringLiteral("\"");
        if (text->property("truncated").toBool() && !elisionIntended.contains(text->objectName())) {
            add(text, QStringLiteral("cut to %1 of %2 px: ").arg(text->width()).arg(text->implicitWidth()) + quoted);
            return;
        }
        const QRectF painted = paintedRect(text);
        if (!inside(painted, box(text)) && !text->clip()) {
            add(text, QStringLiteral("larger than its own box (%1x%2 at %3,%4 in %5x%6): ")
                              .arg(painted.width())
                              .arg(painted.height())
                              .arg(painted.x())
                              .arg(painted.y())
                              .arg(text->width())
                              .arg(text->height()) +
                          quoted);
            return;
        }
        checkInAncestors(text, painted.intersected(box(text)), root, quoted);
    }

    // A read-only text that clips itself shows only part of what it holds.
    void checkTextEdit(QQuickItem* edit) {
        if (!edit->clip() || elisionIntended.contains(edit->objectName())) return;
        if (edit->property("contentHeight").toReal() > edit->height() + 1 ||
            edit->property("contentWidth").toReal() > edit->width() + 1) {
            add(edit,
                QStringLiteral("clipped: \"") + edit->property("text").toString().left(60) + QStringLiteral("\""));
        }
    }

    // What an item shows must lie in each box around it, up to a scrolled
    // view's content (which may be larger than its view) or the window.
    void checkInAncestors(QQuickItem* item, const QRectF& local, QQuickItem* root, const QString& what = {}) {
        const QRectF scene = item->mapRectToScene(local);
        for (QQuickItem* up = item->parentItem(); up != nullptr && up != root; up = up->parentItem()) {
            if (up->parentItem() && up->parentItem()->inherits("QQuickFlickable")) return;
            // A window's content area: its menu bar and header lie above it, by design.
            if (up->inherits("QQuickContentItem")) continue;
            // Holders without a size of their own (a Repeater's parent, a positioner's spacer) bound nothing.
            if (up->width() <= 0 || up->height() <= 0) continue;
            if (!inside(scene, up->mapRectToScene(box(up)))) {
                add(item, QStringLiteral("runs outside ") + describe(up) + QStringLiteral(" ") + what);
                return;
            }
        }
    }

    // The controls and texts side by side in one row must not cover each other.
    void checkRows(QQuickItem* item) {
        if (!item->isVisible()) return;
        const bool row = item->inherits("QQuickRowLayout") || item->inherits("QQuickRow") ||
                         item->inherits("QQuickFlow") || item->inherits("QQuickGridLayout");
        if (row) {
            std::vector<QQuickItem*> shown;
            for (QQuickItem* child : item->childItems()) {
                if (child->isVisible() && child->width() > 0 && child->height() > 0 &&
                    (isControl(child) || isText(child))) {
                    shown.push_back(child);
                }
            }
            for (std::size_t i = 0; i < shown.size(); ++i) {
                for (std::size_t j = i + 1; j < shown.size(); ++j) {
                    const QRectF a = shown[i]->mapRectToScene(box(shown[i]));
                    const QRectF b = shown[j]->mapRectToScene(box(shown[j]));
                    const QRectF both = a.intersected(b);
                    if (both.width() > 1 && both.height() > 1) {
                        add(shown[i], QStringLiteral("overlaps ") + describe(shown[j]));
                    }
                }
            }
        }
        for (QQuickItem* child : item->childItems()) checkRows(child);
    }

    QString where_;
    QStringList faults_;
};

// What the event loop does between frames. Without an event loop running,
// processEvents() alone never deletes what was deleted later: a table header
// laid out anew would keep its released cells, sized for the old layout, on
// screen beside the new ones.
void runEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Lays the window out as a frame would, then lists what is wrong in it.
QStringList faultsOf(QQuickWindow* window, const QString& where) {
    runEvents();
    window->grabWindow();  // polishes the layouts and makes the rows on screen
    runEvents();
    window->grabWindow();
    LayoutFaults faults(where);
    faults.walk(window->contentItem());
    return faults.faults();
}

struct ScreenSize {
    int width;
    int height;
};
constexpr ScreenSize smallest{1280, 800};
constexpr ScreenSize large{1600, 1000};

QString sizeText(ScreenSize size) {
    return QString::number(size.width) + QLatin1Char('x') + QString::number(size.height);
}

// A podcast as long-winded as real ones: long titles, two-digit days,
// durations over an hour, and a kept file deep in a long folder.
class WindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_ = std::make_unique<LoadedMainWindow>([this](ModelFolder& folder) {
            if (!emptyLibrary_) addPodcast(folder);
        });
    }

    static void addPodcast(ModelFolder& folder) {
        ParsedFeed feed;
        feed.title =
            "The Remarkably Thorough Weekly Review of Everything Happening in Science, Culture and Public Life";
        feed.author = "Velmarin Test Broadcasting Cooperative";
        const auto address = Url::parse("https://example.com/feed.xml");
        feed.homepage = Url::parse("https://www.example.com/the-remarkably-thorough-weekly-review/archive");
        const auto entry = folder.library()->add(feed, address.value(), std::nullopt, std::nullopt, false, false);
        // Last refreshed long enough ago for the longest age text the header shows.
        auto clock = std::make_shared<ManualClock>(std::chrono::system_clock::now() - std::chrono::minutes(59));
        PodcastStore(folder.library()->container(entry), clock).applyFeed(feed);
        std::vector<ParsedEpisode> episodes;
        const std::vector<std::string> titles{
            "The Extraordinarily Long Conversation About Municipal Water Infrastructure and the People Who Keep It "
            "Running",
            "Episode 212: Why Our Grandmothers' Recipes Outlived Three Empires, Two Wars and One Food Critic",
            "Interview with Dr. Maximiliana Wolkenstein-Hagedorn on Glaciers, Grief and the Memory of Ice",
            "Short one",
            "Live at the Harbour: Sea Shanties, Storm Warnings, and the Lighthouse Keepers' Union Meeting",
        };
        using namespace std::chrono;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            ParsedEpisode episode;
            episode.guid = "episode-" + std::to_string(i);
            episode.title = titles[i];
            episode.publishedAt = Instant(sys_days(year{2026} / December / day(unsigned(28 - 3 * i))));
            episode.duration = 3600.0 + 1234.0 * double(i) + 59;
            episode.enclosureURL = Url::parse("https://example.com/audio/" + std::to_string(i) + ".mp3");
            episode.enclosureType = "audio/mpeg";
            episode.summary = "Show notes for " + titles[i] + ".";
            episodes.push_back(episode);
        }
        auto store = folder.library()->store(entry);
        store->insertMissingEpisodes(episodes);
        // The first episode's audio is kept, under a long name.
        const std::string fileName = store->episodeRef("episode-0")->fileStem() + ".mp3";
        const auto audioFolder = entry.folder().root() / "audio";
        std::filesystem::create_directories(audioFolder);
        std::ofstream(audioFolder / fileName) << "not really audio";
        store->markDownloaded("episode-0", fileName, 61'234'567);
        store->markTranscribed("episode-1");
        addSpeakers(entry, *store);
    }

    // Named speakers heard for hours in every episode, each one's counts as
    // long as they get, so that each row of All Speakers has its merge menu.
    static void addSpeakers(const LibraryEntry& entry, PodcastStore& store) {
        SpeakerRegistry registry;
        std::vector<Uuid> named;
        for (const char* name : {"Maximiliana Wolkenstein-Hagedorn", "Bartholomew Featherstonehaugh", "Ada"})
            named.push_back(registry.speakerCreatingNamed(name).id);
        registry.save(entry.folder());
        for (const auto& ref : store.episodeRefs()) {
            Diarization diarization;
            diarization.episodeKey = ref.key;
            for (std::size_t i = 0; i < named.size(); ++i) {
                const std::string label = "S" + std::to_string(i + 1);
                diarization.segments.push_back({label, 4000.0 * double(i), 4000.0 * double(i + 1)});
                diarization.clusters.push_back({label, {}, 4000, named[i], 0.9, true});
            }
            DiarizationFiles::save(diarization, DiarizationFiles::url(ref.fileStem(), entry.folder()));
            store.markDiarized(ref.key);
        }
    }
    void TearDown() override {
        if (!main_) return;  // start-up failed, and said so
        EXPECT_TRUE(main_->load().warnings().isEmpty()) << main_->load().warnings().toStdString();
        main_.reset();
    }

    QQuickWindow* mainWindow() const { return main_->window(); }
    QObject* view() const {
        auto* podcastView = findItem(mainWindow()->contentItem(), QStringLiteral("podcastView"));
        return podcastView ? podcastView->property("view").value<QObject*>() : nullptr;
    }
    // Runs the main queue and the event loop until the window shows `name`
    // (a bounded number of rounds: null when it never does).
    QQuickItem* waitForItem(QQuickWindow* window, const QString& name) {
        for (int round = 0; round < 500; ++round) {
            main_->folder().queue()->runAll();
            runEvents();
            window->grabWindow();
            auto* found = findItem(window->contentItem(), name);
            if (found != nullptr && found->isVisible()) return found;
        }
        return nullptr;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            main_->folder().queue()->runAll();
            runEvents();
        }
    }

    bool emptyLibrary_ = false;
    std::unique_ptr<LoadedMainWindow> main_;
};

std::string joined(const QStringList& faults) { return faults.join(QLatin1Char('\n')).toStdString(); }

TEST_F(WindowLayoutTest, TheMainWindowShowsEveryTextWholeAtBothSizes) {
    QQuickWindow* window = mainWindow();
    ASSERT_NE(window, nullptr) << main_->load().warnings().toStdString();
    ASSERT_NE(view(), nullptr);
    ASSERT_NE(waitForItem(window, QStringLiteral("cell_secondary")), nullptr) << "the table shows no rows";
    QMetaObject::invokeMethod(view(), "setSelectedEpisodeKeys", Q_ARG(QStringList, {QStringLiteral("episode-0")}));
    ASSERT_NE(waitForItem(window, QStringLiteral("episodeInspector")), nullptr);
    EXPECT_TRUE(view()->property("lastRefreshText").toString().endsWith(QStringLiteral("minutes ago")))
        << "the header shows no long age: " << view()->property("lastRefreshText").toString().toStdString();
    for (const ScreenSize size : {smallest, large}) {
        window->resize(size.width, size.height);
        settle();
        for (const char* tab : {"notes", "audio", "transcript", "speakers", "analysis"}) {
            view()->setProperty("episodeTab", QString::fromLatin1(tab));
            settle();
            const QStringList faults = faultsOf(window, sizeText(size) + QStringLiteral(" inspector ") + tab);
            EXPECT_TRUE(faults.isEmpty()) << joined(faults);
        }
        // The table's cells are all there: the table is as wide as the window lets it be.
        auto* dateCell = findItem(window->contentItem(), QStringLiteral("cell_secondary"));
        ASSERT_NE(dateCell, nullptr) << "no date or duration cell was made";
    }
}

// The header's facts keep their column of at least 220 beside or above the
// status box, which shows its short form whole inside the window, at both
// sizes with and without the inspector.
TEST_F(WindowLayoutTest, TheHeaderKeepsItsFactsColumnAndTheWholeStatusBox) {
    QQuickWindow* window = mainWindow();
    ASSERT_NE(window, nullptr) << main_->load().warnings().toStdString();
    ASSERT_NE(waitForItem(window, QStringLiteral("statusBox")), nullptr);
    struct Case {
        ScreenSize size;
        bool inspector;
    } const cases[] = {{smallest, true}, {large, true}, {smallest, false}, {large, false}, {smallest, true}};
    for (const auto& c : cases) {
        const QString where = sizeText(c.size) + (c.inspector ? QStringLiteral(" inspector") : QString());
        SCOPED_TRACE(where.toStdString());
        window->resize(c.size.width, c.size.height);
        view()->setProperty("showInspector", c.inspector);
        settle();
        faultsOf(window, where);
        auto* facts = findItem(window->contentItem(), QStringLiteral("podcastFacts"));
        auto* status = findItem(window->contentItem(), QStringLiteral("statusBox"));
        auto* inspector = findItem(window->contentItem(), QStringLiteral("inspectorColumn"));
        ASSERT_NE(facts, nullptr);
        ASSERT_NE(status, nullptr);
        ASSERT_NE(inspector, nullptr);
        EXPECT_GE(facts->width(), 220);
        EXPECT_GE(status->width(), status->implicitWidth()) << "the box's short form is cut";
        const QRectF shown(0, 0, window->width(), window->height());
        const QRectF statusRect = status->mapRectToScene(box(status));
        EXPECT_TRUE(inside(statusRect, shown)) << "box from x " << statusRect.left() << " to " << statusRect.right();
        const QRectF both = facts->mapRectToScene(box(facts)).intersected(statusRect);
        EXPECT_FALSE(both.width() > 1 && both.height() > 1) << "the box covers the facts";
        EXPECT_EQ(inspector->isVisible(), c.inspector);
        if (c.inspector) {
            const QRectF column = inspector->mapRectToScene(box(inspector));
            EXPECT_TRUE(inside(column, shown)) << "inspector from x " << column.left() << " to " << column.right();
        }
    }
}

// Beside the inspector in the smallest main window every row of All Speakers
// keeps its buttons, Forget the last of them, inside the list.
TEST_F(WindowLayoutTest, AllSpeakersKeepsEachRowsButtonsBesideTheInspector) {
    QQuickWindow* window = mainWindow();
    ASSERT_NE(window, nullptr) << main_->load().warnings().toStdString();
    ASSERT_NE(view(), nullptr);
    QMetaObject::invokeMethod(view(), "setSelectedEpisodeKeys", Q_ARG(QStringList, {QStringLiteral("episode-0")}));
    ASSERT_NE(waitForItem(window, QStringLiteral("episodeInspector")), nullptr);
    QMetaObject::invokeMethod(view(), "showTab", Q_ARG(QString, QStringLiteral("speakers")));
    ASSERT_NE(waitForItem(window, QStringLiteral("forget")), nullptr) << "no speaker rows";
    for (const ScreenSize size : {smallest, large}) {
        SCOPED_TRACE(sizeText(size).toStdString());
        window->resize(size.width, size.height);
        view()->setProperty("showInspector", true);
        settle();
        const QStringList faults = faultsOf(window, sizeText(size) + QStringLiteral(" all speakers"));
        EXPECT_TRUE(faults.isEmpty()) << joined(faults);
        auto* list = findItem(window->contentItem(), QStringLiteral("allSpeakersList"));
        ASSERT_NE(list, nullptr);
        const QRectF shown = list->mapRectToScene(box(list));
        int rows = 0;
        for (auto* item : testing::itemsBelow(list)) {
            if (item->objectName() != QStringLiteral("forget") || !item->isVisible()) continue;
            const QRectF button = item->mapRectToScene(box(item));
            // Across: the list scrolls down, not sideways.
            EXPECT_TRUE(button.left() >= shown.left() && button.right() <= shown.right() + 1)
                << "Forget from x " << button.left() << " to " << button.right() << ", the list to " << shown.right();
            ++rows;
        }
        EXPECT_EQ(rows, 3);
    }
}

// The getting-started box and two rows of the activity bar take their room
// from the header and the box, not from the episodes: the table keeps a few
// rows in view in the smallest main window, with the inspector or without.
TEST_F(WindowLayoutTest, TheEpisodeTableKeepsRowsUnderTheGettingStartedBoxAndTwoActivities) {
    QQuickWindow* window = mainWindow();
    ASSERT_NE(window, nullptr) << main_->load().warnings().toStdString();
    ASSERT_NE(view(), nullptr);
    ASSERT_NE(waitForItem(window, QStringLiteral("cell_secondary")), nullptr) << "the table shows no rows";
    main_->model().sharing().exports.change([](auto& table) {
        for (const char* title : {"The First Podcast Being Exported", "The Second Podcast Being Exported"})
            table[Uuid::random()] = ExportActivity{title, ExportActivity::Writing{ExportProgress::copying(3, 120)}};
    });
    for (const bool inspector : {true, false}) {
        SCOPED_TRACE(inspector ? "inspector" : "no inspector");
        window->resize(smallest.width, smallest.height);
        view()->setProperty("showInspector", inspector);
        settle();
        faultsOf(window, {});
        auto* banner = findItem(window->contentItem(), QStringLiteral("gettingStartedBanner"));
        auto* grid = findItem(window->contentItem(), QStringLiteral("episodeTableGrid"));
        ASSERT_NE(banner, nullptr);
        ASSERT_NE(grid, nullptr);
        EXPECT_TRUE(banner->isVisible()) << "the box is not shown: the test shows nothing";
        int exportRows = 0;
        for (auto* item : testing::itemsBelow(window->contentItem()))
            if (QByteArray(item->metaObject()->className()).startsWith("ExportRow") && item->isVisible()) ++exportRows;
        EXPECT_EQ(exportRows, 2);
        EXPECT_GE(grid->height(), 3 * 26) << "rows in view: " << grid->height() / 26;
    }
}

TEST_F(WindowLayoutTest, TheToolbarPutsWhatDoesNotFitInItsOverflowMenu) {
    QQuickWindow* window = mainWindow();
    ASSERT_NE(window, nullptr) << main_->load().warnings().toStdString();
    ASSERT_NE(waitForItem(window, QStringLiteral("podcastToolbar")), nullptr);
    window->resize(smallest.width, smallest.height);
    settle();
    faultsOf(window, {});
    auto* toolbar = findItem(window->contentItem(), QStringLiteral("podcastToolbar"));
    auto* overflow = findItem(window->contentItem(), QStringLiteral("toolbarOverflow"));
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(overflow, nullptr);
    const int shownAtSmallest = toolbar->property("shownCount").toInt();
    const int items = toolbar->property("itemCount").toInt();
    EXPECT_LT(shownAtSmallest, items)
        << "every action fits at the smallest size: the test no longer shows the overflow";
    EXPECT_TRUE(overflow->isVisible());

    // The menu holds the hidden actions, and its items show whole.
    QMetaObject::invokeMethod(overflow, "clicked");
    settle();
    QStringList faults = faultsOf(window, QStringLiteral("overflow menu"));
    EXPECT_TRUE(faults.isEmpty()) << joined(faults);

    // With the sidebar hidden there is room for more.
    window->setProperty("sidebarShown", false);
    window->resize(large.width, large.height);
    settle();
    faultsOf(window, {});
    EXPECT_GT(toolbar->property("shownCount").toInt(), shownAtSmallest);
    EXPECT_EQ(overflow->isVisible(), toolbar->property("shownCount").toInt() < items);
}

class EmptyLibraryLayout : public WindowLayoutTest {
protected:
    EmptyLibraryLayout() { emptyLibrary_ = true; }
};

TEST_F(EmptyLibraryLayout, TheSidebarShowsItsNoticeInViewAtOnce) {
    QQuickWindow* window = mainWindow();
    ASSERT_NE(window, nullptr) << main_->load().warnings().toStdString();
    for (const ScreenSize size : {smallest, large}) {
        window->resize(size.width, size.height);
        settle();
        const QStringList faults = faultsOf(window, QStringLiteral("empty library ") + sizeText(size));
        EXPECT_TRUE(faults.isEmpty()) << joined(faults);
        auto* notice = findItem(window->contentItem(), QStringLiteral("noPodcasts"));
        auto* sidebar = findItem(window->contentItem(), QStringLiteral("sidebar"));
        ASSERT_NE(notice, nullptr);
        ASSERT_NE(sidebar, nullptr);
        EXPECT_TRUE(notice->isVisible());
        const QRectF shown = notice->mapRectToScene(box(notice));
        const QRectF room = sidebar->mapRectToScene(box(sidebar));
        EXPECT_TRUE(inside(shown, room)) << "notice from y " << shown.top() << ", sidebar from y " << room.top();
    }
}

class SecondaryWindowLayout : public WindowLayoutTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SecondaryWindowLayout, ShowsEveryTextWholeOnBothScreens) {
    const QString id = QString::fromLatin1(GetParam());
    ASSERT_TRUE(main_->windows().openWindow(id));
    auto* window = qobject_cast<QQuickWindow*>(main_->windows().window(id));
    ASSERT_NE(window, nullptr);
    settle();
    const QSize designed(window->property("width").toInt(), window->property("height").toInt());
    for (const ScreenSize size : {smallest, large}) {
        // As it opens on a screen of that size, panels left aside.
        const QRect area(0, 32, size.width, size.height - 32);
        const QRect frame = fittedFrame(QRect(QPoint(0, 0), designed.expandedTo(window->minimumSize())), area);
        EXPECT_TRUE(area.contains(frame)) << id.toStdString();
        window->resize(frame.size());
        settle();
        const QStringList faults = faultsOf(window, id + QLatin1Char(' ') + sizeText(size));
        EXPECT_TRUE(faults.isEmpty()) << joined(faults);
        // At its narrowest it still reads right.
        window->resize(window->minimumWidth() > 0 ? window->minimumWidth() : frame.width(), frame.height());
        settle();
        const QStringList narrow = faultsOf(window, id + QStringLiteral(" narrowest on ") + sizeText(size));
        EXPECT_TRUE(narrow.isEmpty()) << joined(narrow);
    }
    window->close();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Windows, SecondaryWindowLayout,
                         ::testing::Values("help", "setup", "speaker-review", "identify-speakers", "updates",
                                           "settings", "network"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

TEST(WindowFit, AWindowLargerThanTheScreenIsFittedIntoItsFreeArea) {
    const QRect area(0, 32, 1280, 768);
    struct Case {
        const char* name;
        QRect frame;
        QRect fitted;
    } const cases[] = {
        {"fits already", {100, 100, 640, 480}, {100, 100, 640, 480}},
        {"too tall: as tall as the area, at its top", {200, 100, 640, 820}, {200, 32, 640, 768}},
        {"too wide and too tall", {0, 0, 1440, 900}, {0, 32, 1280, 768}},
        {"past the right edge: moved in", {1000, 100, 640, 480}, {640, 100, 640, 480}},
        {"above the top: moved down", {10, 0, 640, 480}, {10, 32, 640, 480}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fittedFrame(c.frame, area), c.fitted) << c.name;
    }
    EXPECT_EQ(fittedFrame({5, 5, 10, 10}, {}), QRect(5, 5, 10, 10)) << "no area known: left alone";
}

// The window manager's title bar and borders count: a client area fitted to
// the whole screen puts the title bar above it, out of the mouse's reach.
TEST(WindowFit, TheFrameOfTheWindowIsWhatFitsOnTheScreen) {
    const QRect area(0, 0, 1280, 800);
    const QMargins frame(1, 24, 1, 1);
    struct Case {
        const char* name;
        QRect client;
        QRect fitted;
    } const cases[] = {
        {"fits with its frame", {100, 100, 640, 480}, {100, 100, 640, 480}},
        {"main window: as large as the screen less the frame", {0, 0, 1440, 900}, {1, 24, 1278, 775}},
        {"settings: as tall as the screen less the title bar", {300, 0, 640, 820}, {300, 24, 640, 775}},
        {"title bar above the screen: moved down", {100, 10, 640, 480}, {100, 24, 640, 480}},
        {"past the bottom edge: moved up", {100, 400, 640, 480}, {100, 319, 640, 480}},
    };
    for (const auto& c : cases) {
        const QRect fitted = fittedClient(c.client, frame, area);
        EXPECT_EQ(fitted, c.fitted) << c.name;
        EXPECT_TRUE(area.contains(fitted.marginsAdded(frame))) << c.name;
    }
}

TEST(WindowFit, ANewWindowIsCentredWithItsFrameOnTheScreen) {
    const QRect area(0, 30, 1600, 970);
    const QMargins frame(1, 24, 1, 1);
    struct Case {
        const char* name;
        QSize size;
        QRect client;
    } const cases[] = {
        {"updates", {480, 240}, {560, 406, 480, 240}},
        {"settings", {640, 820}, {480, 116, 640, 820}},
        {"taller than the screen", {640, 1200}, {480, 54, 640, 945}},
        {"wider than the screen", {1700, 300}, {1, 376, 1598, 300}},
    };
    for (const auto& c : cases) {
        const QRect client = centredClient(c.size, frame, area);
        EXPECT_EQ(client, c.client) << c.name;
        EXPECT_TRUE(area.contains(client.marginsAdded(frame))) << c.name;
    }
}

}  // namespace
}  // namespace velmarin::app
