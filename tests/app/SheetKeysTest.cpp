/*
 * Sends key presses to the program's sheets and checks that they stay in the sheet and don't reach
 * the window behind it. A test opens a sheet in a small host window made from QML text or in one
 * of the program's own windows, and gets back pointers to the window, the sheet and a control
 * behind it. The loads own those windows, so the pointers hold until the list of loads is cleared.
 * Keys are sent to the window and not to a control, so focus decides where they land, and results
 * are read once the queued work has run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "FakePublishSite.h"
#include "ModelTestFixture.h"
#include "SettingsFakes.h"
#include "VisualTree.h"
#include "WindowBeside.h"
#include "analysis/AnalyzerConfig.h"
#include "model/ModelRequests.h"
#include "rules/ModelRules.h"
#include "sharing/Exchange.h"

namespace velmarin::app {
namespace {

using testing::FakeNetworkHost;
using testing::FakeSite;
using testing::findItem;
using testing::loadWindowBeside;
using testing::ModelFixture;
using testing::QmlLoad;

// A window with controls of its own behind the sheet, which a key reaching
// them would change: a picker at its fourth choice.
const char* const hostSource = R"(
import QtQuick
import QtQuick.Controls
import "../components"
ApplicationWindow {
    id: window
    required property QtObject appModel
    required property string podcastId
    required property url folder
    width: 1000; height: 760; visible: true
    ComboBox { objectName: "behind"; model: ["1", "2", "3", "4", "5", "6"]; currentIndex: 3 }
    %1
    function openSheet() { %2 }
}
)";

// What a row opened: its window, the sheet, and a control behind it with the
// value it must keep.
struct Opened {
    // None of these pointers owns anything. A null window means the QML failed to load, with the
    // failure already recorded; the sheet and the control behind then stay null as well.
    QQuickWindow* window = nullptr;
    QObject* sheet = nullptr;
    QQuickItem* behind = nullptr;
    const char* behindProperty = "currentIndex";
    QVariant behindValue;
    // Extra checks once the keys were pressed, such as a stored setting.
    std::function<void()> unchanged;
};

class SheetKeysTest : public ModelFixture {
protected:
    SheetKeysTest() {
        defaults_->set(Exchange::siteKey, site_.server.url("/fans/"));
        podcast_ = addPodcast("Daily");
        auto config = AnalyzerConfig::standard(podcast_.title);
        // Gives the aliases sheet a rule to show: its row in the table of sheets opens the
        // dimension "guests", where this one is stored.
        config.setAliasRules({{"Jon", {"Jonny"}}}, "guests");
        config.save(analyzerFile(podcast_));
    }
    void settle() {
        // The queue goes first, as its tasks may post Qt events, which the second step then
        // delivers.
        queue_->runAll();
        QCoreApplication::processEvents();
    }
    // Loads the host window with `element` (a sheet with the id `sheet`) beside
    // the sheets, gives the control behind the keys, and runs `open`.
    Opened host(const QString& element, const QString& open) {
        // The load of a small component is there to carry the host: the window is made through it
        // next, and its warnings are read from it.
        loads_.push_back(std::make_unique<QmlLoad>(QStringLiteral("components/Caption.qml")));
        auto& load = *loads_.back();
        // Both arguments go in with one arg() call, which fills %1 and %2 in a single pass, so a %
        // in the sheet's own text isn't taken for a place to fill.
        const auto source = QString::fromLatin1(hostSource).arg(element, open).toUtf8();
        // The given path lies in sheets/, which is what makes the text's import of "../components"
        // lead to the components folder.
        auto* root = loadWindowBeside(
            load, source, QStringLiteral("sheets/SheetKeysHost.qml"),
            {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())},
             {QStringLiteral("podcastId"), QString::fromStdString(podcast_.id.text())},
             {QStringLiteral("folder"), QUrl::fromLocalFile(QString::fromStdString(temp_.path().string()))}});
        Opened opened;
        opened.window = qobject_cast<QQuickWindow*>(root);
        if (opened.window == nullptr) {
            ADD_FAILURE() << load.warnings().toStdString();
            return opened;
        }
        opened.sheet = opened.window->findChild<QObject*>(QStringLiteral("sheet"));
        opened.behind = opened.window->findChild<QQuickItem*>(QStringLiteral("behind"));
        // The same 3 as currentIndex in the host's text; the two have to change together.
        opened.behindValue = 3;
        // Done before the sheet opens, so that it has to take the keys from a control that holds
        // them.
        giveKeysBehind(opened);
        QMetaObject::invokeMethod(root, "openSheet");
        return opened;
    }
    // A window of the program itself over this model, shown.
    Opened window(const QString& path) {
        QVariantMap properties{{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}};
        if (path.contains(QStringLiteral("Settings")))
            properties.insert(QStringLiteral("networkHost"), QVariant::fromValue<QObject*>(&networkHost_));
        loads_.push_back(std::make_unique<QmlLoad>(path, properties));
        auto& load = *loads_.back();
        Opened opened;
        opened.window = qobject_cast<QQuickWindow*>(load.root());
        if (opened.window == nullptr) {
            ADD_FAILURE() << load.warnings().toStdString();
            return opened;
        }
        opened.window->show();
        settle();
        return opened;
    }
    static void giveKeysBehind(const Opened& opened) {
        opened.window->show();
        opened.window->requestActivate();
        if (opened.behind != nullptr) opened.behind->forceActiveFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
    }
    // The sheet is handled as a plain object; its controls hang below its contentItem, which is
    // where searches and focus checks start.
    static QQuickItem* contentOf(const QObject* sheet) { return sheet->property("contentItem").value<QQuickItem*>(); }
    // The control with the keys sits in the sheet.
    static bool keysInside(const Opened& opened) {
        const auto* content = contentOf(opened.sheet);
        auto* focused = opened.window->activeFocusItem();
        // Focus on the content item itself doesn't count: the sheet would have the keys with no
        // control to use them.
        if (focused == nullptr || focused == content) return false;
        // Goes up the visual parents, so a control nested at any depth counts; one in the window
        // behind reaches the top without meeting the content.
        for (auto* item = focused; item != nullptr; item = item->parentItem()) {
            if (item == content) return true;
        }
        return false;
    }
    static QString focusName(const Opened& opened) {
        auto* focused = opened.window->activeFocusItem();
        if (focused == nullptr) return QStringLiteral("nothing");
        return QString::fromLatin1(focused->metaObject()->className()) + " " + focused->objectName();
    }
    static bool shown(const QObject* sheet) { return sheet->property("visible").toBool(); }

    FakeSite site_;
    FakeNetworkHost networkHost_;
    LibraryEntry podcast_;
    // Declared last so that it's destroyed first: the windows go before the network host declared
    // above and before the base class with the model, both of which they were given to use.
    std::vector<std::unique_ptr<QmlLoad>> loads_;
};

// Each sheet takes the keys as it opens; Tab goes round its own controls, the
// arrows and Tab leave the window behind it as it was, and Escape closes it.
TEST_F(SheetKeysTest, EverySheetHoldsTheKeysUntilEscapeClosesIt) {
    struct Row {
        const char* name;
        // A function rather than a ready window, so that each sheet opens when its turn comes and
        // one window exists at a time.
        std::function<Opened()> open;
    };
    const auto hosted = [this](const char* element, const char* open) {
        return [this, element, open] { return host(QString::fromLatin1(element), QString::fromLatin1(open)); };
    };
    // The AI solution sheet in a window of the program, opened by its button
    // as a person does: the button has the keys as it is clicked.
    const auto solutionSheetIn = [this](const char* path, int setupPage, const char* behind, const char* property) {
        return [=, this] {
            auto opened = window(QString::fromLatin1(path));
            if (opened.window == nullptr) return opened;
            // A page of -1 stands for a window without set-up pages, so there's no jump here and
            // no page check later.
            if (setupPage >= 0) model().setup().jump(setupPage);
            settle();
            auto& load = *loads_.back();
            opened.sheet = load.find(QStringLiteral("solutionSheet"));
            opened.behind = qobject_cast<QQuickItem*>(load.find(QString::fromLatin1(behind)));
            opened.behindProperty = property;
            // Read before any key is pressed, since the value here is whatever the window starts
            // with, not the host's fixed 3.
            if (opened.behind != nullptr) opened.behindValue = opened.behind->property(property);
            opened.unchanged = [this, setupPage] {
                // Looks at the stored setting as well as at the control: a key that got through to
                // the picker and was saved would show up here.
                EXPECT_FALSE(defaults_->value(ModelRules::cloudAnalysesAtOnceKey).has_value());
                if (setupPage >= 0) {
                    EXPECT_EQ(model().setup().page(), setupPage);
                }
            };
            auto* opener = qobject_cast<QQuickItem*>(load.find(QStringLiteral("addSolutionButton")));
            if (opener == nullptr) {
                ADD_FAILURE() << "no Add AI Solution button";
                return opened;
            }
            opened.window->requestActivate();
            // The button is focused first, since emitting clicked by itself moves no focus; the
            // sheet then has to take the keys from it.
            opener->forceActiveFocus(Qt::MouseFocusReason);
            QMetaObject::invokeMethod(opener, "clicked");
            return opened;
        };
    };
    // Opens once the model holds a queue of one episode.
    const auto manualSheet = [this] {
        auto opened = host(
            QStringLiteral(
                R"(ManualAnalysisSheet { id: sheet; objectName: "sheet"; sheet: window.appModel.solutions.manualSheet })"),
            QString());
        // The host was given no statement to run: filling the model's queue is what brings the
        // sheet up, so it comes after the window is there. The episode is added first because the
        // queue refers to it.
        addEpisodes(podcast_, {{"A", 1}});
        model().library().manualQueue.set(
            ManualAnalysisQueue{Uuid::random(), podcast_.id, {*store(podcast_)->episodeRef("A")}});
        return opened;
    };
    // A hosted row gives its sheet the id "sheet" for the opening statement and the object name
    // "sheet" for the lookup in host(). Sheets opened by setting shown or request reset that
    // property in onDismissed, so that a dismissed sheet is hidden again.
    const Row rows[] = {
        {"AISolutionFromSettings",
         solutionSheetIn("windows/SettingsWindow.qml", -1, "analysesAtOncePicker", "currentIndex")},
        {"AISolutionFromSetup", solutionSheetIn("windows/SetupWindow.qml", 2, "aiProviderPage", "selected")},
        {"AISolutionHosted",
         hosted(R"(AddAISolutionSheet { id: sheet; objectName: "sheet"; sheet: window.appModel.solutions.sheet })",
                "sheet.begin('')")},
        {"Aliases", hosted(R"(AliasesSheet {
                id: sheet; objectName: "sheet"; appModel: window.appModel; podcastId: window.podcastId
                dimensionKey: "guests"; title: "Guests"; onDismissed: shown = false })",
                           "sheet.shown = true")},
        {"ManualAnalysis", manualSheet},
        {"DimensionEditor",
         hosted(R"(DimensionEditorSheet { id: sheet; objectName: "sheet"; onDismissed: request = ({}) })",
                "sheet.request = { id: 'one', isNew: true, dimension: { key: 'topics', label: 'Topics', kind: 'term' "
                "}, takenKeys: [], participantLabels: [] }")},
        {"Rename",
         hosted(
             R"(RenameSheet { id: sheet; objectName: "sheet"; values: ["Jon"]; suggested: "Jon"; onDismissed: shown = false })",
             "sheet.shown = true")},
        {"ImportPanel",
         hosted(R"(PackagePanel { id: sheet; objectName: "sheet"; title: "Import"; acceptLabel: "Import" })",
                "sheet.present(window.folder, '')")},
        {"ExportPanel", hosted(R"(ExportPackagePanel { id: sheet; objectName: "sheet" })",
                               "sheet.present(window.folder, 'Daily.velmarin.zip')")},
        {"ParentFolderPanel",
         hosted(R"(ParentFolderPanel { id: sheet; objectName: "sheet" })", "sheet.present(window.folder, '')")},
        {"PairRemote",
         hosted(
             R"(PairRemoteSheet { id: sheet; objectName: "sheet"; appModel: window.appModel; instanceName: "Studio" })",
             "sheet.open()")},
        {"Share",
         hosted(
             R"(ShareSheet { id: sheet; objectName: "sheet"; appModel: window.appModel; podcastId: window.podcastId; onDismissed: shown = false })",
             "sheet.shown = true")},
        {"Publish",
         hosted(
             R"(PublishSheet { id: sheet; objectName: "sheet"; appModel: window.appModel; podcastId: window.podcastId; onDismissed: shown = false })",
             "sheet.shown = true")},
        {"AddPodcast",
         hosted(
             R"(AddPodcastSheet { id: sheet; objectName: "sheet"; appModel: window.appModel; onDismissed: shown = false })",
             "sheet.shown = true")},
        {"ImportPackage", hosted(R"(ImportPackageSheet {
                id: sheet; objectName: "sheet"; appModel: window.appModel; packageUrl: window.folder
                onDismissed: shown = false })",
                                 "sheet.shown = true")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto opened = row.open();
        ASSERT_NE(opened.window, nullptr);
        ASSERT_NE(opened.sheet, nullptr);
        ASSERT_NE(opened.behind, nullptr);
        settle();
        ASSERT_TRUE(shown(opened.sheet));
        EXPECT_TRUE(keysInside(opened)) << "the keys are on " << focusName(opened).toStdString();

        // Every Tab moves on, none out of the sheet and none stuck in a text area.
        for (int press = 0; press < 12; ++press) {
            auto* before = opened.window->activeFocusItem();
            // Every fourth press goes back: presses 3, 7 and 11 are Shift+Tab and the other nine
            // are Tab, so both directions are tried from several places.
            QTest::keyClick(opened.window, press % 4 == 3 ? Qt::Key_Backtab : Qt::Key_Tab);
            QCoreApplication::processEvents();
            EXPECT_TRUE(keysInside(opened)) << "Tab " << press << " went to " << focusName(opened).toStdString();
            // A sheet may have a single stop; its next item in the chain is then itself and Tab
            // has nowhere to go, so the check for movement is skipped.
            const bool alone = before != nullptr && before->nextItemInFocusChain(true) == before;
            if (!alone) {
                EXPECT_NE(opened.window->activeFocusItem(), before)
                    << "Tab " << press << " stayed on " << focusName(opened).toStdString();
            }
        }
        // Two down and one up don't cancel out: had the keys reached the host's picker, its index
        // would go 3, 4, 5, 4 and differ from the 3 it must keep.
        QTest::keyClick(opened.window, Qt::Key_Down);
        QTest::keyClick(opened.window, Qt::Key_Down);
        QTest::keyClick(opened.window, Qt::Key_Up);
        settle();
        EXPECT_EQ(opened.behind->property(opened.behindProperty), opened.behindValue);
        if (opened.unchanged) opened.unchanged();

        // Escape from wherever the keys are now; a field the keys landed in holds nothing typed.
        QTest::keyClick(opened.window, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(shown(opened.sheet)) << "Escape left the sheet open";
        EXPECT_EQ(opened.behind->property(opened.behindProperty), opened.behindValue);
        if (opened.unchanged) opened.unchanged();
        EXPECT_TRUE(loads_.back()->warnings().isEmpty()) << loads_.back()->warnings().toStdString();
        // Destroys the window, and with it everything that opened points to, so nothing of this
        // row may be used below and the warnings had to be read first.
        loads_.clear();
        settle();
    }
}

// The providers are one stop of the Tab chain, the chosen one has the keys as
// the sheet opens and the arrows move the choice; Return goes on from there.
TEST_F(SheetKeysTest, TheProviderChoiceMovesByTheArrows) {
    auto opened = host(
        QStringLiteral(
            R"(AddAISolutionSheet { id: sheet; objectName: "sheet"; sheet: window.appModel.solutions.sheet })"),
        QStringLiteral("sheet.begin('')"));
    ASSERT_NE(opened.sheet, nullptr);
    settle();
    // The sheet's own property "sheet" holds the model behind it, so the choice is read from there
    // and compared with the radio button that has the focus.
    auto* sheetModel = opened.sheet->property("sheet").value<QObject*>();
    ASSERT_NE(sheetModel, nullptr);
    const auto provider = [&] { return sheetModel->property("provider").toString(); };
    const auto radio = [&](const QString& value) {
        return findItem(contentOf(opened.sheet), QStringLiteral("provider_") + value);
    };
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(opened.window, key);
        settle();
    };
    // The test takes whichever provider the sheet starts with and reckons from there.
    const QString first = provider();
    ASSERT_NE(radio(first), nullptr);
    EXPECT_EQ(opened.window->activeFocusItem(), radio(first));

    const QStringList order{"openAI", "anthropic", "ollama"};
    const auto at = order.indexOf(first);
    ASSERT_GE(at, 0);
    // Wraps at the end: from "ollama", at 2, the next is (2 + 1) % 3 = 0, "openAI". The list has
    // to match the order on the sheet.
    const QString next = order[(at + 1) % 3];
    press(Qt::Key_Down);
    EXPECT_EQ(provider(), next);
    EXPECT_EQ(opened.window->activeFocusItem(), radio(next));
    EXPECT_TRUE(radio(next)->property("checked").toBool());
    press(Qt::Key_Up);
    EXPECT_EQ(provider(), first);
    // Right does what Down did, from the first provider again.
    press(Qt::Key_Right);
    EXPECT_EQ(provider(), next);

    // Tab leaves the group for the buttons; Shift+Tab comes back to the choice.
    press(Qt::Key_Tab);
    EXPECT_EQ(opened.window->activeFocusItem(), opened.window->findChild<QQuickItem*>(QStringLiteral("cancelButton")));
    press(Qt::Key_Backtab);
    EXPECT_EQ(opened.window->activeFocusItem(), radio(next));

    // Return continues with the chosen provider, and the set-up page takes the keys.
    press(Qt::Key_Return);
    EXPECT_EQ(sheetModel->property("stage").toString(), QStringLiteral("setup"));
    EXPECT_EQ(provider(), next);
    EXPECT_TRUE(keysInside(opened)) << "the keys are on " << focusName(opened).toStdString();
    EXPECT_TRUE(loads_.back()->warnings().isEmpty()) << loads_.back()->warnings().toStdString();
}

// Escape leaves a sheet open over what was typed and not kept yet (a note
// that goes only with a share, a key not checked yet); its Close or Cancel
// still closes it.
TEST_F(SheetKeysTest, EscapeKeepsASheetOverWhatWasTypedInIt) {
    struct Row {
        const char* name;
        const char* element;
        const char* open;
        // Keys that bring the field forward, before it is typed in.
        std::vector<Qt::Key> keys;
        const char* field;
        const char* closer;
    };
    const Row rows[] = {
        {"ShareNote",
         R"(ShareSheet { id: sheet; objectName: "sheet"; appModel: window.appModel; podcastId: window.podcastId; onDismissed: shown = false })",
         "sheet.shown = true",
         {},
         "noteField",
         "closeButton"},
        // OpenAI's set-up page, after Continue.
        {"SolutionKey",
         R"(AddAISolutionSheet { id: sheet; objectName: "sheet"; sheet: window.appModel.solutions.sheet })",
         "sheet.begin(''); sheet.sheet.provider = 'openAI'",
         {Qt::Key_Return},
         "keyField",
         "cancelButton"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto opened = host(QString::fromLatin1(row.element), QString::fromLatin1(row.open));
        ASSERT_NE(opened.sheet, nullptr);
        settle();
        // Empty for the share note, whose field is there at once. For the key, Return leaves the
        // choice of provider, set to openAI by the row, for the page with the field.
        for (const auto key : row.keys) {
            QTest::keyClick(opened.window, key);
            settle();
        }
        auto* field = findItem(contentOf(opened.sheet), QString::fromLatin1(row.field));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        // Focus is given straight to the field, so the test doesn't depend on the number of Tabs
        // to it.
        field->forceActiveFocus(Qt::TabFocusReason);
        testing::typeText(opened.window, QStringLiteral("typed"));
        QTest::keyClick(opened.window, Qt::Key_Escape);
        settle();
        EXPECT_TRUE(shown(opened.sheet)) << "Escape dropped what was typed";
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("typed"));

        // Emits the button's signal without a mouse. Unlike Escape, the button is a clear decision
        // to leave, so the sheet closes though the text is still in the field.
        QMetaObject::invokeMethod(findItem(contentOf(opened.sheet), QString::fromLatin1(row.closer)), "clicked");
        settle();
        EXPECT_FALSE(shown(opened.sheet));
        EXPECT_TRUE(loads_.back()->warnings().isEmpty()) << loads_.back()->warnings().toStdString();
        loads_.clear();
        settle();
    }
}

}  // namespace
}  // namespace velmarin::app
