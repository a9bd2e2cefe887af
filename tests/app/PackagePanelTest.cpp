// The file panels of our own: the export panel makes folders and asks before
// it replaces an archive; every chooser of the podcasts' parent folder shows
// a title and its message and can make a folder.

#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "WindowBeside.h"
#include "model/mainwindow/MainWindowModel.h"
#include "platform/PanelFolders.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::loadWindowBeside;
using testing::ModelFixture;
using testing::QmlLoad;

const QByteArray exportPanelWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    required property QtObject mainWindow
    property var chosen: []
    width: 800; height: 700; visible: true
    ExportPackagePanel {
        objectName: "exportPanel"
        mainWindow: window.mainWindow
        onChosen: location => window.chosen = window.chosen.concat([location.toString()])
    }
}
)";

class PackagePanelTest : public ModelFixture {
protected:
    QUrl url(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }
    fs::path folder_ = temp_.path() / "Documents";
};

TEST_F(PackagePanelTest, TheExportPanelMakesFoldersAndAsksBeforeReplacing) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "Old.velmarin.zip") << "an earlier package";
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    QObject* window = loadWindowBeside(load, exportPanelWindow, QStringLiteral("sheets/ExportPanelWindow.qml"),
                                       {{QStringLiteral("mainWindow"), QVariant::fromValue<QObject*>(&mainWindow)}});
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    const auto find = [&](const char* name) { return window->findChild<QObject*>(QString::fromLatin1(name)); };
    QObject* panel = find("exportPanel");
    ASSERT_NE(panel, nullptr);
    const auto chosen = [&] { return window->property("chosen").toStringList(); };
    const auto present = [&](const QString& name) {
        QMetaObject::invokeMethod(panel, "present", Q_ARG(QVariant, url(folder_)), Q_ARG(QVariant, name));
        QCoreApplication::processEvents();
    };
    const auto accept = [&] {
        QMetaObject::invokeMethod(panel, "accept");
        QCoreApplication::processEvents();
    };

    // A typed name with a folder that isn't there yet: the folder is made.
    present(QStringLiteral("Sub/Daily.velmarin.zip"));
    accept();
    EXPECT_TRUE(fs::is_directory(folder_ / "Sub"));
    EXPECT_EQ(chosen(), QStringList{url(folder_ / "Sub" / "Daily.velmarin.zip").toString()});
    EXPECT_FALSE(panel->property("visible").toBool());

    // An archive that is there: asked first; Cancel keeps it and the panel.
    present(QStringLiteral("Old.velmarin.zip"));
    accept();
    QObject* question = find("replaceQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->property("visible").toBool());
    EXPECT_EQ(find("replaceQuestionText")->property("text").toString(),
              QStringLiteral("“Old.velmarin.zip” already exists. Replace it?"));
    EXPECT_EQ(chosen().size(), 1);
    QMetaObject::invokeMethod(find("replaceCancel"), "clicked");
    QCoreApplication::processEvents();
    EXPECT_FALSE(question->property("visible").toBool());
    EXPECT_TRUE(panel->property("visible").toBool());
    EXPECT_EQ(chosen().size(), 1);
    // Replace goes on with the export.
    accept();
    QMetaObject::invokeMethod(find("replaceConfirm"), "clicked");
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen().size(), 2);
    EXPECT_EQ(chosen().value(1), url(folder_ / "Old.velmarin.zip").toString());
    EXPECT_FALSE(panel->property("visible").toBool());

    // New Folder makes the folder and opens it; a name that is there is refused in words.
    present(QStringLiteral("Daily.velmarin.zip"));
    QObject* newFolder = find("panelNewFolder");
    ASSERT_NE(newFolder, nullptr);
    EXPECT_TRUE(newFolder->property("visible").toBool());
    QMetaObject::invokeMethod(newFolder, "clicked");
    find("panelNewFolderName")->setProperty("text", QStringLiteral("Sub"));
    QMetaObject::invokeMethod(find("panelMakeFolder"), "clicked");
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->property("problem").toString(), QStringLiteral("“Sub” is already there. Type another name."));
    find("panelNewFolderName")->setProperty("text", QStringLiteral("Packages"));
    QMetaObject::invokeMethod(find("panelMakeFolder"), "clicked");
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::is_directory(folder_ / "Packages"));
    EXPECT_EQ(panel->property("folder").toUrl(), url(folder_ / "Packages"));
    EXPECT_EQ(panel->property("problem").toString(), QString());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The export panel from the keyboard: Escape in the New Folder row ends the
