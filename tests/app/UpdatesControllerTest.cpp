/*
 * Tests the update check from feed to message, with a loopback server playing the site that holds
 * the feed. Each test serves a feed, builds a model whose controller points at it, starts a check
 * by menu, start-up or schedule, and runs the main queue until the controller can check again.
 * State, message, link, the resultReady signal and the number of requests then show what the check
 * did. The three ways in differ in when they may run and in what they announce, and most tests are
 * about that difference.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "kit/LoopbackServer.h"
#include "model/AppModel.h"
#include "model/mainwindow/MainWindowHooks.h"
#include "model/mainwindow/MainWindowModel.h"
#include "support/Version.h"

namespace velmarin::app {
namespace {

using testing::ModelFolder;
using testkit::LoopbackServer;

std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Velmarin</title>" + items + "</channel></rss>";
}

// Both texts go into the XML unescaped, so they must not hold markup characters.
std::string item(const std::string& version, const std::string& link = "https://example.org/download/") {
    return "<item><version>" + version + "</version><link>" + link + "</link></item>";
}

// The running version with its first part raised or lowered by one.
std::string shifted(int by) {
    // With version 1.13.2, shifted(+1) gives 2.13.2. Working from the running version keeps the
    // feeds newer than the app after a version change.
    const auto version = *Version::parse(appVersion);
    std::string text = std::to_string(version.parts()[0] + by);
    for (std::size_t index = 1; index < version.parts().size(); ++index)
        text += "." + std::to_string(version.parts()[index]);
    return text;
}

class UpdatesControllerTest : public ::testing::Test {
protected:
    UpdatesControllerTest() { testing::application(); }

    // Builds a fresh model on the same folder and server. The model from an earlier call is
    // destroyed, so references to its controller end here; passing nullopt as feedPath leaves the
    // update feed unset.
    AppModel& model(std::vector<std::string> arguments = {"velmarin"},
                    std::optional<std::string> feedPath = "/appcast.xml") {
        auto services = folder_.services(std::move(arguments));
        if (feedPath) services.updateFeed = server_.url(*feedPath);
        model_ = std::make_unique<AppModel>(std::move(services));
        return *model_;
    }

    void serveFeed(const std::string& body, const std::string& path = "/appcast.xml") {
        // Serving the same path again replaces the answer for the next request.
        server_.serve(path, LoopbackServer::Response::text(body, 200, "application/rss+xml"));
    }

    // Runs the main queue until the running check has answered.
    void settle(UpdatesController& updates) {
        // A check in progress makes canCheck false, and its answer makes it true again. With
        // updates off it stays false, so the test without a feed uses runAll instead.
        folder_.queue()->runUntil([&] { return updates.canCheck(); });
    }

    ModelFolder folder_;
    LoopbackServer server_;
    // Declared last and so destroyed first, while the folder and server it uses still exist.
    std::unique_ptr<AppModel> model_;
};

TEST_F(UpdatesControllerTest, WithoutAFeedUpdatesAreOff) {
    auto& updates = model({"velmarin", "--check-updates"}, std::nullopt).updates();
    EXPECT_FALSE(updates.enabled());
    EXPECT_FALSE(updates.canCheck());
    EXPECT_EQ(updates.feedAddress(), std::nullopt);

    QSignalSpy ready(&updates, &UpdatesController::resultReady);
    // All three ways in must do nothing without a feed, even though the launch argument asks for a
    // check.
    updates.checkForUpdates();
    updates.startupCheck();
    updates.scheduledCheck();
    folder_.queue()->runAll();
    EXPECT_EQ(updates.state(), QStringLiteral("idle"));
    EXPECT_EQ(ready.count(), 0);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdatesControllerTest, ComparesTheFeedWithThisVersion) {
    struct Case {
        const char* name;
        std::string items;
        QString state;
        QString link;
    };
    // In NewestOfSeveral the highest version stands in the middle, so neither the first nor the
    // last item can be taken by position; the link must come from the same item as the version.
    const Case cases[] = {
        {"Newer", item(shifted(+1), "https://example.org/next/"), "newer", "https://example.org/next/"},
        {"NewestOfSeveral",
         item(shifted(+1), "https://example.org/a/") + item(shifted(+2), "https://example.org/b/") +
             item(appVersion.data()),
         "newer", "https://example.org/b/"},
        {"Equal", item(appVersion.data()), "current", ""},
        {"Older", item("0.0.1"), "current", ""},
        {"NoReleases", "", "current", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        serveFeed(feed(test.items));
        auto& updates = model().updates();
        QSignalSpy ready(&updates, &UpdatesController::resultReady);
        updates.checkForUpdates();
        // The answer arrives through the main queue, which has not run yet, so the checking state
        // can still be seen.
        EXPECT_FALSE(updates.canCheck());
        EXPECT_EQ(updates.state(), QStringLiteral("checking"));
        settle(updates);
        EXPECT_EQ(updates.state(), test.state);
        EXPECT_EQ(updates.link(), test.link);
        // A check asked for by hand reports its result whatever it is, also when nothing is newer.
        EXPECT_EQ(ready.count(), 1);
        if (test.state == QStringLiteral("newer")) {
            EXPECT_TRUE(updates.message().contains(QStringLiteral("package manager")))
                << updates.message().toStdString();
        } else {
            EXPECT_TRUE(updates.message().contains(updates.currentVersion())) << updates.message().toStdString();
        }
    }
}

// The main window's start-up checks when launched with "--check-updates", and only then.
TEST_F(UpdatesControllerTest, TheWindowsStartUpChecksWhenAsked) {
    serveFeed(feed(item(shifted(+1))));
    // The plain launch goes first and must send nothing, so the single request counted after the
    // loop belongs to the second launch.
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "--check-updates" : "plain launch");
        auto& updates = model(asked ? std::vector<std::string>{"velmarin", "--check-updates"}
                                    : std::vector<std::string>{"velmarin"})
                            .updates();
        QSignalSpy ready(&updates, &UpdatesController::resultReady);
        MainWindowModel window(*model_, standardMainWindowHooks(*model_, {}, {}));
        bool finished = false;
        QObject::connect(&window, &MainWindowModel::startUpFinished, [&] { finished = true; });
        window.startUp();
        folder_.queue()->runUntil([&] { return finished; });
        // The window finishing its start-up doesn't mean that the check has answered, so that is
        // awaited too. In the plain launch no check is running.
        settle(updates);
        EXPECT_EQ(ready.count(), asked ? 1 : 0);
        EXPECT_EQ(updates.state(), asked ? QStringLiteral("newer") : QStringLiteral("idle"));
    }
    EXPECT_EQ(server_.requests().size(), 1u);
}

// A feed that can't be read is a message in the window, never a crash.
TEST_F(UpdatesControllerTest, ABadFeedIsAMessage) {
    struct Case {
        const char* name;
        LoopbackServer::Response response;
        const char* reason;
    };
    // Each case fails at a different step: the status, the size, the XML or what it contains. In
    // EntityBomb, b would expand to 10 times 10 characters, but the expected reason is the
    // document type, not the version.
    const Case cases[] = {
        {"NotXml", LoopbackServer::Response::text("<rss><channel>", 200, "application/xml"), "not valid XML"},
        {"EntityBomb",
         LoopbackServer::Response::text("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
                                        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                        "<rss><channel><item><version>&b;</version></item></channel></rss>",
                                        200, "application/xml"),
         "document type"},
        {"NotRss", LoopbackServer::Response::text("<feed/>", 200, "application/xml"), "not an RSS feed"},
        {"Missing", LoopbackServer::Response::text("gone", 404), "status 404"},
        {"TooLarge", LoopbackServer::Response::text(std::string(2 * UpdateFeed::maxBytes, 'x')), "Couldn't read"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        server_.serve("/appcast.xml", test.response);
        auto& updates = model().updates();
        updates.checkForUpdates();
        settle(updates);
        EXPECT_EQ(updates.state(), QStringLiteral("failed"));
        EXPECT_TRUE(updates.message().contains(QString::fromUtf8(test.reason))) << updates.message().toStdString();
        // Whatever the reason, the message offers another try, and the checks below make sure that
        // one is possible and that no link is left to follow.
        EXPECT_TRUE(updates.message().contains(QStringLiteral("try again"))) << updates.message().toStdString();
        EXPECT_TRUE(updates.link().isEmpty());
        EXPECT_TRUE(updates.canCheck());
    }
}

// A scripted run checks once at start-up and refuses the schedule; the menu still works.
TEST_F(UpdatesControllerTest, ScriptedRunRefusesOnlyScheduledChecks) {
    serveFeed(feed(item(shifted(+1))));
    auto& scripted = model({"velmarin", "--check-updates"}).updates();
    scripted.scheduledCheck();
    // A refusal is immediate: no check starts, the reason is kept in lastRefusal, and the server
    // hears nothing.
    EXPECT_TRUE(scripted.canCheck());
    EXPECT_EQ(scripted.lastRefusal(), "A scripted run checks on its own.");
    EXPECT_TRUE(server_.requests().empty());

    scripted.startupCheck();
    settle(scripted);
    EXPECT_EQ(scripted.state(), QStringLiteral("newer"));
    scripted.checkForUpdates();
    settle(scripted);
    // One request from start-up and one from the menu; the refused schedule added none.
    EXPECT_EQ(server_.requests().size(), 2u);

    // Without the argument the start-up check does nothing and the schedule runs.
    auto& plain = model().updates();
    plain.startupCheck();
    EXPECT_TRUE(plain.canCheck());
    EXPECT_EQ(server_.requests().size(), 2u);
    QSignalSpy ready(&plain, &UpdatesController::resultReady);
    plain.scheduledCheck();
    settle(plain);
    EXPECT_EQ(server_.requests().size(), 3u);
    // The refusal belonged to the earlier controller; this one has refused nothing.
    EXPECT_EQ(plain.lastRefusal(), std::nullopt);
    EXPECT_EQ(plain.state(), QStringLiteral("newer"));
    EXPECT_EQ(ready.count(), 1);
}

// On the schedule only a newer version is worth interrupting for.
TEST_F(UpdatesControllerTest, ScheduledChecksAnnounceOnlyANewerVersion) {
    serveFeed(feed(item(appVersion.data())));
    auto& updates = model().updates();
    QSignalSpy ready(&updates, &UpdatesController::resultReady);
    updates.scheduledCheck();
    settle(updates);
    // The check did go out. It ends without a signal and back in idle, where the same feed checked
    // by hand would give "current".
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(updates.state(), QStringLiteral("idle"));

    // A failure on the schedule is as quiet as an equal version: no signal, and no "failed" state.
    server_.serve("/appcast.xml", LoopbackServer::Response::text("broken", 500));
    updates.scheduledCheck();
    settle(updates);
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(updates.state(), QStringLiteral("idle"));
}

// Another sharing site moves the feed next to it, from the next check on.
TEST_F(UpdatesControllerTest, TheSharingSiteOverridesTheFeed) {
    serveFeed(feed(item(appVersion.data())), "/appcast.xml");
    // The two feeds differ in version, so the state at the end also tells which one was read.
    serveFeed(feed(item(shifted(+1))), "/site/appcast.xml");
    auto& updates = model().updates();
    EXPECT_EQ(updates.feedAddress(), server_.url("/appcast.xml"));

    // Set after the controller was built: the address is worked out from the defaults when asked
    // for, so no restart is needed.
    folder_.defaults()->set("exchangeSite", server_.url("/site/"));
    EXPECT_EQ(updates.feedAddress(), server_.url("/site/appcast.xml"));
    updates.checkForUpdates();
    settle(updates);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].path, "/site/appcast.xml");
    EXPECT_EQ(updates.state(), QStringLiteral("newer"));

    // A setting that isn't an address is passed over, and the configured feed applies again.
    folder_.defaults()->set("exchangeSite", "not an address");
    EXPECT_EQ(updates.feedAddress(), server_.url("/appcast.xml"));
}

// Every outcome goes to the developer trace, scheduled checks too; refusals do not.
TEST_F(UpdatesControllerTest, TracesEachOutcome) {
    BackgroundWork work(folder_.queue());
    std::vector<std::string> lines;
    // Builds the controller without an AppModel, so the test can fix the version at 1.13.2 and
    // collect the trace lines. The expected texts below depend on that version.
    const auto make = [&](std::vector<std::string> arguments) {
        return std::make_unique<UpdatesController>(UpdatesController::Dependencies{
            server_.url("/appcast.xml"), folder_.defaults(), std::make_shared<HttpClient>(), std::move(arguments),
            "1.13.2", work, [&](const std::string& line) { lines.push_back(line); }});
    };
    auto updates = make({"velmarin"});
    serveFeed(feed(item("1.14.0", "https://example.org/1.14")));
    updates->scheduledCheck();
    settle(*updates);
    serveFeed(feed(item("1.13.2")));
    updates->checkForUpdates();
    settle(*updates);
    server_.serve("/appcast.xml", LoopbackServer::Response::text("gone", 404));
    updates->checkForUpdates();
    settle(*updates);
    // This controller lives for one statement only, which is enough because the refusal comes at
    // once. It leaves no line, so four checks make three lines.
    make({"velmarin", "--check-updates"})->scheduledCheck();
    EXPECT_EQ(lines, (std::vector<std::string>{"updates: found 1.14.0 (1.14.0)",
                                               "updates: none (Velmarin 1.13.2 is the newest version.)",
                                               "updates: aborted: The update feed answered with status 404."}));
    // work was declared before lines and updates and would outlive them, so it is shut down here
    // while both still exist.
    work.shutDown();
}

}  // namespace
}  // namespace velmarin::app
