/*
 * Checks the editor for one analyzer dimension, first as a bare model and then through its QML
 * sheet. A model is filled by begin, changed through its setters and read out by commit, which
 * returns the finished dimension as a map and also emits it with saved. The last test opens the
 * sheet by setting its request property, changes the sheet's own model, and reads the controls
 * back by object name. Events have to be processed after such changes before the controls are
 * read.
 */
#include "model/podcast/DimensionEditorModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "AppTestKit.h"
#include "WindowBeside.h"

namespace velmarin::app {
namespace {

using testing::loadWindowBeside;
using testing::QmlLoad;
using Kind = AnalyzerDimension::Kind;

// The values differ from those of a new dimension so that lost state shows: one allowed value has
// a note and one has none, the speaker switch is on, and the true mark is a word.
QVariantMap existing(Kind kind = Kind::people) {
    return DimensionEditorModel::toMap(
        AnalyzerDimension({.key = "guests",
                           .label = "Guests",
                           .kind = kind,
                           .instruction = "who visits",
                           .allowlist = std::vector<AnalyzerDimension::AllowedValue>{{"Ann", "a regular"}, {"Bob", ""}},
                           .suggestsSpeakers = true,
                           .trueMark = "yes"}));
}

TEST(DimensionEditorSheet, ANewDimensionsSpeakerSwitchFollowsTheKeyAndLabelUntilTheUserSetsIt) {
    DimensionEditorModel editor;
    // An empty map with true begins a new dimension, here with no keys taken.
    editor.begin({}, true, {}, {});
    EXPECT_FALSE(editor.suggestsSpeakers());
    editor.setLabel(QStringLiteral("Guest"));
    EXPECT_TRUE(editor.suggestsSpeakers());
    editor.setLabel(QStringLiteral("Topics"));
    EXPECT_FALSE(editor.suggestsSpeakers());
    // Followed whatever the kind, also while the switch is hidden.
    editor.setKind(QStringLiteral("number"));
    // The label is still "Topics", so the key alone turns the switch on.
    editor.setKey(QStringLiteral("co-host count"));
    EXPECT_TRUE(editor.suggestsSpeakers());

    editor.setSuggestsSpeakers(false);
    // Off and on again ends at the value it had before, but the model now has to remember that the
    // user decided. The key "films" would otherwise turn the switch off.
    editor.setSuggestsSpeakers(true);
    editor.setKey(QStringLiteral("films"));
    EXPECT_TRUE(editor.suggestsSpeakers()) << "a switch the user set stays, even flipped back";

    // An existing dimension changes only by the switch.
    editor.begin(existing(), false, {}, {});
    editor.setLabel(QStringLiteral("Authors"));
    EXPECT_TRUE(editor.suggestsSpeakers());
}

TEST(DimensionEditorSheet, EveryShowingStartsFromTheDimensionAndTheKindKeepsHiddenState) {
    DimensionEditorModel editor;
    editor.begin(existing(), false, {QStringLiteral("topics")}, {QStringLiteral("Hosts")});
    // The allowed values are edited as text, one to a line, with the note after a colon. Bob has
    // no note and so gets no colon.
    EXPECT_EQ(editor.allowlistText(), QStringLiteral("Ann: a regular\nBob"));
    EXPECT_EQ(editor.key(), QStringLiteral("guests"));
    EXPECT_FALSE(editor.keyHasProblem()) << "its own key is not taken";
    EXPECT_EQ(editor.confirmTitle(), QStringLiteral("Save"));
    EXPECT_TRUE(editor.showsAllowlist());
    EXPECT_FALSE(editor.showsLeaveOut());

    // Kind away and back: the allowed values and the marks are as they were.
    editor.setKind(QStringLiteral("boolean"));
    EXPECT_TRUE(editor.showsMarks());
    EXPECT_FALSE(editor.showsAllowlist());
    EXPECT_EQ(editor.trueMarkShown(), QStringLiteral("yes"));
    editor.setKind(QStringLiteral("people"));
    EXPECT_EQ(editor.allowlistText(), QStringLiteral("Ann: a regular\nBob"));

    // "topics" was passed to begin as taken, and the capital letter doesn't make the key a
    // different one. While the key has a problem, commit returns an empty map.
    editor.setKey(QStringLiteral("Topics"));
    EXPECT_TRUE(editor.keyHasProblem());
    EXPECT_FALSE(editor.canSave());
    EXPECT_TRUE(editor.commit().isEmpty());

    // A cancelled sheet leaves nothing behind.
    editor.begin(existing(), false, {}, {});
    // The same model is begun again without a commit in between, so the rejected key must be gone.
    EXPECT_EQ(editor.key(), QStringLiteral("guests"));
    EXPECT_TRUE(editor.canSave());
}

TEST(DimensionEditorSheet, AMarkFieldTakesAnEmojiInPlaceOfTheMark) {
    DimensionEditorModel editor;
    editor.begin({}, true, {}, {});
    // This is what the field sends when an emoji is typed after the mark already there. The old
    // mark has to go, so that the user needn't delete it first; a letter typed the same way is
    // simply added.
    editor.setTrueMark(editor.trueMark() + QStringLiteral("🎉"));
    EXPECT_EQ(editor.trueMark(), QStringLiteral("🎉"));
    editor.setTrueMark(editor.trueMark() + QStringLiteral("a"));
    EXPECT_EQ(editor.trueMark(), QStringLiteral("🎉a"));
    // An empty mark is allowed and the standard one is shown in its place.
    editor.setFalseMark(QString());
    EXPECT_EQ(editor.falseMarkShown(), QStringLiteral("❌"));
}

TEST(DimensionEditorSheet, ConfirmingHandsOverTheFinishedDimensionWithItsId) {
    DimensionEditorModel editor;
    const QVariantMap original = existing();
    editor.begin(original, false, {}, {});
    // The spy has to be listening before commit, which emits the signal while it runs.
    QSignalSpy saved(&editor, &DimensionEditorModel::saved);
    editor.setLabel(QStringLiteral("  Visitors "));
    // An empty key is made from the label: "  Visitors " is trimmed to "Visitors" and gives
    // "visitors".
    editor.setKey(QString());
    // Of the three lines only the first holds a value; the blank line and the lone colon are
    // dropped.
    editor.setAllowlistText(QStringLiteral("Cy\n\n:"));
    const auto result = editor.commit();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().first().toMap(), result);
    const auto dimension = DimensionEditorModel::fromMap(result);
    ASSERT_TRUE(dimension);
    // The id must survive the edit even though label and key have both changed, since it is what
    // ties the result to the dimension being edited.
    EXPECT_EQ(result.value(QStringLiteral("id")), original.value(QStringLiteral("id")));
    EXPECT_EQ(dimension->label, "Visitors");
    EXPECT_EQ(dimension->key(), "visitors");
    EXPECT_EQ(dimension->allowlist, (std::vector<AnalyzerDimension::AllowedValue>{{"Cy", ""}}));
    EXPECT_FALSE(DimensionEditorModel::fromMap({{QStringLiteral("key"), 3}}));
}

// The sheet in a window of its own, as the Analyzer tab shows it.
const QByteArray dimensionSheetWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 700; height: 700; visible: true
    property alias sheet: sheet
    property var savedDimension: null
    property int dismissals: 0
    DimensionEditorSheet {
        id: sheet
        objectName: "sheet"
        onSaved: dimension => savedDimension = dimension
        onDismissed: { dismissals += 1; request = ({}); }
    }
}
)";

