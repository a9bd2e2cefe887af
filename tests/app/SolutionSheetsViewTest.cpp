/*
 * Loads the real settings, setup and main QML windows against the fixture's app model and checks
 * what a user would see in them. Each test changes the model or invokes a QML signal, lets queued
 * work and Qt events run through settle(), and then reads properties of objects looked up by name.
 * Both directions are covered: a model change has to show in the window, and a click or a closed
 * popup has to reach the model. The windows of one test share a single model, so state set through
 * one can show up in another. The tests with a root to inspect also require that loading left no
 * QML warnings.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "ModelTestFixture.h"
#include "analysis/OllamaProvider.h"
#include "model/podcast/ManualAnalysisSheetModel.h"
#include "model/settings/AISolutionSheetModel.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;
using testing::QmlLoad;

class SolutionSheetsViewTest : public ModelFixture {
protected:
    // The queue runs first so that events its jobs post are delivered by the processEvents() that
    // follows. Without this call an expectation may read a binding from before the change.
    void settle() {
        queue_->runAll();
        QCoreApplication::processEvents();
    }
    // A missing object fails the test here, yet the invalid QVariant returned lets it carry on.
    // That matters for EXPECT_FALSE checks: toBool() on it is false, so without the EXPECT_NE a
    // misspelled name would pass.
    QVariant property(QmlLoad& load, const char* name, const char* property) {
        auto* object = load.find(QString::fromUtf8(name));
        EXPECT_NE(object, nullptr) << name;
        return object ? object->property(property) : QVariant();
    }
    // Delegates of a Repeater hang in the item tree only.
    static QQuickItem* findItem(QQuickItem* item, const QString& name) {
        // Lets callers pass the result of a failed cast; their ASSERT_NE on the result then
        // reports it.
        if (item == nullptr) return nullptr;
        if (item->objectName() == name) return item;
        // Depth first: with several items of the same name, the first one in child order wins.
        for (auto* child : item->childItems()) {
            if (auto* found = findItem(child, name)) return found;
        }
        return nullptr;
    }
    // Does not check that the file loaded, so callers that need the root assert it themselves and
    // print the warnings.
    std::unique_ptr<QmlLoad> loadWindow(const QString& path) {
        auto load = std::make_unique<QmlLoad>(
            path, QVariantMap{{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
        if (auto* window = qobject_cast<QQuickWindow*>(load->root())) window->show();
        settle();
        return load;
    }
};

TEST_F(SolutionSheetsViewTest, SettingsSectionShowsRowsBadgesAndOpensTheSheet) {
    // Nothing answers there: an Ollama listing fails at once.
    defaults_->set(OllamaProvider::endpointDefaultsKey, "http://127.0.0.1:9");
    // The solution's own id as second argument makes it the default, and the test stores no key
    // for it. The row's two badges below rest on these two facts.
    const AISolution paid(Uuid::random(), "Claude", LLMProviderKind::anthropic, "claude-haiku-5", "low");
    model().analysis().aiSolutions.set(AISolutionList({paid}, paid.id));
    // Readiness arrives asynchronously; loading the window before there is any would make the
    // badge checks depend on timing.
    waitFor([&] { return !model().analysis().providerReadiness->empty(); });
    auto load = loadWindow(QStringLiteral("windows/SettingsWindow.qml"));
    ASSERT_NE(load->root(), nullptr) << load->warnings().toStdString();

    auto* rows = qobject_cast<QQuickItem*>(load->find("solutionRows"));
    auto* row = findItem(rows, QString::fromStdString("solutionRow_" + paid.id.text()));
    ASSERT_NE(row, nullptr);
    auto* builtInRow = findItem(rows, QString::fromStdString("solutionRow_" + AISolution::copyAndPasteID().text()));
    ASSERT_NE(builtInRow, nullptr);
    EXPECT_TRUE(findItem(row, "defaultBadge")->isVisible());
    EXPECT_TRUE(findItem(row, "noKeyBadge")->isVisible());
    // The built-in row is the counterexample: it is neither the default nor in need of a key.
    EXPECT_FALSE(findItem(builtInRow, "defaultBadge")->isVisible());
    EXPECT_FALSE(findItem(builtInRow, "noKeyBadge")->isVisible());

    // No row is selected yet, so there is nothing for the buttons to act on.
    EXPECT_FALSE(property(*load, "makeDefaultButton", "enabled").toBool());
    EXPECT_FALSE(property(*load, "editSolutionButton", "enabled").toBool());
    QMetaObject::invokeMethod(row, "clicked");
    settle();
    // Stays disabled after the selection because the selected row already is the default.
    EXPECT_FALSE(property(*load, "makeDefaultButton", "enabled").toBool());
    EXPECT_TRUE(property(*load, "editSolutionButton", "enabled").toBool());
    EXPECT_TRUE(property(*load, "removeSolutionButton", "enabled").toBool());
    EXPECT_EQ(property(*load, "analysesAtOncePicker", "currentIndex").toInt(), 3);

    // A double click edits.
    QMetaObject::invokeMethod(row, "doubleClicked");
    settle();
    // A popup's "opened" turns true only when its enter transition has finished, while "visible"
    // is true from the start, so either one counts.
    EXPECT_TRUE(property(*load, "solutionSheet", "opened").toBool() ||
                property(*load, "solutionSheet", "visible").toBool());
    EXPECT_EQ(property(*load, "setupTitle", "text").toString(), "Edit Claude");
    EXPECT_TRUE(property(*load, "keyBox", "visible").toBool());
    // Editing goes straight to the setup page, so there is no intro to go back to; the add path
    // below starts on the intro and does get the button.
    EXPECT_FALSE(property(*load, "backButton", "visible").toBool());

    // This pointer is used again after the sheet is closed and reopened, so the test relies on
    // sheetObject() keeping the same object.
    auto* sheet = qobject_cast<AISolutionSheetModel*>(model().solutions().sheetObject());
    sheet->close();
    settle();
    EXPECT_FALSE(property(*load, "solutionSheet", "visible").toBool());
    QMetaObject::invokeMethod(load->find("addSolutionButton"), "clicked");
    settle();
    EXPECT_TRUE(property(*load, "solutionSheet", "visible").toBool());
    EXPECT_TRUE(property(*load, "introPage", "visible").toBool());
    sheet->setProvider("ollama");
    sheet->startSetup();
    // The listing has to end, here in failure, before the server error can be read.
    waitFor([&] { return !sheet->listing(); });
    settle();
    EXPECT_TRUE(property(*load, "ollamaBox", "visible").toBool());
    EXPECT_FALSE(property(*load, "serverError", "text").toString().isEmpty());
    // A failed listing must not block the setup: the model field is offered all the same.
    EXPECT_TRUE(property(*load, "modelField", "visible").toBool());
    EXPECT_TRUE(property(*load, "backButton", "visible").toBool());
    sheet->close();
    settle();
    EXPECT_TRUE(load->warnings().isEmpty()) << load->warnings().toStdString();
}

TEST_F(SolutionSheetsViewTest, SetupWindowOpensItsOwnSheet) {
    // Kept loaded for the whole test, as the second listener on the shared model that must not
    // react.
    auto settings = loadWindow(QStringLiteral("windows/SettingsWindow.qml"));
    QmlLoad setup(QStringLiteral("windows/SetupWindow.qml"),
                  {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    ASSERT_NE(setup.root(), nullptr) << setup.warnings().toStdString();
    // The jump comes before the lookup because the add button is expected on this step.
    model().setup().jump(2);
    settle();
    auto* add = setup.find(QStringLiteral("addSolutionButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->property("enabled").toBool());
    QMetaObject::invokeMethod(add, "clicked");
    settle();
    EXPECT_TRUE(property(setup, "solutionSheet", "visible").toBool());
    EXPECT_TRUE(property(setup, "introPage", "visible").toBool());
    // The settings window's popup stays shut: the request was made elsewhere.
    EXPECT_FALSE(property(*settings, "solutionSheet", "visible").toBool());
    // Closing through the shared model, not the popup, must still shut the popup in the window
    // that opened it.
    qobject_cast<AISolutionSheetModel*>(model().solutions().sheetObject())->close();
    settle();
    EXPECT_FALSE(property(setup, "solutionSheet", "visible").toBool());
    EXPECT_TRUE(setup.warnings().isEmpty()) << setup.warnings().toStdString();
    EXPECT_TRUE(settings->warnings().isEmpty()) << settings->warnings().toStdString();
}

// The sheet is visible as long as a queue is set, even one with no episodes; only the absence of a
// queue closes it.
TEST_F(SolutionSheetsViewTest, CopyAndPasteSheetFollowsTheQueue) {
    const auto podcast = addPodcast("Weekly");
    addEpisodes(podcast, {{"W1", 1}});
    Transcript transcript;
    transcript.segments = {{0, 1, "Hello"}};
    // The prompt is built from this transcript: its word "Hello" is what the request text is
    // searched for later.
    TranscriptFiles::save(transcript, TranscriptFiles::pathForKey("W1", podcast.folder()));
    store(podcast)->markTranscribed("W1");

    auto load = loadWindow(QStringLiteral("Main.qml"));
    ASSERT_NE(load->root(), nullptr) << load->warnings().toStdString();
    EXPECT_FALSE(property(*load, "manualAnalysisSheet", "visible").toBool());

    // A queue without episodes: only the heading, the instructions and Done.
    model().library().manualQueue.set(ManualAnalysisQueue{Uuid::random(), podcast.id, {}});
    settle();
    EXPECT_TRUE(property(*load, "manualAnalysisSheet", "visible").toBool());
    EXPECT_FALSE(property(*load, "copyPromptButton", "enabled").toBool());
    EXPECT_FALSE(property(*load, "pasteAnswerButton", "enabled").toBool());
    EXPECT_EQ(property(*load, "closeButton", "text").toString(), "Done");
    EXPECT_FALSE(property(*load, "skipButton", "visible").toBool());
    EXPECT_EQ(property(*load, "progressText", "text").toString(), "");

    // Replaces the empty queue while the sheet is open, so the sheet has to follow a change and
    // not only an opening.
    model().library().manualQueue.set(
        ManualAnalysisQueue{Uuid::random(), podcast.id, {*store(podcast)->episodeRef("W1")}});
    auto* sheet = qobject_cast<ManualAnalysisSheetModel*>(model().solutions().manualSheetObject());
    // The request is prepared asynchronously; until it exists there is no text to check.
    waitFor([&] { return sheet->hasRequest(); });
    settle();
    EXPECT_EQ(property(*load, "episodeTitle", "text").toString(), "Episode W1");
    EXPECT_TRUE(property(*load, "requestText", "text").toString().contains("Hello"));
    EXPECT_TRUE(property(*load, "copyPromptButton", "enabled").toBool());

    // Escape, or closing it any other way, clears the model's queue.
    QMetaObject::invokeMethod(load->find("manualAnalysisSheet"), "close");
    settle();
    EXPECT_FALSE(model().library().manualQueue->has_value());
    EXPECT_TRUE(load->warnings().isEmpty()) << load->warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
