/*
 * Runs the setup window's QML over a real AppModel kept in a test folder, and checks that page,
 * footer buttons, step marks and stored defaults stay in agreement. Tests act either through the
 * QML side, by signals, keys and mouse clicks, or through the setup model, and then read the
 * result on the other side. Both sides share one model, which is built on first use. Work may be
 * waiting in the folder's queue or in Qt's event loop, so a test has to run the one concerned
 * before it looks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "VisualTree.h"
#include "model/AppModel.h"
#include "rules/ModelRules.h"
#include "transcription/WhisperModelCatalog.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::ModelFolder;
using testing::QmlLoad;

// Fixture for one model over one folder. The model is built late, so a test can change the folder,
// its defaults or the process environment before the first model() call.
class SetupWindowTest : public ::testing::Test {
protected:
    // Runs while model_ is still null, so Qt's application is in place before an AppModel or a
    // window is made.
    SetupWindowTest() { testing::application(); }

    // Builds the model on the first call and returns that same object afterwards, so the window
    // given it as appModel and the test's own calls see the same state.
    AppModel& model() {
        if (!model_) model_ = std::make_unique<AppModel>(folder_.services());
        return *model_;
    }

    void installWhisperModel(const std::string& fileName) {
        fs::create_directories(folder_.path() / "models");
        std::ofstream(folder_.path() / "models" / fileName) << "model";
        model().setup().whisperModels().refresh();
    }

    // A missing key reads as false, that is, as not yet seen.
    bool seen() const { return folder_.defaults()->boolValue(SetupChecklist::seenKey, false); }

    // Asks for the steps afresh on each call, so the map shows the state at that moment; a map
    // kept from earlier would not change. The index counts from 0 and must exist: at() does not
    // accept one outside the list.
    QVariantMap step(int index) { return model().setup().steps().at(index).toMap(); }

    // The queue goes first, so that Qt events posted by its tasks are delivered in the same call.
    // It is a single pass: tasks which those events add to the queue wait for the next settle().
    void settle() {
        folder_.queue()->runAll();
        QCoreApplication::processEvents();
    }
    // The window over this model, shown with the keys.
    QQuickWindow* showWindow(QmlLoad& load) {
        // Gives null when the root is missing or is not a window, so callers assert on the result
        // and print the load's warnings as the reason.
        auto* window = qobject_cast<QQuickWindow*>(load.root());
        if (window == nullptr) return nullptr;
        window->show();
        // Activation is only a request here. The window gets the focus through later events, so
        // settle() has to come before a check of the focus window.
        window->requestActivate();
        return window;
    }

    // Declared before model_ and therefore destroyed after it, as the model is built from this
    // folder's services.
    ModelFolder folder_;
    std::unique_ptr<AppModel> model_;
};

// The window opens by itself on one launch at most, and only without a speech model.
TEST_F(SetupWindowTest, LaunchDecisionMarksTheWindowSeen) {
    // The two flags before `opens` are the state at launch; `opens` is the expected first answer,
    // true only when neither flag is set.
    struct Case {
        const char* name;
        bool seenBefore;
        bool modelInstalled;
        bool opens;
    };
    const Case cases[] = {
        {"FirstLaunchWithNothing", false, false, true},
        {"FirstLaunchWithAModel", false, true, false},
        {"SeenWithNothing", true, false, false},
        {"SeenWithAModel", true, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new folder for each case instead of the fixture's: the decision stores the seen key,
        // which would otherwise carry over into the next case.
        ModelFolder folder;
        if (test.seenBefore) folder.defaults()->set(SetupChecklist::seenKey, true);
        if (test.modelInstalled) {
            fs::create_directories(folder.path() / "models");
            std::ofstream(folder.path() / "models" / "ggml-tiny.bin") << "model";
        }
        AppModel model(folder.services());
        EXPECT_EQ(model.setup().takeLaunchDecision(), test.opens);
        // The key is stored even when the window stays shut. In FirstLaunchWithAModel the first
        // call answers false and the key still turns true, so deleting that model later does not
        // bring the window up.
        EXPECT_TRUE(folder.defaults()->boolValue(SetupChecklist::seenKey, false));
        // Asked again, the answer is false in each case, FirstLaunchWithNothing included, since
        // the first call has stored the key by now.
        EXPECT_FALSE(model.setup().takeLaunchDecision());
    }
}

TEST_F(SetupWindowTest, FirstLaunchShowsTheFirstPageWithoutWarnings) {
    // The model is passed as a plain QObject pointer, so the QML reads its properties from the
    // very object the test holds.
    QmlLoad load(QStringLiteral("windows/SetupWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    EXPECT_EQ(window->title(), QStringLiteral("Setup Wizard"));
    EXPECT_EQ(window->width(), 680);
    EXPECT_EQ(window->height(), 600);
    // No takeLaunchDecision() call comes before this, so making the model and loading the window
    // is enough to store the key.
    EXPECT_TRUE(seen());  // before the person does anything

    EXPECT_EQ(load.find(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("Whisper model"));
    EXPECT_EQ(load.find(QStringLiteral("pageSummary"))->property("text").toString(),
              QStringLiteral("Download one; large-v3-turbo is the one to pick."));
    EXPECT_FALSE(load.find(QStringLiteral("backButton"))->property("enabled").toBool());
    EXPECT_EQ(load.find(QStringLiteral("forwardButton"))->property("text").toString(), QStringLiteral("Skip"));

    // Step 1 is current, the AI step is always done, the others wait.
    const QStringList symbols{step(0)["symbol"].toString(), step(1)["symbol"].toString(), step(2)["symbol"].toString(),
                              step(3)["symbol"].toString()};
    // The symbols count from 1 and the indexes from 0: step(3) shows "4.circle". A done step loses
    // its number, so step(2) has the check mark where "3.circle" would stand.
    EXPECT_EQ(symbols, (QStringList{"1.circle", "2.circle", "checkmark.circle.fill", "4.circle"}));
    // The tone tells the three states apart: accent for the current step, secondary for a waiting
    // one, green for a done one.
    EXPECT_EQ(step(0)["tone"].toString(), QStringLiteral("accent"));
    EXPECT_EQ(step(1)["tone"].toString(), QStringLiteral("secondary"));
    EXPECT_EQ(step(2)["tone"].toString(), QStringLiteral("green"));
    EXPECT_TRUE(step(0)["current"].toBool());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(SetupWindowTest, EveryPageLoadsAndTheFooterFollowsThePage) {
    QmlLoad load(QStringLiteral("windows/SetupWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    window->show();
    auto& setup = model().setup();
    // The footer's buttons are looked up once and used across all pages, whereas the page title is
    // looked up again on each page.
    auto* forward = load.find(QStringLiteral("forwardButton"));
    auto* back = load.find(QStringLiteral("backButton"));

    // Skip on the pages that are not done, Continue on the AI page, Done last.
    const QStringList titles{"Whisper model", "Speaker models", "AI solution"};
    // One label for each of the four pages, but only three titles. The `page < 3` test below keeps
    // titles[page] in range and also keeps the loop from pressing Done, which would close the
    // window too early.
    const QStringList forwards{"Skip", "Skip", "Continue", "Done"};
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(setup.page(), page);
        EXPECT_EQ(back->property("enabled").toBool(), page > 0);
        EXPECT_EQ(forward->property("text").toString(), forwards[page]);
        if (page < 3) {
            EXPECT_EQ(load.find(QStringLiteral("pageTitle"))->property("text").toString(), titles[page]);
            // Raises the button's signal directly, without mouse, keyboard or focus, so this test
            // does not depend on the window being active.
            QMetaObject::invokeMethod(forward, "clicked");
        }
    }
    QMetaObject::invokeMethod(back, "clicked");
    EXPECT_EQ(setup.page(), 2);
    // Back has just led to page 2; returning to page 3 also puts Done on the forward button for
    // the click further down.
    setup.jump(3);
    setup.jump(7);  // no such step
    EXPECT_EQ(setup.page(), 3);
    EXPECT_TRUE(window->isVisible());
    QMetaObject::invokeMethod(forward, "clicked");
    EXPECT_FALSE(window->isVisible());  // Done closes the window
    // Closing leaves the page where it was. The reset to page 0 belongs to windowShown(), so it
    // happens on opening and not on closing.
    EXPECT_EQ(setup.page(), 3);

    // Opened again, it starts over on the first page.
    setup.windowShown();
    EXPECT_EQ(setup.page(), 0);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Return goes on as the forward button does, except in a field whose Return
// is its own: the hub token's saves the token. In the AI solution sheet
// opened over the window, Return presses the sheet's Continue.
TEST_F(SetupWindowTest, ReturnPressesTheDefaultButtonOfTheWindowAndOfItsSheet) {
    QmlLoad load(QStringLiteral("windows/SetupWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    auto* window = showWindow(load);
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    settle();
    // Key handling depends on the focus, so the test stops here if the window did not become
    // active; the expectations on Return would otherwise prove nothing.
    ASSERT_EQ(QGuiApplication::focusWindow(), window);
    auto& setup = model().setup();
    ASSERT_EQ(setup.page(), 0);
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    EXPECT_EQ(setup.page(), 1);

    auto* token = qobject_cast<QQuickItem*>(load.find(QStringLiteral("hubTokenField")));
    ASSERT_NE(token, nullptr);
    // The characters and the Return after them go to whichever item has the focus, so the field
    // must take it first.
    token->forceActiveFocus();
    testing::typeText(window, QStringLiteral("hf_abc"));
    QTest::keyClick(window, Qt::Key_Return);
    // The token is saved through the queue, so the test runs it until the model reports a token.
    // Only then does an unchanged page 1 show that Return did the field's work and nothing else.
    folder_.queue()->runUntil([&] { return model().speakers().hasHubToken.get(); });
    settle();
    EXPECT_EQ(setup.page(), 1) << "Return in the token field went on";

    setup.jump(2);
    settle();
    auto* add = qobject_cast<QQuickItem*>(load.find(QStringLiteral("addSolutionButton")));
    ASSERT_NE(add, nullptr);
    // The middle of the button is computed in its own coordinates and then mapped to the window's,
    // which the click needs. An unscaled button of 100 by 30 at (40, 500) is clicked at (90, 515).
    QTest::mouseClick(window, Qt::LeftButton, {},
                      add->mapToScene(QPointF(add->width() / 2, add->height() / 2)).toPoint());
    settle();
    // Must hold before Return is sent: the check after it, that the intro page is hidden, would
    // also pass if the sheet had never opened.
    ASSERT_TRUE(load.find(QStringLiteral("introPage"))->property("visible").toBool());
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    EXPECT_FALSE(load.find(QStringLiteral("introPage"))->property("visible").toBool()) << "Continue was not pressed";
    EXPECT_EQ(setup.page(), 2) << "the window under the sheet went on";
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The button the keyboard's focus ring is on is the one Return presses; a
// button that only took the focus from a click leaves Return to the default.
TEST_F(SetupWindowTest, ReturnPressesTheButtonTheFocusRingIsOn) {
    QmlLoad load(QStringLiteral("windows/SetupWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    auto* window = showWindow(load);
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto& setup = model().setup();
    // Back is disabled on page 0, so the test starts on page 1, where there is a page to go back
    // to.
    setup.jump(1);
    settle();
    auto* back = qobject_cast<QQuickItem*>(load.find(QStringLiteral("backButton")));
    ASSERT_NE(back, nullptr);
    // The focus reason decides the ring: Qt Quick Controls set visualFocus for focus that came by
    // keyboard, such as Tab, and not for focus that came by mouse.
    back->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(back->property("visualFocus").toBool());
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    EXPECT_EQ(setup.page(), 0) << "Return pressed the default button, not the focused Back";

    // The first half ended on page 0. Starting from page 1 again keeps the outcomes distinct: Back
    // would give 0, the default button gives 2.
    setup.jump(1);
    settle();
    back->forceActiveFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(back->property("visualFocus").toBool());
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    EXPECT_EQ(setup.page(), 2);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(SetupWindowTest, ADownloadedModelTurnsSkipIntoContinueInPlace) {
    QmlLoad load(QStringLiteral("windows/SetupWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    // The file comes after the window has loaded, so the checks below show that the open page
    // updates without being reloaded or left.
    installWhisperModel("ggml-base.en.bin");
    EXPECT_EQ(model().setup().page(), 0);
    // Done outranks current: page 0 is still the one shown, yet its step has the check mark
    // instead of "1.circle".
    EXPECT_EQ(step(0)["symbol"].toString(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(load.find(QStringLiteral("forwardButton"))->property("text").toString(), QStringLiteral("Continue"));
    EXPECT_EQ(load.find(QStringLiteral("pageSummary"))->property("text").toString(),
              QString::fromStdString(WhisperModelCatalog::displayName("ggml-base.en.bin")));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Process variables set for one test and put back after it.
class ScopedVariables {
public:
    // Takes name and wanted value; std::nullopt means the variable is to be absent, which is not
    // the same as empty. List each name once, because a second entry would record the value set by
    // the first as the earlier one.
    explicit ScopedVariables(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
        for (auto& [name, value] : values) {
            // getenv() returns a pointer into the environment, which a later setenv() or
            // unsetenv() may make invalid. The text is therefore copied into saved_ before the
            // variable is touched.
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // Runs when the scope ends, also when a failed ASSERT returns early from the test, so later
    // tests in the process get the earlier environment.
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // The values found before the change; std::nullopt marks a variable that did not exist and has
    // to be removed again.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The page's Download names no model before its file is there, and a failed
// download says why on the page itself; a file that arrives is chosen.
TEST_F(SetupWindowTest, ModelIsChosenOnArrivalAndAFailureShowsOnThePage) {
    // Every web address goes through a proxy that refuses at once: the download fails here, offline.
    ScopedVariables offline({{"https_proxy", "http://127.0.0.1:9"},
                             {"HTTPS_PROXY", std::nullopt},
                             {"no_proxy", std::nullopt},
                             {"NO_PROXY", std::nullopt}});
    // The first model() call of this test stands here, after the variables are set, so the model
    // never works with the earlier proxy settings.
    QmlLoad load(QStringLiteral("windows/SetupWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    window->show();
    QCoreApplication::processEvents();
    auto& manager = model().setup().whisperModels();
    const auto& queue = folder_.queue();
    auto* error = load.find(QStringLiteral("whisperError"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->property("visible").toBool());

    auto* download = testing::findItem(window->contentItem(), QStringLiteral("download_ggml-tiny.en.bin"));
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(download, "clicked"));
    // True before the queue has run: the click registers the transfer at once, and only its
    // outcome comes later.
    EXPECT_TRUE(manager.isTransferring("ggml-tiny.en.bin"));
    EXPECT_FALSE(manager.selectedFileName().has_value()) << "chosen before its file exists";
    // Asks for the key itself and not its value, so storing even an empty choice would count as
    // choosing.
    EXPECT_FALSE(folder_.defaults()->contains(WhisperModelManager::selectedModelKey));
    // A failed transfer also leaves the list, so this wait ends on failure and lastError() then
    // tells how it went.
    queue->runUntil([&] { return manager.transfers().empty(); });
    ASSERT_TRUE(manager.lastError().has_value());
    EXPECT_FALSE(manager.selectedFileName().has_value());
    EXPECT_FALSE(folder_.defaults()->contains(WhisperModelManager::selectedModelKey));
    // The manager already has its error; the page shows it after Qt's events have been handled.
    QCoreApplication::processEvents();
    EXPECT_TRUE(error->property("visible").toBool());
    EXPECT_EQ(error->property("message").toString(), QString::fromStdString(*manager.lastError()));

    // A model file that arrives (here copied in) is chosen, and the error goes with the new transfer.
    const auto file = folder_.path() / "elsewhere" / "ggml-base.en.bin";
    // A folder beside the models folder, so that the file has to be brought in by a transfer and
    // is not simply found by a refresh.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "model";
    model().settings().addModelFile(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    // Both conditions are needed. The list of transfers can be empty before the copy has begun, so
    // the wait also asks for an installed model.
    queue->runUntil([&] { return manager.transfers().empty() && !manager.installed().empty(); });
    EXPECT_EQ(manager.selectedFileName(), "ggml-base.en.bin");
    EXPECT_EQ(folder_.defaults()->stringValue(WhisperModelManager::selectedModelKey), "ggml-base.en.bin");
    QCoreApplication::processEvents();
    EXPECT_FALSE(error->property("visible").toBool());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(SetupWindowTest, MakeDefaultMovesTheDefaultAndSaves) {
    auto& setup = model().setup();
    // Counts calls of the saver, which separates a change that is saved from a request that is
    // ignored.
    int saves = 0;
    setup.setSolutionsSaver([&] { ++saves; });
    const AISolution added(Uuid::random(), "Claude at work", LLMProviderKind::anthropic, "claude-test");
    // get() is copied into a local list, so adding to it changes nothing in the model until set()
    // puts the whole list back. Adding alone leaves the built-in solution as default.
    auto list = model().analysis().aiSolutions.get();
    list.save(added);
    model().analysis().aiSolutions.set(list);
    const auto builtIn = QString::fromStdString(AISolution::copyAndPasteID().text());
    const auto addedId = QString::fromStdString(added.id.text());

    // Four refusals for different reasons: no choice, the present default, text that is no id, and
    // a well-formed id that no solution has.
    EXPECT_FALSE(setup.canMakeDefault(QString()));  // nothing chosen
    EXPECT_FALSE(setup.canMakeDefault(builtIn));    // already the default
    EXPECT_FALSE(setup.canMakeDefault(QStringLiteral("not-an-id")));
    EXPECT_FALSE(setup.canMakeDefault(QString::fromStdString(Uuid::random().text())));
    EXPECT_TRUE(setup.canMakeDefault(addedId));

    const auto rows = setup.aiSolutions();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].toMap()["isBuiltIn"].toBool());
    EXPECT_TRUE(rows[0].toMap()["isDefault"].toBool());

    // Asking for the solution that is already default is ignored, so the saver is not called and
    // the count stays at 0.
    setup.makeDefaultSolution(builtIn);
    EXPECT_EQ(saves, 0);
    setup.makeDefaultSolution(addedId);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(model().analysis().aiSolutions.get().defaultID(), added.id);
    // The summary names the default and counts the others: two solutions less the default gives "1
    // more".
    EXPECT_EQ(step(2)["summary"].toString(), QStringLiteral("Claude at work (default) and 1 more"));
    EXPECT_FALSE(setup.canMakeDefault(addedId));
}

TEST_F(SetupWindowTest, AISolutionsPageOffersMakeDefaultOnlyForAnotherSolution) {
    // The ampersand in the name has to reach the page summary below unchanged, neither dropped nor
    // escaped.
    const AISolution added(Uuid::random(), "Local & small", LLMProviderKind::ollama, "llama3");
    auto list = model().analysis().aiSolutions.get();
    list.save(added);
    model().analysis().aiSolutions.set(list);
    QmlLoad load(QStringLiteral("windows/SetupWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    model().setup().jump(2);
    QCoreApplication::processEvents();
    auto* page = load.find(QStringLiteral("aiProviderPage"));
    auto* makeDefault = load.find(QStringLiteral("makeDefaultButton"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(makeDefault, nullptr);
    EXPECT_FALSE(makeDefault->property("enabled").toBool());  // nothing chosen

    // Setting `selected` stands in for picking a row. The button's state is read straight
    // afterwards with no events run between, so it has to follow the property directly.
    page->setProperty("selected", QString::fromStdString(AISolution::copyAndPasteID().text()));
    EXPECT_FALSE(makeDefault->property("enabled").toBool());  // already the default
    page->setProperty("selected", QString::fromStdString(added.id.text()));
    EXPECT_TRUE(makeDefault->property("enabled").toBool());
    QMetaObject::invokeMethod(makeDefault, "clicked");
    EXPECT_EQ(model().analysis().aiSolutions.get().defaultID(), added.id);
    // The selection has not changed, but the selected solution has become the default, so there is
    // nothing left to offer.
    EXPECT_FALSE(makeDefault->property("enabled").toBool());
    EXPECT_EQ(load.find(QStringLiteral("pageSummary"))->property("text").toString(),
              QStringLiteral("Local & small (default) and 1 more"));

    // A double click edits an added solution in the sheet, as in Settings; the built-in one has nothing to edit.
    auto* sheet = model().solutions().sheetObject();
    ASSERT_NE(sheet, nullptr);
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    auto* builtInRow = testing::findItem(
        window->contentItem(),
        QStringLiteral("setupSolutionRow_") + QString::fromStdString(AISolution::copyAndPasteID().text()));
    auto* addedRow = testing::findItem(window->contentItem(),
                                       QStringLiteral("setupSolutionRow_") + QString::fromStdString(added.id.text()));
    ASSERT_NE(builtInRow, nullptr);
    ASSERT_NE(addedRow, nullptr);
    // Asserting that the signal could be raised matters here: with a wrong name the sheet would
    // stay shut as well, and the next check would pass for nothing.
    ASSERT_TRUE(QMetaObject::invokeMethod(builtInRow, "doubleClicked"));
    EXPECT_FALSE(sheet->property("open").toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(addedRow, "doubleClicked"));
    EXPECT_TRUE(sheet->property("open").toBool());
    EXPECT_TRUE(sheet->property("editing").toBool());
    EXPECT_EQ(page->property("selected").toString(), QString::fromStdString(added.id.text()));
    QMetaObject::invokeMethod(sheet, "close");

    // Leaving the page and coming back forgets the choice.
    model().setup().jump(3);
    model().setup().jump(2);
    // Qt deletes objects given to deleteLater() through this event, and it is sent by hand so that
    // find() meets the new page and not an old one of the same name. `page` and `makeDefault`
    // belong to the page that was left, so neither is used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the pages left behind
    EXPECT_EQ(load.find(QStringLiteral("aiProviderPage"))->property("selected").toString(), QString());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(SetupWindowTest, SendingWorkShowsInTheHeaderAtOnce) {
    QmlLoad load(QStringLiteral("windows/SetupWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto& setup = model().setup();
    setup.jump(3);
    auto* sendWork = load.find(QStringLiteral("sendWorkSwitch"));
    ASSERT_NE(sendWork, nullptr);
    EXPECT_FALSE(sendWork->property("checked").toBool());
    EXPECT_FALSE(step(3)["isDone"].toBool());

    setup.setSendsWork(true);
    // The default is written within the call, while the step and the switch below are checked only
    // after events have run.
    EXPECT_TRUE(folder_.defaults()->boolValue(ModelRules::remoteDispatchEnabledKey, false));
    QCoreApplication::processEvents();  // the settings' change notice is queued
    EXPECT_EQ(step(3)["summary"].toString(), QStringLiteral("Sending work"));
    EXPECT_EQ(step(3)["symbol"].toString(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(sendWork->property("checked").toBool());
    // The last page says Done whether or not its step is done:
    // EveryPageLoadsAndTheFooterFollowsThePage sees the same label with sending off.
    EXPECT_EQ(load.find(QStringLiteral("forwardButton"))->property("text").toString(), QStringLiteral("Done"));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
