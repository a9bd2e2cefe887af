/*
 * Checks the help window from the Markdown up to the scrolling. Some tests read the guides shipped
 * as resources; others write small documents into a temporary folder and point a HelpController at
 * it, then compare its sidebar and block models with expected rows. The column and sidebarText
 * helpers flatten those models into strings so that one comparison covers a whole list. Two tests
 * load the real QML window, one with the app model and one with a bare controller.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQuickWindow>

#include "AppTestKit.h"
#include "model/AppModel.h"
#include "model/help/HelpController.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app {
namespace {

using testing::ModelFolder;
using testing::QmlLoad;

// A help folder of the test's own: the files it writes are the documents there are.
class HelpFolder {
public:
    // Binary mode keeps the bytes exactly as given, which the invalid UTF-8 case relies on. The
    // temporary stream closes at the end of the statement, so the file is complete before a
    // controller reads it.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(temp_.path() / (name + ".md"), std::ios::binary) << text;
    }
    QString path() const { return QString::fromStdString(temp_.path().string()); }

private:
    TemporaryFolder temp_{"velmarin-help-"};
};

// Reads one role from each top-level row as text, so a number such as an indent of 24 comes back
// as "24" and a missing value as "". The role is looked up by name; a name the model lacks yields
// 0, which is Qt::DisplayRole, not an error.
QStringList column(const QAbstractItemModel& model, const QByteArray& role) {
    const int roleId = model.roleNames().key(role);
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row) values << model.index(row, 0).data(roleId).toString();
    return values;
}

// Puts the sidebar on one line, with section titles in brackets: a section "About Velmarin"
// followed by a heading "About" gives "[About Velmarin]|About". An empty model gives an empty
// string.
QString sidebarText(const QAbstractItemModel& sidebar) {
    const auto kinds = column(sidebar, "kind");
    const auto texts = column(sidebar, "text");
    QStringList rows;
    for (int row = 0; row < kinds.size(); ++row)
        rows << (kinds[row] == QStringLiteral("section") ? QStringLiteral("[") + texts[row] + QStringLiteral("]")
                                                         : texts[row]);
    return rows.join(QLatin1Char('|'));
}

class HelpWindowTest : public ::testing::Test {
protected:
    HelpWindowTest() { testing::application(); }
};

TEST_F(HelpWindowTest, ShowsTheShippedGuideWithoutWarnings) {
    ModelFolder folder;
    AppModel model(folder.services());
    // The test never calls load() on the controller, so the rows checked below must have been
    // filled by building the model or opening the window.
    QmlLoad load(QStringLiteral("windows/HelpWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)}});
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    EXPECT_EQ(window->title(), QStringLiteral("Velmarin Help"));
    EXPECT_GE(window->minimumWidth(), 700);
    EXPECT_GE(window->minimumHeight(), 480);

    const auto& sidebar = model.help().sidebar();
    const auto kinds = column(sidebar, "kind");
    const auto texts = column(sidebar, "text");
    // Stops the test before front() is called on a list that might be empty.
    ASSERT_GE(kinds.size(), 2);
    EXPECT_EQ(kinds.front(), QStringLiteral("section"));
    EXPECT_EQ(texts.front(), QStringLiteral("About Velmarin"));
    EXPECT_EQ(kinds.count(QStringLiteral("section")), 2);
    // With exactly two sections, the last section row is the second one, so this pins its title
    // and also shows that no earlier row carries the same text.
    EXPECT_EQ(texts.indexOf(QStringLiteral("How to use it")), kinds.lastIndexOf(QStringLiteral("section")));
    // Each document ends in a divider.
    const auto blockKinds = column(model.help().blocks(), "kind");
    EXPECT_EQ(blockKinds.count(QStringLiteral("divider")), 2);
    EXPECT_EQ(blockKinds.back(), QStringLiteral("divider"));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Both guides offer a run on another data folder; each must say that the
// settings file stays shared and the keyring's secrets are kept apart, since
// a trial otherwise serves jobs under the everyday name and port unawares.
TEST_F(HelpWindowTest, ShippedGuidesSayWhatAnotherDataFolderMovesAndShares) {
    for (const char* name : {"About.md", "HowTo.md"}) {
        SCOPED_TRACE(name);
        QFile file(QStringLiteral(":/velmarin/resources/Help/") + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // A failed ASSERT leaves the whole test, not just this round of the loop, so HowTo.md goes
        // unchecked if About.md fails here.
        ASSERT_TRUE(text.contains(QStringLiteral("VELMARIN_HOME")));
        EXPECT_FALSE(text.contains(QStringLiteral("everything at once")));
        EXPECT_TRUE(text.contains(QStringLiteral("defaults.json")));
        EXPECT_TRUE(text.contains(QStringLiteral("kept apart in the login keyring")));
        EXPECT_TRUE(text.contains(QStringLiteral("Accept jobs")));
        // Where the settings are when XDG_CONFIG_HOME is set, as the settings class reads it.
        EXPECT_TRUE(text.contains(QStringLiteral("$XDG_CONFIG_HOME/Velmarin/defaults.json")));
        // Every relocated run uses the one development keyring service.
        EXPECT_TRUE(text.contains(QStringLiteral("share")) && text.contains(QStringLiteral("whichever folder")));
        // A second serving run is renamed by service discovery and falls back to any free port.
        EXPECT_TRUE(text.contains(QStringLiteral("\"Name #2\"")));
        EXPECT_TRUE(text.contains(QStringLiteral("a port of its own")));
        EXPECT_FALSE(text.contains(QStringLiteral("same computer name and port")));
    }
}

TEST_F(HelpWindowTest, LeavesOutWhatCannotBeRead) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        QString sidebar;
    };
    // A document that is missing or unreadable loses its section title too, not only its headings.
    // In NotUtf8 the byte E9 is followed by a newline instead of a continuation byte, so the text
    // is invalid UTF-8. DeepHeadingsOnly shows the other side: the document is readable, so its
    // section stays, but a third-level heading gets no sidebar row.
    const Case cases[] = {
        {"Both",
         {{"About", "# About\n\nText."}, {"HowTo", "# How\n\n## Start\n"}},
         "[About Velmarin]|About|[How to use it]|How|Start"},
        {"OnlyHowTo", {{"HowTo", "# How\n"}}, "[How to use it]|How"},
        {"NotUtf8", {{"About", "# Caf\xE9\n"}, {"HowTo", "# How\n"}}, "[How to use it]|How"},
        {"NoneAtAll", {}, ""},
        {"DeepHeadingsOnly", {{"About", "### Deep\n\nText.\n"}}, "[About Velmarin]"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        HelpFolder folder;
        for (const auto& [name, text] : test.files) folder.write(name, text);
        HelpController help(folder.path());
        // The testers are attached before load() so that they watch the models while they fill. In
        // Fatal mode a breach of the model contract aborts the run instead of being logged.
        QAbstractItemModelTester sidebarTester(&help.sidebar(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester blocksTester(&help.blocks(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        help.load();
        EXPECT_EQ(sidebarText(help.sidebar()), test.sidebar);
        // Ties the two models together: a document left out of the sidebar must leave no divider
        // among the blocks either.
        EXPECT_EQ(column(help.blocks(), "kind").count(QStringLiteral("divider")),
                  column(help.sidebar(), "kind").count(QStringLiteral("section")));
    }
}

// Each block carries what its view lays out; a sidebar row and its heading carry the same identifier.
TEST_F(HelpWindowTest, BlocksCarryTheirLayout) {
    HelpFolder folder;
    folder.write("About", "# Guide\n\nUse **bold** <here>.\n\n3. Third\n   - a\n     - b\n\n```\n  code\n```\n");
    HelpController help(folder.path());
    help.load();
    const auto& blocks = help.blocks();
    // Identifiers are the section title plus the block's position in its document. The divider,
    // row 6, has none.
    EXPECT_EQ(column(blocks, "blockId"), (QStringList{"About Velmarin#0", "About Velmarin#1", "About Velmarin#2",
                                                      "About Velmarin#3", "About Velmarin#4", "About Velmarin#5", ""}));
    EXPECT_EQ(column(blocks, "kind"),
              (QStringList{"heading", "paragraph", "listItem", "listItem", "listItem", "code", "divider"}));
    EXPECT_EQ(column(blocks, "richText")[1], QStringLiteral("Use <b>bold</b> &lt;here&gt;."));
    // Rows 2 to 4 are the list items. The numbered one keeps the 3 it was written with instead of
    // restarting at 1, and each nesting level adds 24 to the indent.
    EXPECT_EQ(column(blocks, "marker").mid(2, 3), (QStringList{"3.", "\u2022", "\u2022"}));
    EXPECT_EQ(column(blocks, "indent").mid(2, 3), (QStringList{"0", "24", "48"}));
    // The code keeps its two leading spaces but not the final newline.
    EXPECT_EQ(column(blocks, "plainText")[5], QStringLiteral("  code"));
    // The section row comes first and has nothing to select; the heading row names block 0, the
    // same "# Guide" heading.
    EXPECT_EQ(column(help.sidebar(), "selection"), (QStringList{"", "About Velmarin#0"}));
    EXPECT_EQ(blocks.indexOf(QStringLiteral("About Velmarin#3")), 3);
    EXPECT_EQ(blocks.indexOf(QStringLiteral("How to use it#0")), -1);
    // The divider's identifier is empty, yet an empty lookup must find nothing rather than row 6.
    EXPECT_EQ(blocks.indexOf(QString()), -1);
}

TEST_F(HelpWindowTest, ChoosingAHeadingScrollsToItOnce) {
    HelpFolder folder;
    std::string about = "# About\n\n";
    // Each part adds nine blocks, a heading and eight paragraphs, after the title at 0. The part
    // headings are therefore at 1, 10, 19 and so on, which makes #19 the heading "Part 3".
    for (int section = 1; section <= 6; ++section) {
        about += "## Part " + std::to_string(section) + "\n\n";
        for (int line = 0; line < 8; ++line) about += "A paragraph long enough to take some room in the window.\n\n";
    }
    folder.write("About", about);
    // Declared before the window so that it outlives the QML that holds a pointer to it.
    HelpController help(folder.path());
    QmlLoad load(QStringLiteral("windows/HelpWindow.qml"),
                 {{QStringLiteral("help"), QVariant::fromValue<QObject*>(&help)}});
    auto* window = load.root();
    auto* reader = load.find(QStringLiteral("helpReader"));
    ASSERT_NE(reader, nullptr) << load.warnings().toStdString();
    EXPECT_EQ(reader->property("revealedIndex").toInt(), -1);

    const auto target = QStringLiteral("About Velmarin#19");
    window->setProperty("selection", target);
    EXPECT_EQ(reader->property("revealedIndex").toInt(), help.blocks().indexOf(target));

    // The same row again does not scroll; another row and back does.
    reader->setProperty("revealedIndex", -1);
    // The -1 set just before acts as a marker: if choosing the same row scrolled again, it would
    // be overwritten with 19.
    window->setProperty("selection", target);
    EXPECT_EQ(reader->property("revealedIndex").toInt(), -1);
    window->setProperty("selection", QStringLiteral("About Velmarin#1"));
    window->setProperty("selection", target);
    // The literal 19 also proves that the lookup succeeded; the earlier comparison with indexOf()
    // would hold even if both sides were -1.
    EXPECT_EQ(reader->property("revealedIndex").toInt(), 19);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Covers refusals alone: a local file, a script and an address with no scheme each return false.
// No web link is tried.
TEST_F(HelpWindowTest, OpensOnlyWebLinks) {
    HelpController help;
    EXPECT_FALSE(help.openLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(help.openLink(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(help.openLink(QStringLiteral("relative/page.html")));
}

}  // namespace
}  // namespace velmarin::app