// row only, Return there makes the folder, Return in the panel exports, and
// the replace question takes Return on the button with the focus.
TEST_F(PackagePanelTest, TheExportPanelAnswersReturnAndEscapeWhereTheyAreTyped) {
    fs::create_directories(folder_);
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        loadWindowBeside(load, exportPanelWindow, QStringLiteral("sheets/ExportPanelWindow.qml"),
                         {{QStringLiteral("mainWindow"), QVariant::fromValue<QObject*>(&mainWindow)}}));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    window->requestActivate();
    const auto find = [&](const char* name) { return window->findChild<QObject*>(QString::fromLatin1(name)); };
    QObject* panel = find("exportPanel");
    ASSERT_NE(panel, nullptr);
    const auto chosen = [&] { return window->property("chosen").toStringList(); };
    const auto shown = [&](const char* name) {
        auto* item = qobject_cast<QQuickItem*>(find(name));
        return item != nullptr && item->isVisible();
    };
    QMetaObject::invokeMethod(panel, "present", Q_ARG(QVariant, url(folder_)), Q_ARG(QVariant, "Daily.velmarin.zip"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown("panelName"));

    const auto newFolder = [&] {
        QMetaObject::invokeMethod(find("panelNewFolder"), "clicked");
        QCoreApplication::processEvents();
        ASSERT_TRUE(shown("panelNewFolderName"));
    };
    newFolder();
    testing::typeText(window, QStringLiteral("Kept"));
    QTest::keyClick(window, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown("panelNewFolderName")) << "Escape left the row";
    EXPECT_TRUE(panel->property("visible").toBool()) << "Escape closed the whole panel";
    EXPECT_FALSE(fs::exists(folder_ / "Kept"));

    newFolder();
    testing::typeText(window, QStringLiteral("Packages"));
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::is_directory(folder_ / "Packages"));
    EXPECT_EQ(panel->property("folder").toUrl(), url(folder_ / "Packages"));
    EXPECT_TRUE(chosen().isEmpty()) << "Return in the row exported";

    // Elsewhere in the panel Return exports, into the folder shown.
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen(), QStringList{url(folder_ / "Packages" / "Daily.velmarin.zip").toString()});
    EXPECT_FALSE(panel->property("visible").toBool());

    // The question before an archive is replaced answers Return too: on Cancel,
    // which it opens on, the archive stays; after Tab, on Replace, it goes.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(window, key);
        QCoreApplication::processEvents();
    };
    std::ofstream(folder_ / "Old.velmarin.zip") << "an earlier package";
    QMetaObject::invokeMethod(panel, "present", Q_ARG(QVariant, url(folder_)), Q_ARG(QVariant, "Old.velmarin.zip"));
    QCoreApplication::processEvents();
    QObject* question = find("replaceQuestion");
    ASSERT_NE(question, nullptr);
    press(Qt::Key_Return);
    ASSERT_TRUE(question->property("visible").toBool());
    EXPECT_EQ(window->activeFocusItem(), find("replaceCancel"));
    press(Qt::Key_Return);
    EXPECT_FALSE(question->property("visible").toBool()) << "Return did nothing in the question";
    EXPECT_TRUE(panel->property("visible").toBool());
    EXPECT_EQ(chosen().size(), 1);

    press(Qt::Key_Return);
    ASSERT_TRUE(question->property("visible").toBool());
    press(Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), find("replaceConfirm"));
    press(Qt::Key_Return);
    EXPECT_FALSE(question->property("visible").toBool());
    EXPECT_EQ(chosen().value(1), url(folder_ / "Old.velmarin.zip").toString());
    EXPECT_FALSE(panel->property("visible").toBool());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Up goes to the folder above the one shown, read from its address: the
// listing names its parent only once it has read the folder, so an Up pressed
// right after entering a folder went above the folder it was entered from.
TEST(PanelFoldersTest, TheEnclosingFolderComesFromTheFoldersAddress) {
    const struct {
        const char* name;
        QUrl folder;
        QUrl enclosing;
    } cases[] = {
        {"a folder", QUrl::fromLocalFile("/home/anna/Podcasts"), QUrl::fromLocalFile("/home/anna")},
        {"with a final slash", QUrl::fromLocalFile("/home/anna/Podcasts/"), QUrl::fromLocalFile("/home/anna")},
        {"with a dot-dot", QUrl::fromLocalFile("/home/anna/x/../Podcasts"), QUrl::fromLocalFile("/home/anna")},
        {"one below the top", QUrl::fromLocalFile("/home"), QUrl::fromLocalFile("/")},
        {"the top", QUrl::fromLocalFile("/"), QUrl()},
        {"no folder yet", QUrl(), QUrl()},
        {"a web address", QUrl("https://example.com/a/b"), QUrl()},
    };
    PanelFolders folders;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folders.enclosingFolder(c.folder), c.enclosing);
    }
}

