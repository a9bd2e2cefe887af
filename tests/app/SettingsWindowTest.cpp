/*
 * Loads the Settings window's QML over a real app model and checks it from the outside: items are
 * looked up by object name, their properties read, and keys and clicks sent to the window. Each
 * test builds its own WindowHarness, which joins a temporary data folder, a recording desktop, a
 * fake network host, the model and the loaded window. Work the model queues runs when the test
 * drains the folder's queue, so a test calls settle() after an action and before it looks at the
 * result. Most tests end by checking that the QML gave no warnings, which catches a broken binding
 * that no other check touches.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "SettingsFakes.h"
#include "VisualTree.h"
#include "model/AppModel.h"
#include "platform/WindowKeys.h"
#include "rules/ModelRules.h"
#include "sharing/PublishError.h"
#include "sharing/PublishTarget.h"

namespace velmarin::app {
namespace {

using testing::FakeNetworkHost;
using testing::ModelFolder;
using testing::QmlLoad;
using testing::RecordingDesktop;

// The window over a model of a temporary data folder, with a fake network host.
struct WindowHarness {
    // prepare runs before the model is made, so the files and defaults it writes are there when
    // the model and the window first read them. The queue is drained before the QML loads, so the
    // window starts over a model whose queued start-up work is done.
    explicit WindowHarness(std::function<void(ModelFolder&)> prepare = {}) {
        testing::application();
        if (prepare) prepare(folder);
        auto services = folder.services();
        // Swapped in before the services are moved into the model. The harness keeps its own
        // shared pointer, through which a test reads what was revealed or sets a failure.
        services.desktop = desktop;
        model = std::make_unique<AppModel>(std::move(services));
        folder.queue()->runAll();
        // The QML gets plain pointers to the model and the host, so both have to outlive load.
        load = std::make_unique<QmlLoad>(
            QStringLiteral("windows/SettingsWindow.qml"),
            QVariantMap{{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(model.get())},
                        {QStringLiteral("networkHost"), QVariant::fromValue<QObject*>(&host)}});
    }
    ~WindowHarness() {
        // The window goes first because its bindings point at the model. The last drain runs what
        // is still queued after both are gone, while the folder and its queue exist.
        load.reset();
        model.reset();
        folder.queue()->runAll();
    }
    QObject* find(const char* name) const { return load->find(QString::fromUtf8(name)); }
    // An item that isn't found gives an invalid QVariant, which converts to false, 0 or an empty
    // string instead of crashing the test.
    QVariant property(const char* name, const char* property) const {
        auto* object = find(name);
        return object ? object->property(property) : QVariant();
    }
    // The queue runs first, so that events posted by its work are delivered to the window in the
    // same call. Work that those events queue in turn waits for the next call.
    void settle() {
        folder.queue()->runAll();
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so this order keeps the folder, desktop and host
    // alive longer than the model and the window that use them. Keep load last.
    ModelFolder folder;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    FakeNetworkHost host;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QmlLoad> load;
};

TEST(SettingsWindow, LoadsEverySectionWithoutWarnings) {
    WindowHarness h;
    // The root is null if the QML failed to load, and the cast also gives null for a root that is
    // no window; the warnings printed with the failure help tell which.
    auto* window = qobject_cast<QQuickWindow*>(h.load->root());
    ASSERT_NE(window, nullptr) << h.load->warnings().toStdString();
    EXPECT_EQ(window->title(), QStringLiteral("Settings"));
    for (const char* section :
         {"aiSolutionsSection", "transcriptionSection", "availableModelsSection", "storageSection", "networkSection",
          "sharingSection", "sitesSection", "diagnosticsSection"}) {
        EXPECT_NE(h.find(section), nullptr) << section;
    }
    // Showing the window lays it out and can bring up warnings that loading alone doesn't, so the
    // warnings are read after this.
    window->show();
    h.settle();
    EXPECT_TRUE(h.load->warnings().isEmpty()) << h.load->warnings().toStdString();
}

// The texts that send a person to add a publishing site or its token name the
// section of this window where the site form is.
TEST(SettingsWindow, TheSiteHintsNameTheSectionWithTheSiteForm) {
    WindowHarness h;
    ASSERT_NE(h.load->root(), nullptr) << h.load->warnings().toStdString();
    QString sectionTitle;
    // Climbs from the token field to the nearest ancestor whose object name ends in "Section" and
    // takes its title. The expected place is thus read from the window itself, and the test still
    // holds if the form moves to another section or the section gets a new title, as long as the
    // hints follow.
    for (QQuickItem* item = qobject_cast<QQuickItem*>(h.find("siteToken")); item != nullptr;
         item = item->parentItem()) {
        if (item->objectName().endsWith(QStringLiteral("Section"))) {
            sectionTitle = item->property("title").toString();
            break;
        }
    }
    // Also fails if the token field is missing or sits outside every section.
    ASSERT_FALSE(sectionTitle.isEmpty());
    ASSERT_NE(h.find("addSite"), nullptr);

    // The publish sheet opens over the same model. No site was prepared in its data folder, so the
    // sheet has to show its noSite part.
    QmlLoad publish(
        QStringLiteral("sheets/PublishSheetContent.qml"),
        {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(h.model.get())}, {QStringLiteral("active"), true}});
    ASSERT_NE(publish.root(), nullptr) << publish.warnings().toStdString();
    h.settle();
    auto* noSite = publish.find(QStringLiteral("noSite"));
    ASSERT_NE(noSite, nullptr);
    ASSERT_TRUE(noSite->property("visible").toBool());
    QString hint;
    // The hint is recognised by its words, not by an object name. Children without a text property
    // give an empty string and are passed over; if several match, the last one is used.
    for (auto* label : noSite->findChildren<QObject*>()) {
        const QString text = label->property("text").toString();
        if (text.contains(QStringLiteral("Settings \u203A"))) hint = text;
    }
    ASSERT_FALSE(hint.isEmpty());
    // The title must be followed by a space or a full stop, so that a longer word starting the
    // same way doesn't pass: for a title "Site", the text "Settings › Sites." is refused.
    const QString place = QStringLiteral("Settings \u203A ") + sectionTitle;
    for (const QString& text : {hint, QString::fromStdString(PublishError::noToken("Fans").what())}) {
        EXPECT_TRUE(text.contains(place + QStringLiteral(" ")) || text.contains(place + QStringLiteral(".")))
            << text.toStdString() << " does not send the person to " << place.toStdString();
    }
}

// A reveal the desktop can't do is said in the window, with what to do; OK,
// clicked or answered by Return, takes the alert away.
TEST(SettingsWindow, AFailedRevealSaysSoInTheWindow) {
    // Each way of answering gets a fresh harness, so the second round has to raise and close an
    // alert of its own.
    for (const bool byKey : {false, true}) {
        WindowHarness h;
        // Set before the click, because the fake reports the failure from within reveal().
        h.desktop->failure = "No file manager answered";
        auto* window = qobject_cast<QQuickWindow*>(h.load->root());
        ASSERT_NE(window, nullptr) << h.load->warnings().toStdString();
        // The click goes to a point in the window, so the window is made tall enough for the
        // button to lie inside it and not be scrolled out of view.
        window->setHeight(2400);
        window->show();
        window->requestActivate();
        h.settle();
        auto* reveal = testing::findButton(qobject_cast<QQuickItem*>(h.find("storageSection")),
                                           QStringLiteral("Reveal"));
        ASSERT_NE(reveal, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, {}, testing::centreInWindow(reveal));
        h.settle();
        ASSERT_EQ(h.desktop->revealed.size(), 1U);
        // While an opening transition runs, a popup is visible but not yet opened, so either one
        // counts here. The wait below is for the fully opened alert.
        EXPECT_TRUE(h.property("revealAlert", "opened").toBool() || h.property("revealAlert", "visible").toBool());
        EXPECT_EQ(h.property("revealAlertMessage", "text").toString(), QStringLiteral("No file manager answered"));
        QQuickItem* ok = nullptr;
        // Waits until the alert has finished opening and its OK button can be found. Events are
        // processed inside the condition because the transition needs them to move on; an answer
        // sent too early could be lost.
        h.folder.queue()->runUntil([&] {
            QCoreApplication::processEvents();
            ok = testing::findButton(window->contentItem(), QStringLiteral("OK"));
            return ok != nullptr && h.property("revealAlert", "opened").toBool();
        });
        if (byKey)
            QTest::keyClick(window, Qt::Key_Return);
        else
            QTest::mouseClick(window, Qt::LeftButton, {}, testing::centreInWindow(ok));
        h.settle();
        // The answer has to reach the model, not just hide the popup: the failure kept in the
        // settings object must be empty again.
        EXPECT_EQ(h.model->property("settings").value<QObject*>()->property("revealFailure").toString(), QString())
            << (byKey ? "Return" : "a click on OK") << " left the alert open";
        EXPECT_TRUE(h.load->warnings().isEmpty()) << h.load->warnings().toStdString();
    }
}

// Started from a desktop the working folder is "/": Add Model File… looks in
// the home folder instead.
TEST(SettingsWindow, AddModelFileOpensInTheHomeFolder) {
    WindowHarness h;
    const QString working = QDir::currentPath();
    // If the two folders were the same, a dialog that opened in the working folder would pass as
    // well.
    ASSERT_NE(QDir::homePath(), working) << "the test can't tell the two apart";
    auto* dialog = h.find("modelFileDialog");
    ASSERT_NE(dialog, nullptr) << h.load->warnings().toStdString();
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath()));
    EXPECT_TRUE(h.load->warnings().isEmpty()) << h.load->warnings().toStdString();
}

TEST(SettingsWindow, SpeakerToggleIsDisabledWithoutModelsAndKeepsItsValue) {
    // The preference is stored as on while the folder holds no models, so the toggle has a value
    // to show that it can't act on yet.
    WindowHarness h([](ModelFolder& folder) { folder.defaults()->set(ModelRules::diarizeAfterTranscribingKey, true); });
    EXPECT_FALSE(h.property("diarizeToggle", "enabled").toBool());
    EXPECT_TRUE(h.property("diarizeToggle", "checked").toBool());
    // Loading the window must not write the preference back. A disabled toggle that stored false
    // would lose the person's choice before the models are installed.
    EXPECT_TRUE(h.folder.defaults()->boolValue(ModelRules::diarizeAfterTranscribingKey));
    // With nothing installed the picker offers only "None installed" and is disabled.
    EXPECT_FALSE(h.property("whisperPicker", "enabled").toBool());
    EXPECT_EQ(h.property("whisperPicker", "displayText").toString(), QStringLiteral("None installed"));
    // No threshold was stored, so this is the default.
    EXPECT_DOUBLE_EQ(h.property("thresholdSlider", "value").toDouble(), 0.3);
    EXPECT_TRUE(h.load->warnings().isEmpty()) << h.load->warnings().toStdString();
}

TEST(SettingsWindow, NetworkSectionFollowsTheHost) {
    WindowHarness h;
    EXPECT_EQ(h.property("networkStatus", "text").toString(), QStringLiteral("Off"));
    EXPECT_FALSE(h.property("pairingRow", "visible").toBool());

    // The member is written directly, so the emit is what makes the window read it again.
    // Accepting jobs without serving yet shows as starting, not as off.
    h.host.acceptJobs = true;
    emit h.host.changed();
    EXPECT_EQ(h.property("networkStatus", "text").toString(), QStringLiteral("Starting…"));

    // All five values are in place before the single emit, so the window never sees a half-set
    // state, such as serving with port 0. The status then joins the port, the announcement and,
    // with no job set, "idle".
    h.host.isServing = true;
    h.host.phase = QStringLiteral("serving");
    h.host.servingPort = 47871;
    h.host.pairingCode = QStringLiteral("ABCD-1234");
    h.host.announcement = QStringLiteral("visible");
    emit h.host.changed();
    EXPECT_EQ(h.property("networkStatus", "text").toString(),
              QStringLiteral("Listening on port 47871 · visible on the network · idle"));
    auto* window = qobject_cast<QQuickWindow*>(h.load->root());
    ASSERT_NE(window, nullptr);
    window->show();
    h.settle();
    EXPECT_TRUE(h.property("pairingRow", "visible").toBool());

    // The port field shows the number without grouping and refuses 0 and 65536.
    EXPECT_EQ(h.property("portField", "text").toString(), QStringLiteral("47871"));
    auto* port = h.find("portField");
    ASSERT_NE(port, nullptr);
    // These are the nearest numbers outside the range 1 to 65535. Only the field's own judgement
    // is tested here: setting the text commits nothing.
    for (const char* refused : {"0", "65536"}) {
        port->setProperty("text", QString::fromUtf8(refused));
        EXPECT_FALSE(port->property("valid").toBool()) << refused;
    }
    port->setProperty("text", QStringLiteral("65535"));
    EXPECT_TRUE(port->property("valid").toBool());
    EXPECT_TRUE(h.load->warnings().isEmpty()) << h.load->warnings().toStdString();
}

TEST(SettingsWindow, ThePortIsAppliedOnlyOnceCommittedAndValid) {
    WindowHarness h;
    auto* port = qobject_cast<QQuickItem*>(h.find("portField"));
    ASSERT_NE(port, nullptr);
    auto* window = port->window();
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    QCoreApplication::processEvents();
    // Sends real key presses, because committing depends on Return and on the focus. Everything is
    // selected first, so the first key replaces the old number; without that the digits would be
    // added to what is already there.
    const auto typeInPort = [&](const char* keys) {
        port->forceActiveFocus();
        QMetaObject::invokeMethod(port, "selectAll");
        for (const char* key = keys; *key != '\0'; ++key) QTest::keyClick(window, *key);
        QCoreApplication::processEvents();
    };
    const auto text = [&] { return port->property("text").toString(); };

    // Typing passes through numbers that are valid on their own (7000 on the way to 70000); none is stored.
    typeInPort("70000");
    // The number out of range has to stay as typed. The steps below need it: Return must refuse
    // it, and one Backspace must turn it into 7000.
    ASSERT_EQ(text(), QStringLiteral("70000"));
    EXPECT_EQ(h.host.portSetting, 47871);
    EXPECT_TRUE(h.property("portProblem", "visible").toBool());
    // A change of the host while typing leaves the field alone.
    h.host.setProperty("phase", QStringLiteral("listening"));
    EXPECT_EQ(text(), QStringLiteral("70000"));
    // Return on a refused number stores nothing and keeps the message.
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.portSetting, 47871);
    EXPECT_TRUE(h.property("portProblem", "visible").toBool());

    // 7000 is valid as soon as the last zero is gone, yet the host keeps 47871 until Return is
    // pressed.
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("7000"));
    EXPECT_EQ(h.host.portSetting, 47871) << "not yet committed";
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.portSetting, 7000);
    EXPECT_FALSE(h.property("portProblem", "visible").toBool());

    // Letters are not dropped to leave the digits around them: the field keeps
    // what was typed, says why it can't be used, and Return stores nothing.
    typeInPort("8o8o");
    EXPECT_EQ(text(), QStringLiteral("8o8o"));
    EXPECT_TRUE(h.property("portProblem", "visible").toBool());
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.portSetting, 7000);

    // The focus leaving commits too.
    typeInPort("5");
    EXPECT_EQ(h.host.portSetting, 7000);
    auto* other = qobject_cast<QQuickItem*>(h.find("secretField"));
    ASSERT_NE(other, nullptr);
    // Moving the focus to another field stands in for Return: 5 is a valid port and is stored now,
    // where a moment ago the host still had 7000.
    other->forceActiveFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.portSetting, 5);
    EXPECT_TRUE(h.load->warnings().isEmpty()) << h.load->warnings().toStdString();
}

// Every new name restarts serving, which must not happen per keystroke.
TEST(SettingsWindow, TheNameIsAppliedOnlyOnceCommittedAndNotBlank) {
    WindowHarness h;
    auto* name = qobject_cast<QQuickItem*>(h.find("networkNameField"));
    ASSERT_NE(name, nullptr);
    auto* window = name->window();
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    QCoreApplication::processEvents();
    const auto text = [&] { return name->property("text").toString(); };
    const auto problemShown = [&] { return h.property("nameProblem", "visible").toBool(); };
    // Types at the cursor without selecting anything, so each caller decides whether the keys
    // replace the text or add to it.
    const auto type = [&](const char* keys) {
        for (const char* key = keys; *key != '\0'; ++key) QTest::keyClick(window, *key);
    };
    EXPECT_EQ(text(), QStringLiteral("Studio"));
    EXPECT_FALSE(problemShown());

    name->forceActiveFocus();
    QMetaObject::invokeMethod(name, "selectAll");
    type("Desk");
    QCoreApplication::processEvents();
    EXPECT_EQ(text(), QStringLiteral("Desk"));
    EXPECT_EQ(h.host.name, QStringLiteral("Studio")) << "not yet committed";
    // A change of the host while typing leaves the field alone.
    h.host.setProperty("phase", QStringLiteral("listening"));
    EXPECT_EQ(text(), QStringLiteral("Desk"));
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.name, QStringLiteral("Desk"));

    // Emptied: refused with its message, on Return and when the focus leaves.
    QMetaObject::invokeMethod(name, "selectAll");
    // Everything is selected, so one Backspace empties the field.
    QTest::keyClick(window, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_TRUE(problemShown());
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.name, QStringLiteral("Desk"));
    // Two spaces make a name that is blank without being empty. It is tried with the focus
    // leaving, where the empty one was tried with Return, and neither may replace "Desk".
    type("  ");
    auto* other = qobject_cast<QQuickItem*>(h.find("secretField"));
    ASSERT_NE(other, nullptr);
    other->forceActiveFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.name, QStringLiteral("Desk"));
    EXPECT_TRUE(problemShown());
    EXPECT_EQ(text(), QStringLiteral("  ")) << "the refused name stays for mending";

    // Longer than service discovery takes: refused the same way.
    name->forceActiveFocus();
    QMetaObject::invokeMethod(name, "selectAll");
    // 64 one-byte characters are one more than the 63 bytes that fit. The Backspace further down
    // removes a single x, which puts the name exactly on the limit, and there it must be accepted.
    const std::string tooLong(64, 'x');
    type(tooLong.c_str());
    QCoreApplication::processEvents();
    EXPECT_TRUE(problemShown());
    // The same item also reports a blank name, so its being visible isn't enough: the words show
    // that the length is what was refused.
    EXPECT_TRUE(h.property("nameProblem", "text").toString().startsWith(QStringLiteral("Use a shorter name")));
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.name, QStringLiteral("Desk"));
    QTest::keyClick(window, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_FALSE(problemShown()) << "63 bytes fit";
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.name, QString::fromStdString(std::string(63, 'x')));

    // The focus leaving commits a good one.
    name->forceActiveFocus();
    QMetaObject::invokeMethod(name, "selectAll");
    type("Studio 2");
    // No Return this time. The typed name has replaced the 63 x's in the field, and losing the
    // focus is what hands it to the host.
    other->forceActiveFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host.name, QStringLiteral("Studio 2"));
    EXPECT_FALSE(problemShown());
    EXPECT_TRUE(h.load->warnings().isEmpty()) << h.load->warnings().toStdString();
}

// A draft can be saved by the button or by the field's accepted signal. Both have to follow the
// same rule, so each refused draft is checked against both.
TEST(SettingsWindow, SecretRowSavesOnlyVisibleDraftsAndKeepsAFailedOne) {
    WindowHarness h;
    auto* field = h.find("secretField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Same on every computer"));

    field->setProperty("text", QStringLiteral("  \t"));
    EXPECT_FALSE(h.property("secretSave", "enabled").toBool());
    // Emits the signal directly, as Return in the field would. The disabled button doesn't stop
    // this path, so the handler has to refuse the draft itself.
    QMetaObject::invokeMethod(field, "accepted");
    EXPECT_TRUE(h.host.savedSecrets.isEmpty());

    // Too short to keep a guesser out: not saved, and the row says why.
    field->setProperty("text", QStringLiteral(" s3cret "));
    // Six characters between two spaces: not blank any more, so here the row also has to give a
    // reason, which disappears with the longer draft below.
    EXPECT_FALSE(h.property("secretSave", "enabled").toBool());
    EXPECT_TRUE(h.property("secretTooShort", "visible").toBool());
    QMetaObject::invokeMethod(field, "accepted");
    EXPECT_TRUE(h.host.savedSecrets.isEmpty());

    field->setProperty("text", QStringLiteral(" s3cret horse battery "));
    EXPECT_TRUE(h.property("secretSave", "enabled").toBool());
    EXPECT_FALSE(h.property("secretTooShort", "visible").toBool());
    QMetaObject::invokeMethod(field, "accepted");
    // The host trims; the row hands over the draft as typed.
    ASSERT_EQ(h.host.savedSecrets, QStringList{QStringLiteral(" s3cret horse battery ")});
    // The fake host doesn't answer by itself, so the test plays both outcomes in turn. After a
    // failure the draft stays, spaces included, so that it can be tried again; success clears the
    // field.
    emit h.host.secretSaved(false);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral(" s3cret horse battery "));
    emit h.host.secretSaved(true);
    EXPECT_EQ(field->property("text").toString(), QString());

    h.host.hasSecret = true;
    h.host.isSavingSecret = true;
    emit h.host.changed();
    // The field is empty after the successful save, so the placeholder is what tells a person that
    // a secret is already stored.
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Replace…"));
    field->setProperty("text", QStringLiteral("another"));
    EXPECT_FALSE(h.property("secretSave", "enabled").toBool());
    EXPECT_TRUE(h.load->warnings().isEmpty()) << h.load->warnings().toStdString();
}

// A typed model-hub token not saved yet keeps the window open on Escape, in
// Settings and on the setup window's speaker page; with the field empty again
// Escape closes the window.
TEST(SettingsWindow, EscapeKeepsATypedHubToken) {
    for (const bool setupWindow : {false, true}) {
        SCOPED_TRACE(setupWindow ? "setup" : "Settings");
        WindowHarness h;
        // Declared after the harness, so it is destroyed before the model it points at. In that
        // round the Settings window stays loaded but hidden, and load refers to the setup window.
        std::unique_ptr<QmlLoad> setup;
        if (setupWindow) {
            setup = std::make_unique<QmlLoad>(
                QStringLiteral("windows/SetupWindow.qml"),
                QVariantMap{{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(h.model.get())}});
        }
        QmlLoad& load = setup ? *setup : *h.load;
        auto* window = qobject_cast<QQuickWindow*>(load.root());
        ASSERT_NE(window, nullptr) << load.warnings().toStdString();
        closeWithKeys(window);
        window->show();
        window->requestActivate();
        // The speaker models' page; showing the window starts it on the first.
        if (setupWindow) h.model->setup().jump(1);
        // Drained after the jump, so the page has changed before its field is looked up and has to
        // be visible.
        h.settle();
        auto* field = qobject_cast<QQuickItem*>(load.find(QStringLiteral("hubTokenField")));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        field->forceActiveFocus();
        testing::typeText(window, QStringLiteral("hf_typed"));
        ASSERT_EQ(field->property("text").toString(), QStringLiteral("hf_typed"));
        QTest::keyClick(window, Qt::Key_Escape);
        h.settle();
        // Checked after settling, so a close that was merely queued or posted would have taken
        // effect by now.
        EXPECT_TRUE(window->isVisible()) << "Escape dropped the typed token";
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("hf_typed"));

        // Emptying the field is all it takes to let Escape through; nothing has to be saved first.
        // This half also proves that the first Escape was held back by the text and not simply
        // lost.
        field->setProperty("text", QString());
        QTest::keyClick(window, Qt::Key_Escape);
        h.settle();
        EXPECT_FALSE(window->isVisible()) << "Escape no longer closes the window";
        EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    }
}

// With VELMARIN_SETTINGS_SHOT naming a PNG file, also saves a picture of the
// window over a data folder with some of everything, for people to look at.
TEST(SettingsWindow, ShowsAFilledDataFolder) {
    WindowHarness h([](ModelFolder& folder) {
        const auto models = folder.path() / "models";
        std::filesystem::create_directories(models);
        // Filler, not a working model: the picker goes by the file's name and size.
        // "ggml-base.en.bin" is offered as "base.en", and 4096 bytes as 4 KB.
        std::ofstream(models / "ggml-base.en.bin") << std::string(4096, 'x');
        folder.defaults()->set(ModelRules::matchThresholdKey, 0.4);
        folder.defaults()->set("exchangeSubmitter", "Ana");
        PublishTargets::save({PublishTarget{Uuid::random(), "Fan Pages", *Url::parse("https://fans.example.org/")}},
                             *folder.defaults());
    });
    // Logged after the window has loaded, so the checks below also show that the diagnostics
    // follow the log while the window is there.
    ProviderIncident incident;
    incident.at = std::chrono::system_clock::now();
    incident.provider = LLMProviderKind::anthropic;
    incident.status = 529;
    incident.message = "Overloaded";
    // The last two texts come back joined in the window, as "The Show › Episode 3 · not retried".
    h.model->analysis().providerLog().append(
        ProviderLog::Entry{Uuid::random(), incident, "The Show › Episode 3", "not retried"});
    h.host.acceptJobs = true;
    h.host.isServing = true;
    h.host.phase = QStringLiteral("serving");
    h.host.servingPort = 47871;
    h.host.pairingCode = QStringLiteral("ABCD");
    h.host.announcement = QStringLiteral("visible");
    h.host.hasSecret = true;
    emit h.host.changed();
    auto* window = qobject_cast<QQuickWindow*>(h.load->root());
    ASSERT_NE(window, nullptr) << h.load->warnings().toStdString();
    window->show();
    h.settle();
    EXPECT_EQ(h.property("whisperPicker", "displayText").toString(), QStringLiteral("base.en · 4 KB"));
    EXPECT_EQ(h.property("submitterField", "text").toString(), QStringLiteral("Ana"));
    EXPECT_TRUE(h.property("copyLast", "enabled").toBool());
    EXPECT_EQ(h.property("providerContext", "text").toString(), QStringLiteral("The Show › Episode 3 · not retried"));
    // The expected path is worked out from this folder's own defaults and not written out, so the
    // check holds on any machine.
    EXPECT_EQ(h.property("podcastsFolder", "text").toString().toStdString(),
              AppPaths::plainPath(AppPaths::defaultPodcastsRoot(*h.folder.defaults())));
    // Without the variable the checks stand alone and no file is written. The window is made tall
    // to get its sections into one picture, and settling lets the layout take the new size before
    // the grab.
    if (const auto* shot = std::getenv("VELMARIN_SETTINGS_SHOT")) {
        window->resize(640, 2600);
        h.settle();
        // save() picks the format from the file name's suffix and returns false if it can't write,
        // so a bad path fails the test.
        EXPECT_TRUE(window->grabWindow().save(QString::fromUtf8(shot)));
    }
    EXPECT_TRUE(h.load->warnings().isEmpty()) << h.load->warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
