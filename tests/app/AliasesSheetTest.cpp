/*
 * Tests the sheet that edits alias rules, first through AliasesSheetModel alone and then through
 * the QML sheet in a real window. The fixture writes one rule and two analyses to disk; begin
 * reads the rules into drafts, edits change the drafts, and save writes the rules back and
 * rewrites the tags in the analyses. Loading and saving run in the background, so each step waits
 * for its flag or signal. Results are checked by opening the sheet again or by reading the files
 * themselves.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "AppTestKit.h"
#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "WindowBeside.h"
#include "analysis/Analysis.h"
#include "model/speakers/AliasesSheetModel.h"

namespace velmarin::app {
namespace {

using testing::loadWindowBeside;
using testing::ModelFixture;
using testing::QmlLoad;

// A podcast whose "guests" rules map Jon to John and whose analyses still
// carry the old spelling.
class AliasesSheetTest : public ModelFixture {
protected:
    // Episode "one" is tagged Jon, the rule's canonical name, and "two" is tagged Ann, which no
    // rule mentions. Renaming Jon must therefore change the first file and leave the second alone.
    void SetUp() override {
        podcast_ = addPodcast("Daily");
        auto config = AnalyzerConfig::standard(podcast_.title);
        config.setAliasRules({{"Jon", {"Jonny"}}}, "guests");
        config.save(analyzerFile(podcast_));
        for (const std::string key : {"one", "two"}) {
            Analysis analysis;
            analysis.episodeKey = key;
            analysis.values["guests"] = {key == "one" ? "Jon" : "Ann"};
            AnalysisFiles::save(analysis, AnalysisFiles::url(EpisodeKey::fileStem(key), podcast_.folder()));
        }
    }
    QString podcastId() const { return QString::fromStdString(podcast_.id.text()); }
    // Reads from disk at each call, so it shows what was saved and not what the model holds. The
    // analysis must exist, since the loaded result is dereferenced unchecked.
    std::vector<std::string> guestsOf(const std::string& key) const {
        return AnalysisFiles::load(EpisodeKey::fileStem(key), podcast_.folder())->valuesFor("guests");
    }
    // The stored rules arrive once the settings are read off the GUI thread.
    void begin(AliasesSheetModel& sheet) {
        // Used for reopening as well: a further begin on the same sheet drops its drafts and reads
        // the stored rules again.
        sheet.begin(&model(), podcastId(), QStringLiteral("guests"));
        waitFor([&] { return !sheet.loading(); });
    }
    void save(AliasesSheetModel& sheet) {
        // The spy has to exist before save is called, or a signal sent early would be missed. The
        // sheet must have finished loading, since it ignores a save before that.
        QSignalSpy finished(&sheet, &AliasesSheetModel::finished);
        sheet.save();
        EXPECT_TRUE(sheet.saving());
        waitFor([&] { return finished.count() > 0; });
        EXPECT_FALSE(sheet.saving());
    }

    LibraryEntry podcast_;
};

TEST_F(AliasesSheetTest, ARenamedRuleKeepsItsOldNameAndTheAnalysesFollow) {
    AliasesSheetModel sheet;
    // Watches the model's signals and indexes during the whole test and aborts at the first
    // inconsistency, such as a row added without notice.
    QAbstractItemModelTester tester(&sheet, QAbstractItemModelTester::FailureReportingMode::Fatal);
    begin(sheet);
    ASSERT_EQ(sheet.count(), 1);
    const auto at = sheet.index(0);
    EXPECT_EQ(sheet.data(at, AliasesSheetModel::AliasesRole).toStringList(), QStringList{QStringLiteral("Jonny")});

    sheet.setCanonical(0, QStringLiteral("John"));
    // The hint appears while editing, before anything is saved, and names the old spelling that is
    // going to be kept.
    EXPECT_EQ(sheet.data(at, AliasesSheetModel::HintRole).toString(),
              QStringLiteral("“Jon” will become an alias of the new name."));
    // A rule with a name but no alias leaves no trace.
    sheet.setCanonical(sheet.addRule(), QStringLiteral("Lonely"));
    // Two rules claiming one alias: the higher one keeps it.
    const int third = sheet.addRule();
    sheet.setCanonical(third, QStringLiteral("Ann"));
    // Differs from the first rule's "Jonny" by case alone, and still counts as the same alias when
    // two rules claim it.
    sheet.setNewAlias(third, QStringLiteral("JONNY"));
    sheet.addAlias(third);
    // Text left in the field is taken along by save, as the check for "Annie" below shows, so a
    // user who forgets to press Add loses nothing.
    sheet.setNewAlias(third, QStringLiteral("Annie"));  // typed, never added
    save(sheet);

    begin(sheet);
    // Three rules went in and two come back: "Lonely" had no alias. Ann now comes before John
    // although she was entered last, so the order after reopening is not the order of entry.
    ASSERT_EQ(sheet.count(), 2);
    EXPECT_EQ(sheet.drafts()[0].canonical, "Ann");
    EXPECT_EQ(sheet.drafts()[0].aliases, std::vector<std::string>{"Annie"});
    EXPECT_EQ(sheet.drafts()[1].canonical, "John");
    // The old name joins the aliases, which is why analyses that still say Jon go on being mapped
    // to John.
    EXPECT_EQ(sheet.drafts()[1].aliases, (std::vector<std::string>{"Jon", "Jonny"}));
    EXPECT_EQ(guestsOf("one"), std::vector<std::string>{"John"});
    EXPECT_EQ(guestsOf("two"), std::vector<std::string>{"Ann"});

    // Deleting every rule forgets them; the tags stay as they were rewritten.
    sheet.deleteRule(1);
    // The higher index goes first, because deleting row 0 would move the other rule up and leave
    // index 1 pointing past the end.
    sheet.deleteRule(0);
    save(sheet);
    begin(sheet);
    EXPECT_EQ(sheet.count(), 0);
    // The alias rules are no record of past spellings: with them gone, the rewritten tag does not
    // turn back into Jon.
    EXPECT_EQ(guestsOf("one"), std::vector<std::string>{"John"});
}

TEST_F(AliasesSheetTest, EditsWithoutSaveAreDroppedAtTheNextOpening) {
    AliasesSheetModel sheet;
    begin(sheet);
    // Removal compares exactly, unlike the clash between rules, which ignores case. "jonny"
    // matches nothing and is no error.
    sheet.removeAlias(0, QStringLiteral("jonny"));
    EXPECT_EQ(sheet.drafts()[0].aliases, std::vector<std::string>{"Jonny"}) << "only the exact text goes";
    sheet.removeAlias(0, QStringLiteral("Jonny"));
    sheet.addRule();
    begin(sheet);
    ASSERT_EQ(sheet.count(), 1);
    EXPECT_EQ(sheet.drafts()[0].aliases, std::vector<std::string>{"Jonny"});
    // Dropping the edits has to leave the files alone too, so the analysis still carries the old
    // spelling.
    EXPECT_EQ(guestsOf("one"), std::vector<std::string>{"Jon"});
}

// Opened while the settings are read, the sheet waits for the stored rules:
// a save before they are here would replace them unseen.
TEST_F(AliasesSheetTest, TheSheetWaitsForTheStoredRulesBeforeItCanSave) {
    // The gate goes in before the model is built anew, so that the new model's background work
    // passes through it. The new model starts with an empty list and needs the library's entries
    // again.
    gatedWork_ = std::make_unique<testing::GatedWork>();
    model_ = std::make_unique<AppModel>(services());
    model().library().entries.set(library_->entries());
    AliasesSheetModel sheet;
    QAbstractItemModelTester tester(&sheet, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy finished(&sheet, &AliasesSheetModel::finished);

    // Closed before begin, so the read is certain to be held back while the next checks run.
    gatedWork_->close();
    sheet.begin(&model(), podcastId(), QStringLiteral("guests"));
    EXPECT_TRUE(sheet.loading());
    EXPECT_EQ(sheet.count(), 0);
    // Nothing starts and nothing is sent: the drafts are still empty, and writing them would wipe
    // out the stored rule for Jon.
    sheet.save();
    EXPECT_FALSE(sheet.saving());
    EXPECT_EQ(finished.count(), 0);

    gatedWork_->open();
    waitFor([&] { return !sheet.loading(); });
    ASSERT_EQ(sheet.count(), 1);
    EXPECT_EQ(sheet.drafts()[0].canonical, "Jon");
    EXPECT_EQ(sheet.drafts()[0].aliases, std::vector<std::string>{"Jonny"});
    sheet.setCanonical(0, QStringLiteral("John"));
    save(sheet);
    // Loaded straight from the settings file, so the check does not depend on the sheet reading
    // back its own work.
    const auto stored = AnalyzerConfig::loadFrom(analyzerFile(podcast_)).aliasRules("guests");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].canonical, "John");
    EXPECT_EQ(stored[0].aliases, (std::vector<std::string>{"Jon", "Jonny"}));
}

// The sheet in a window of its own, as the value grid shows it.
const QByteArray aliasesSheetWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 700; height: 600; visible: true
    property alias sheet: sheet
    property int dismissals: 0
    AliasesSheet {
        id: sheet
        objectName: "sheet"
        onDismissed: { dismissals += 1; shown = false; }
    }
}
)";

TEST_F(AliasesSheetTest, TheSheetShowsTheRulesOrTheEmptyStateAndClosesAfterSaving) {
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    QObject* window = loadWindowBeside(load, aliasesSheetWindow, QStringLiteral("sheets/AliasesWindow.qml"));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* sheet = window->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    const auto find = [&](const char* name) { return window->findChild<QObject*>(QString::fromLatin1(name)); };

    sheet->setProperty("appModel", QVariant::fromValue<QObject*>(&model()));
    sheet->setProperty("podcastId", podcastId());
    // The fixture's one rule belongs to "guests", so "topics" has none and the sheet has to show
    // its empty state.
    sheet->setProperty("dimensionKey", QStringLiteral("topics"));
    sheet->setProperty("title", QStringLiteral("Topics"));
    // Set last, since showing the sheet starts the reading, which needs the podcast and the
    // dimension to be known.
    sheet->setProperty("shown", true);
    auto* rules = qvariant_cast<AliasesSheetModel*>(sheet->property("model"));
    ASSERT_NE(rules, nullptr);
    waitFor([&] { return !rules->loading(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(find("aliasesTitle")->property("text").toString(), QStringLiteral("Aliases for Topics"));
    EXPECT_TRUE(find("noRules")->property("visible").toBool());
    EXPECT_TRUE(find("aliasesSave")->property("enabled").toBool());
    // Emits the button's signal directly, so no window focus or mouse position is involved; the
    // keyboard test covers those.
    QMetaObject::invokeMethod(find("addRule"), "clicked");
    QCoreApplication::processEvents();
    EXPECT_EQ(rules->count(), 1);
    EXPECT_FALSE(find("noRules")->property("visible").toBool());
    // The new rule's name field has the focus.
    QQuickItem* row = nullptr;
    // The rows are created by the list view, so the row is asked for by its index. The result
    // stays null when the view has not built it, hence the check.
    QMetaObject::invokeMethod(find("ruleList"), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
    ASSERT_NE(row, nullptr);
    auto* nameField = row->findChild<QObject*>(QStringLiteral("canonicalField"));
    ASSERT_NE(nameField, nullptr);
    EXPECT_TRUE(nameField->property("activeFocus").toBool());

    QMetaObject::invokeMethod(find("aliasesSave"), "clicked");
    // The sheet reports that it is done and the window's handler hides it. One dismissal shows
    // that the save of the still empty rule went through to the end.
    waitFor([&] { return window->property("dismissals").toInt() == 1; });
    EXPECT_FALSE(sheet->property("shown").toBool());
    QCoreApplication::processEvents();
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// By the keys a rule row goes name, alias, Add, the aliases' remove buttons,
// delete, both ways; what is typed on after the name lands in the alias field,
// and neither Space nor a letter on the delete button deletes the rule.
TEST_F(AliasesSheetTest, TabGoesFromTheNameToTheAliasAndNoTypedKeyDeletesARule) {
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        loadWindowBeside(load, aliasesSheetWindow, QStringLiteral("sheets/AliasesWindow.qml")));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* sheet = window->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    sheet->setProperty("appModel", QVariant::fromValue<QObject*>(&model()));
    sheet->setProperty("podcastId", podcastId());
    sheet->setProperty("dimensionKey", QStringLiteral("guests"));
    sheet->setProperty("title", QStringLiteral("Guests"));
    window->show();
    // The window is active before the sheet is shown, so the focus the sheet sets on opening is
    // already the one that receives keys.
    window->requestActivate();
    sheet->setProperty("shown", true);
    auto* rules = qvariant_cast<AliasesSheetModel*>(sheet->property("model"));
    ASSERT_NE(rules, nullptr);
    waitFor([&] { return !rules->loading(); });
    QCoreApplication::processEvents();
    ASSERT_EQ(rules->count(), 1);
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(window->findChild<QObject*>(QStringLiteral("ruleList")), "itemAtIndex",
                              Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
    ASSERT_NE(row, nullptr);
    const auto part = [&](const char* name) { return testing::findItem(row, QString::fromLatin1(name)); };
    const auto focused = [&] {
        auto* item = window->activeFocusItem();
        return item ? item->objectName().toStdString() : std::string("nothing");
    };
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(window, key);
        QCoreApplication::processEvents();
    };
    ASSERT_EQ(window->activeFocusItem(), part("canonicalField")) << focused();

    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), "newAliasField");
    testing::typeText(window, QStringLiteral("A. Berg"));
    QCoreApplication::processEvents();
    // The text is only in the field so far. It does not become an alias, as the last look at the
    // drafts confirms.
    EXPECT_EQ(part("newAliasField")->property("text").toString(), QStringLiteral("A. Berg"));
    EXPECT_EQ(rules->count(), 1);

    // There is one removeAlias stop because the rule has one alias, and the last stop, addRule,
    // lies outside the row.
    const std::vector<std::string> forward{"addAlias", "removeAlias", "deleteRule", "addRule"};
    for (const auto& name : forward) {
        press(Qt::Key_Tab);
        EXPECT_EQ(focused(), name);
        if (name != "deleteRule") continue;
        // A person typing on where they think a field is.
        press(Qt::Key_Space);
        testing::typeText(window, QStringLiteral("x y"));
        QCoreApplication::processEvents();
        EXPECT_EQ(rules->count(), 1) << "a typed key deleted the rule";
    }
    // The walk back starts on addRule, where the forward loop ended, so the first Shift+Tab lands
    // on the delete button.
    const std::vector<std::string> back{"deleteRule", "removeAlias", "addAlias", "newAliasField", "canonicalField"};
    for (const auto& name : back) {
        press(Qt::Key_Backtab);
        EXPECT_EQ(focused(), name);
    }
    EXPECT_EQ(rules->count(), 1);
    EXPECT_EQ(rules->drafts()[0].aliases, std::vector<std::string>{"Jonny"});

    // Return on the delete button deletes, as a click does.
    for (int i = 0; i < 4; ++i) press(Qt::Key_Tab);
    // Four steps on from the name field: alias field, Add, remove button, delete.
    ASSERT_EQ(focused(), "deleteRule");
    press(Qt::Key_Return);
    EXPECT_EQ(rules->count(), 0);
    // Return could also reach the sheet's save button, which would close the sheet. It has to be
    // used up by the button with the focus.
    EXPECT_TRUE(sheet->property("shown").toBool()) << "Return saved instead";
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