// The listing of the import panel and of the podcasts' folder chooser from
// the keyboard and the mouse: the arrows, Home and End move the selection
// (from a click too), Return enters a folder and takes a package, and Return
// with nothing selected does nothing.
TEST_F(PackagePanelTest, TheListingsTakeTheArrowsAndReturnOpensWhatIsSelected) {
    fs::create_directories(folder_ / "Archive folder");
    fs::create_directories(folder_ / "Show.velmarin");
    std::ofstream(folder_ / "Show.velmarin" / "manifest.json") << "{}";
    std::ofstream(folder_ / "Show.velmarin.zip") << "an archive";
    std::ofstream(folder_ / "notes.txt") << "not listed";
    struct Case {
        const char* panel;
        QStringList entries;  // as listed
    } const cases[] = {
        {"PackagePanel { acceptLabel: \"Import\"", {"Archive folder", "Show.velmarin", "Show.velmarin.zip"}},
        {"ParentFolderPanel {", {"Archive folder", "Show.velmarin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        QmlLoad load(QStringLiteral("components/Caption.qml"));
        const QByteArray source = QByteArray(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    property var chosen: []
    width: 1280; height: 800; visible: true
    )") + c.panel + R"(
        objectName: "panel"
        onChosen: location => window.chosen = window.chosen.concat([location.toString()])
    }
}
)";
        auto* window = qobject_cast<QQuickWindow*>(
            loadWindowBeside(load, source, QStringLiteral("sheets/ListingWindow.qml")));
        ASSERT_NE(window, nullptr) << load.warnings().toStdString();
        window->requestActivate();
        const auto find = [&](const char* name) { return window->findChild<QQuickItem*>(QString::fromLatin1(name)); };
        QObject* panel = window->findChild<QObject*>(QStringLiteral("panel"));
        auto* list = find("panelList");
        ASSERT_TRUE(panel && list);
        const auto chosen = [&] { return window->property("chosen").toStringList(); };
        QObject* listing = window->findChild<QObject*>(QStringLiteral("panelListing"));
        ASSERT_NE(listing, nullptr);
        const auto nameAt = [&](int row) {
            QVariant name;
            QMetaObject::invokeMethod(listing, "get", Q_RETURN_ARG(QVariant, name), Q_ARG(int, row),
                                      Q_ARG(QString, QStringLiteral("fileName")));
            return name.toString();
        };
        const auto selected = [&] {
            const int row = panel->property("chosenRow").toInt();
            return row < 0 ? std::string() : nameAt(row).toStdString();
        };
        // The keys are in the listing: on it, or on its current entry.
        const auto inListing = [&] {
            for (QQuickItem* item = window->activeFocusItem(); item != nullptr; item = item->parentItem())
                if (item == list) return true;
            return false;
        };
        const auto press = [&](Qt::Key key) {
            QTest::keyClick(window, key);
            QCoreApplication::processEvents();
        };
        // The listing is read on a thread of Qt's own, and sorted as it comes.
        const auto listed = [&] {
            QStringList names;
            for (int row = 0; row < list->property("count").toInt(); ++row) names << nameAt(row);
            return names;
        };
        const auto waitListed = [&](const QStringList& names) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == names; }, 60'000))
                << listed().join(", ").toStdString() << " listed";
        };
        QMetaObject::invokeMethod(panel, "present", Q_ARG(QVariant, url(folder_)), Q_ARG(QVariant, QString()));
        waitListed(c.entries);
        ASSERT_TRUE(inListing()) << "the listing takes the keys as the panel opens";

        press(Qt::Key_Return);
        EXPECT_TRUE(panel->property("visible").toBool()) << "Return with nothing selected closed the panel";
        EXPECT_TRUE(chosen().isEmpty());

        press(Qt::Key_Down);
        EXPECT_EQ(selected(), c.entries[0].toStdString());
        press(Qt::Key_Down);
        EXPECT_EQ(selected(), c.entries[1].toStdString());
        press(Qt::Key_Up);
        EXPECT_EQ(selected(), c.entries[0].toStdString());
        press(Qt::Key_End);
        EXPECT_EQ(selected(), c.entries.last().toStdString());
        press(Qt::Key_Down);
        EXPECT_EQ(selected(), c.entries.last().toStdString()) << "past the last entry";
        press(Qt::Key_Home);
        EXPECT_EQ(selected(), c.entries[0].toStdString());

        // Return on a folder enters it; the keys stay in the listing.
        press(Qt::Key_Return);
        EXPECT_EQ(panel->property("folder").toUrl(), url(folder_ / "Archive folder"));
        EXPECT_EQ(panel->property("chosenRow").toInt(), -1);
        EXPECT_TRUE(chosen().isEmpty());
        EXPECT_TRUE(inListing());
        QTest::mouseClick(window, Qt::LeftButton, {}, testing::centreInWindow(find("panelUp")));
        waitListed(c.entries);

        // A click selects, and the arrows go on from the clicked row.
        auto* first = testing::findButton(list, c.entries[0]);
        ASSERT_NE(first, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, {}, testing::centreInWindow(first));
        EXPECT_EQ(selected(), c.entries[0].toStdString());
        press(Qt::Key_Down);
        EXPECT_EQ(selected(), c.entries[1].toStdString());
        press(Qt::Key_Return);
        if (c.entries.size() == 3) {
            // The import panel takes a package folder as Import would.
            EXPECT_EQ(chosen(), QStringList{url(folder_ / "Show.velmarin").toString()});
            EXPECT_FALSE(panel->property("visible").toBool());
            QMetaObject::invokeMethod(panel, "present", Q_ARG(QVariant, url(folder_)), Q_ARG(QVariant, QString()));
            waitListed(c.entries);
            press(Qt::Key_End);
            press(Qt::Key_Return);
            EXPECT_EQ(chosen().value(1), url(folder_ / "Show.velmarin.zip").toString());
        } else {
            // Choosing where podcasts go, every folder is one to enter.
            EXPECT_EQ(panel->property("folder").toUrl(), url(folder_ / "Show.velmarin"));
            EXPECT_TRUE(chosen().isEmpty());
        }
        EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    }
}