TEST(DimensionEditorSheet, TheSheetOpensOnANewDimensionAndFollowsTheKind) {
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    QObject* window = loadWindowBeside(load, dimensionSheetWindow, QStringLiteral("sheets/DimensionEditorWindow.qml"));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* sheet = window->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    // The sheet is driven by this one property, with the same details that the other tests hand to
    // begin. The empty dimension together with isNew asks for a new one.
    sheet->setProperty("request", QVariantMap{{QStringLiteral("id"), QStringLiteral("first")},
                                              {QStringLiteral("isNew"), true},
                                              {QStringLiteral("dimension"), QVariantMap{}},
                                              {QStringLiteral("takenKeys"), QStringList{QStringLiteral("topics")}},
                                              {QStringLiteral("participantLabels"), QStringList{}}});
    QCoreApplication::processEvents();
    // Either property will do, since a sheet can be visible before it counts as fully opened.
    EXPECT_TRUE(sheet->property("opened").toBool() || sheet->property("visible").toBool());

    const auto find = [&](const char* name) { return window->findChild<QObject*>(QString::fromLatin1(name)); };
    // These helpers return values, so they can't use ASSERT, which needs a function returning
    // nothing. They report a missing object and go on with an empty or false answer.
    const auto text = [&](const char* name, const char* property = "text") {
        auto* object = find(name);
        EXPECT_NE(object, nullptr) << name;
        return object != nullptr ? object->property(property).toString() : QString();
    };
    const auto visible = [&](const char* name) {
        auto* object = find(name);
        EXPECT_NE(object, nullptr) << name;
        // In QML an item inside a hidden parent also reads as not visible, so this tells what is
        // really shown.
        return object != nullptr && object->property("visible").toBool();
    };
    // Label and key are both empty at this point, so no key can be made and the Add button stays
    // disabled.
    EXPECT_EQ(text("keyCaption"), QStringLiteral("The key needs at least one letter or digit."));
    EXPECT_EQ(text("keyField", "placeholderText"), QStringLiteral("json_key"));
    EXPECT_EQ(text("kindPicker", "currentText"), QStringLiteral("Terms"));
    EXPECT_EQ(text("confirmButton"), QStringLiteral("Add"));
    EXPECT_FALSE(find("confirmButton")->property("enabled").toBool());
    EXPECT_TRUE(visible("allowlistSection"));
    EXPECT_FALSE(visible("columnSection"));
    EXPECT_FALSE(visible("speakerSwitch"));

    // Changing the model instead of the controls shows that the controls follow it through their
    // bindings.
    auto* editor = qvariant_cast<DimensionEditorModel*>(sheet->property("model"));
    ASSERT_NE(editor, nullptr);
    editor->setLabel(QStringLiteral("Cried"));
    editor->setKind(QStringLiteral("boolean"));
    editor->setInstruction(QStringLiteral("whether the hosts cried"));
    QCoreApplication::processEvents();
    EXPECT_EQ(text("keyField", "placeholderText"), QStringLiteral("cried"));
    EXPECT_EQ(text("kindPicker", "currentText"), QStringLiteral("True/False"));
    EXPECT_TRUE(visible("columnSection"));
    EXPECT_FALSE(visible("allowlistSection"));
    EXPECT_TRUE(find("confirmButton")->property("enabled").toBool());

    // The sheet's function is declared in QML and has no C++ signature, so it is called by name.
    QMetaObject::invokeMethod(sheet, "confirm");
    QCoreApplication::processEvents();
    const auto saved = window->property("savedDimension").toMap();
    // The key field was never filled in; the saved key is the one its placeholder showed.
    EXPECT_EQ(saved.value(QStringLiteral("key")).toString(), QStringLiteral("cried"));
    EXPECT_EQ(saved.value(QStringLiteral("kind")).toString(), QStringLiteral("boolean"));
    EXPECT_EQ(window->property("dismissals").toInt(), 1);
    EXPECT_FALSE(sheet->property("shown").toBool());
    // Comes last so that warnings from opening, changing and closing the sheet are caught too.
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