// Each of the three places that choose where podcasts go uses the one panel:
// its title above, the message below it, folders only, and New Folder.
TEST_F(PackagePanelTest, EveryParentFolderChooserHasATitleAndItsMessage) {
    struct Case {
        const char* type;
        const char* beside;
    } const cases[] = {
        {"AddFeedForm", "views/adding/AddFeedFormWindow.qml"},
        {"ImportPackageView", "views/adding/ImportPackageWindow.qml"},
        {"StorageSection", "views/settings/StorageWindow.qml"},
    };
    for (const auto& c : cases) {
        QmlLoad load(QStringLiteral("components/Caption.qml"));
        const QByteArray source = QByteArray(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    required property QtObject appModel
    width: 900; height: 700; visible: true
    )") + c.type + R"( { appModel: window.appModel }
}
)";
        QObject* window = loadWindowBeside(load, source, QString::fromLatin1(c.beside),
                                           {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
        ASSERT_NE(window, nullptr) << c.type << load.warnings().toStdString();
        QObject* panel = window->findChild<QObject*>(QStringLiteral("folderPanel"));
        ASSERT_NE(panel, nullptr) << c.type;
        EXPECT_EQ(panel->property("title").toString(), QStringLiteral("Choose a Folder for Podcasts")) << c.type;
        EXPECT_EQ(panel->property("message").toString(), QStringLiteral("Each podcast gets its own subfolder here."))
            << c.type;
        EXPECT_EQ(panel->property("acceptLabel").toString(), QStringLiteral("Use This Folder")) << c.type;
        EXPECT_TRUE(panel->property("choosingFolder").toBool()) << c.type;
        EXPECT_TRUE(panel->property("makesFolders").toBool()) << c.type;
        EXPECT_TRUE(load.warnings().isEmpty()) << c.type << load.warnings().toStdString();
    }
}

// The feed preview's artwork is rounded (radius 8): its corners show the
// window's colour, its middle the placeholder's.
TEST_F(PackagePanelTest, TheFeedPreviewsArtworkHasRoundedCorners) {
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    QObject* root = loadWindowBeside(load, R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 400; height: 120; visible: true
    FeedPreviewRow { x: 20; y: 20; width: 360; title: "Harbour Lights"; episodes: "12 episodes" }
}
)",
                                     QStringLiteral("views/adding/PreviewWindow.qml"));
    auto* window = qobject_cast<QQuickWindow*>(root);
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* artwork = window->findChild<QQuickItem*>(QStringLiteral("previewArtwork"));
    ASSERT_NE(artwork, nullptr);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    const qreal scale = shot.width() / qreal(window->width());
    const QPointF origin = artwork->mapToScene(QPointF(0, 0));
    const auto at = [&](qreal x, qreal y) { return shot.pixelColor(((origin + QPointF(x, y)) * scale).toPoint()); };
    const QColor background = window->color();
    EXPECT_EQ(at(1, 1), background) << at(1, 1).name().toStdString();
    EXPECT_EQ(at(54, 54), background) << at(54, 54).name().toStdString();
    EXPECT_NE(at(28, 28), background) << "the placeholder fills the middle";
    EXPECT_NE(at(28, 1), background) << "the edges' middles are not cut";
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
