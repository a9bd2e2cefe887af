/*
 * Shares a podcast with a fake site on a loopback server and checks what is left behind: the stage
 * shown, the package on disk, the remembered submission and the requests sent. A share announces a
 * submission, uploads its part and asks for completion; tests break or hold one of these steps by
 * replacing a route. Depending on where it stops, the package is deleted, held for another try or
 * moved to Downloads. Most tests must give a token first, since without one nothing is sent. The
 * last two tests check the stored record and the file naming without a site.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <fstream>

#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "FakePublishSite.h"
#include "ModelTestFixture.h"
#include "TempDirectoryOverride.h"
#include "kit/LoopbackServer.h"
#include "packages/AnalyzerPackage.h"
#include "sharing/Exchange.h"
#include "support/FileDescriptor.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeSite;
using testing::ModelFixture;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;
using Status = SubmissionStanding::Status;

// The sharing site is the fake site's "/fans/" root, pointed at through the settings.
class ShareRunTest : public ModelFixture {
protected:
    // The site's address is stored before a test body runs, so no share can start with another
    // one. The podcast has a single episode, and the routes below deal with part 1 only.
    ShareRunTest() {
        defaults_->set(Exchange::siteKey, site_.server.url("/fans/"));
        podcast_ = addPodcast("Daily");
        addEpisodes(podcast_, {{"A", 1}});
    }
    // The answer comes through a callback, so `accepted` is set before done() ends the wait. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    void giveToken() {
        bool accepted = false;
        await([&](std::function<void()> done) {
            model().sharing().setSharingToken("tok-share", [&, done](bool ok) {
                accepted = ok;
                done();
            });
        });
        ASSERT_TRUE(accepted);
    }
    ShareRuns& runs() { return model().shareRuns(); }
    // Reads model_ directly because it is const, so model() must have been called before. An empty
    // result means the table has no entry for the podcast: never shared, or stopped.
    std::optional<ShareStage> stage() const {
        const auto& table = model_->sharing().shares.get();
        const auto found = table.find(podcast_.id);
        return found == table.end() ? std::nullopt : std::optional<ShareStage>(found->second);
    }
    // Starts a share and waits until its task has ended.
    void share(bool transcripts = true, bool speakers = true) {
        // The spy exists before the share starts, so an early end is not missed. It is new for
        // each call, which is why one signal is enough even for a second share in the same test.
        QSignalSpy ended(&runs(), &ShareRuns::shareEnded);
        runs().share(podcast_.id, transcripts, speakers, "Ann", "first go");
        // A share refused at once, for instance for want of a token, is not running here, and
        // waiting for its end could last until the timeout.
        if (!runs().isRunning(podcast_.id)) return;
        waitFor([&] { return ended.count() == 1; });
    }
    // Returns a copy of the failure and not a pointer, since callers pass stage() directly and
    // that temporary is gone after the statement.
    static std::optional<ShareStage::Failed> failed(const std::optional<ShareStage>& current) {
        const auto* failure = current ? std::get_if<ShareStage::Failed>(&current->stage) : nullptr;
        return failure ? std::optional<ShareStage::Failed>(*failure) : std::nullopt;
    }
    // The query for the announcement path also returns the completion posts below it, so these are
    // taken off. Two finished shares make four posts, two of them completions, which leaves 2.
    std::size_t announcements() const {
        return site_.server.requests("POST", "/fans/api/v1/submissions").size() - completions();
    }
    std::size_t completions() const {
        std::size_t count = 0;
        for (const auto& request : site_.server.requests("POST", "/fans/api/v1/submissions/"))
            if (request.path.ends_with("/complete")) ++count;
        return count;
    }
    bool traces(const std::string& line) const {
        const auto lines = traced();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Looks in the temporary folder that tmp_ has put in place, so packages of other tests or
    // programs are not counted.
    std::vector<fs::path> shareFolders() const {
        std::vector<fs::path> found;
        for (const auto& item : fs::directory_iterator(fs::temp_directory_path())) {
            if (item.path().filename().string().starts_with("velmarin-share-")) found.push_back(item.path());
        }
        return found;
    }
    // The part upload of every submission answers what the test says from now on.
    void partAnswers(Response response) {
        // Covers the first three submissions, so the answer also holds for a share that announces
        // a new one. Each handler keeps its own copy of the response, as it is called long after
        // this function has returned.
        for (int n = 1; n <= 3; ++n) {
            site_.server.route("PUT", "/fans/api/v1/submissions/sub-" + std::to_string(n) + "/parts/1",
                               [response](const LoopbackServer::Request&) { return response; });
        }
    }
    void partAnswersNormally() {
        for (int n = 1; n <= 3; ++n) {
            site_.server.route("PUT", "/fans/api/v1/submissions/sub-" + std::to_string(n) + "/parts/1",
                               [this](const LoopbackServer::Request&) {
                                   // The handler is called by the server while the test goes on,
                                   // so the site's state is read under its mutex.
                                   std::lock_guard lock(site_.mutex);
                                   return site_.standing(Status::uploading, true);
                               });
        }
    }

    // Packages are written in a temporary folder of this test's own.
    testing::TempDirectoryOverride tmp_{temp_.path() / "tmp"};
    // The tests count on its naming submissions sub-1, sub-2 and so on in the order they are
    // announced.
    FakeSite site_;
    LibraryEntry podcast_;
};

TEST_F(ShareRunTest, WithoutATokenTheShareFailsAtOnceAndNothingIsWritten) {
    ASSERT_FALSE(model().sharing().hasSharingToken.get());
    const auto before = shareFolders();
    runs().share(podcast_.id, true, true, "Ann", "");
    EXPECT_FALSE(runs().isRunning(podcast_.id));
    const auto failure = failed(stage());
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->canResume);
    EXPECT_FALSE(failure->kept);
    EXPECT_EQ(shareFolders(), before);
    // The missing token is noticed before the site is contacted: not even an announcement goes
    // out.
    EXPECT_TRUE(site_.server.requests().empty());
    EXPECT_TRUE(std::ranges::none_of(traced(), [](const std::string& line) { return line.starts_with("share:"); }));

    // An unknown podcast is left alone altogether.
    const auto stranger = Uuid::random();
    runs().share(stranger, true, true, "Ann", "");
    EXPECT_FALSE(model().sharing().shares->contains(stranger));
}

TEST_F(ShareRunTest, ASentShareIsRememberedAndItsPackageGoes) {
    giveToken();
    share();
    // Kept in a variable because get_if() below returns a pointer into it; a pointer into the
    // temporary from stage() would not last.
    const auto current = stage();
    ASSERT_TRUE(current);
    const auto* sent = std::get_if<ShareStage::Sent>(&current->stage);
    ASSERT_NE(sent, nullptr) << (failed(stage()) ? failed(stage())->message : "");
    EXPECT_EQ(sent->standing.status, Status::pending);
    EXPECT_EQ(ShareRuns::lastSubmission(*defaults_, podcast_.id), "sub-1");
    EXPECT_EQ(runs().outgoing(podcast_.id), nullptr);
    EXPECT_TRUE(shareFolders().empty());

    const auto announce = site_.server.requests("POST", "/fans/api/v1/submissions").front();
    EXPECT_EQ(announce.header("authorization"), "Bearer tok-share");
    const auto body = nlohmann::json::parse(announce.body);
    EXPECT_EQ(body.at("submitter"), "Ann");
    EXPECT_EQ(body.at("note"), "first go");
    EXPECT_TRUE(traces("share: hashing"));
    EXPECT_TRUE(traces("share: announced(id: \"sub-1\")"));
    EXPECT_TRUE(traces("share: pending as sub-1"));

    // Sharing again writes a new package and announces a new submission,
    // which replaces the remembered one.
    share();
    EXPECT_EQ(announcements(), 2u);
    EXPECT_EQ(ShareRuns::lastSubmission(*defaults_, podcast_.id), "sub-2");
}

TEST_F(ShareRunTest, AFailureAfterTheAnnouncementResumesWithTheSamePackage) {
    giveToken();
    // The request itself succeeds with 200, but its body cannot be read as a standing. The share
    // thus fails after sub-1 has been announced, the point from which it can be resumed.
    partAnswers(Response::text("not a standing", 200, "application/json"));
    share();
    const auto failure = failed(stage());
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->canResume);
    EXPECT_FALSE(failure->kept);
    ASSERT_NE(runs().outgoing(podcast_.id), nullptr);
    // A copy, because the next share drops the held package, and its folder's path is still needed
    // at the end to see that it has gone.
    const auto held = *runs().outgoing(podcast_.id);
    EXPECT_EQ(held.submission, "sub-1");
    EXPECT_TRUE(fs::exists(held.zip));
    {
        // Private, and locked against the start-up sweep of another running Velmarin.
        EXPECT_EQ(fs::status(held.folder).permissions(), fs::perms::owner_all);
        // A flock() lock belongs to the opened file and not to the process, so a second open()
        // conflicts with it even within this test. LOCK_NB makes the attempt fail at once instead
        // of waiting.
        const FileDescriptor other(::open(held.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(other.get(), 0);
        EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    }
    // The id is remembered from the announcement on, although this submission was never completed.
    EXPECT_EQ(ShareRuns::lastSubmission(*defaults_, podcast_.id), "sub-1");

    // The same choices again: no new package, no new announcement; the site
    // still takes sub-1's parts, which it has, so only the completion goes.
    site_.later = Status::uploading;
    partAnswersNormally();
    share();
    ASSERT_TRUE(stage() && std::holds_alternative<ShareStage::Sent>(stage()->stage));
    // Still 1 after two shares: the second went on with sub-1. The single completion is also its
    // own, as the first try failed before that step.
    EXPECT_EQ(announcements(), 1u);
    EXPECT_EQ(completions(), 1u);
    EXPECT_FALSE(fs::exists(held.folder));
}

TEST_F(ShareRunTest, OtherChoicesReplaceAHeldPackage) {
    giveToken();
    partAnswers(Response::text("not a standing", 200, "application/json"));
    share(true, true);
    ASSERT_NE(runs().outgoing(podcast_.id), nullptr);
    // The path is copied, since the next share replaces the package it is read from.
    const auto first = runs().outgoing(podcast_.id)->folder;

    // Only the transcripts choice differs, which is enough to give up the held package. The part
    // route still answers badly, so this share fails too and leaves its own package to look at.
    share(false, true);
    EXPECT_FALSE(fs::exists(first));
    ASSERT_NE(runs().outgoing(podcast_.id), nullptr);
    EXPECT_NE(runs().outgoing(podcast_.id)->folder, first);
    EXPECT_EQ(runs().outgoing(podcast_.id)->options, ShareRuns::shareOptions(false, true));
    EXPECT_EQ(announcements(), 2u) << "a new package is a new submission";
}

TEST_F(ShareRunTest, ARefusalDropsThePackageAndOneTooLargeIsKeptInDownloads) {
    giveToken();
    const auto downloads = temp_.path() / "home" / "Downloads";
    fs::create_directories(downloads);
    const auto name = AnalyzerPackage::zipName(podcast_.title);
    // Takes the package's own name in advance, so the kept file has to become "Daily
    // 2.velmarin.zip".
    std::ofstream(downloads / name) << "taken";

    partAnswers(Response::text(R"({"error":"Too large."})", 413, "application/json"));
    share();
    auto failure = failed(stage());
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->canResume);
    // After a 413 another try with the same package is not offered, but the file is moved out for
    // the user. After the 401 below nothing is kept and the package is simply deleted.
    ASSERT_TRUE(failure->kept);
    EXPECT_EQ(failure->kept->filename(), "Daily 2.velmarin.zip");
    EXPECT_TRUE(fs::exists(*failure->kept));
    EXPECT_EQ(runs().outgoing(podcast_.id), nullptr);
    EXPECT_TRUE(shareFolders().empty());
    EXPECT_TRUE(traces("share: failed: " + failure->message + "; kept at " + failure->kept->string()));

    partAnswers(Response::text(R"({"error":"Who are you?"})", 401, "application/json"));
    share();
    failure = failed(stage());
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->canResume);
    EXPECT_FALSE(failure->kept);
    EXPECT_TRUE(shareFolders().empty());
}

TEST_F(ShareRunTest, StoppingWhileSendingHoldsThePackageForTheNextTry) {
    giveToken();
    // Holds back the body of the completion's answer, so the share is certain to be still under
    // way when it is cancelled.
    auto gate = std::make_shared<testkit::ChunkGate>();
    site_.server.route("POST", "/fans/api/v1/submissions/sub-1/complete", [&, gate](const LoopbackServer::Request&) {
        auto response = site_.standing(Status::pending, true);
        response.chunks = {response.body};
        response.gate = gate;
        return response;
    });
    // The fixture's share() would wait for an end that the gate prevents, so the test starts the
    // share itself with a spy of its own.
    QSignalSpy ended(&runs(), &ShareRuns::shareEnded);
    runs().share(podcast_.id, true, true, "Ann", "");
    // A second share while this one runs changes nothing.
    runs().share(podcast_.id, false, false, "Bob", "");
    // Announcement, part and completion: with the third request the share has reached the answer
    // that is being held back.
    site_.server.waitForRequests(3);
    waitFor([&] { return completions() == 1; });
    runs().cancelShare(podcast_.id);
    waitFor([&] { return ended.count() == 1; });
    // Opened only after the share has ended. Any earlier, the answer could arrive before the
    // cancel and turn the share into a sent one.
    gate->open();

    EXPECT_FALSE(stage()) << "a stopped share shows nothing";
    ASSERT_NE(runs().outgoing(podcast_.id), nullptr);
    // These are the choices of the first call. Had the second call counted, they would be false
    // and false.
    EXPECT_EQ(runs().outgoing(podcast_.id)->options, ShareRuns::shareOptions(true, true));
    EXPECT_EQ(runs().outgoing(podcast_.id)->submission, "sub-1");
    EXPECT_TRUE(std::ranges::none_of(traced(), [](const std::string& line) {
        return line.starts_with("share: failed");
    })) << "nothing is traced for a stopped share";
}

TEST_F(ShareRunTest, RefreshingShowsTheStandingOnceTheSiteHasDecided) {
    giveToken();
    // Nothing remembered: nothing asked.
    await([&](std::function<void()> done) { runs().refreshShare(podcast_.id, done); });
    EXPECT_TRUE(site_.server.requests().empty());

    // Leaves a failed stage together with a remembered sub-1, so the refreshes below have
    // something to ask about.
    partAnswers(Response::text("not a standing", 200, "application/json"));
    share();
    ASSERT_TRUE(failed(stage()));
    const auto failedStage = stage();

    site_.later = Status::uploading;
    await([&](std::function<void()> done) { runs().refreshShare(podcast_.id, done); });
    EXPECT_EQ(stage(), failedStage) << "a submission still uploading says nothing new";

    site_.later = Status::pending;
    // The same question as before, but the site now says pending, so the failed stage gives way to
    // a sent one without a new share.
    await([&](std::function<void()> done) { runs().refreshShare(podcast_.id, done); });
    const auto current = stage();
    ASSERT_TRUE(current);
    const auto* sent = std::get_if<ShareStage::Sent>(&current->stage);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->standing.status, Status::pending);
}

TEST(ShareRunRules, TheLastSubmissionIsReadOnlyFromADictionaryOfTexts) {
    const auto podcast = Uuid::random();
    // A null `stored` means that the key is not set at all; `last` is what must be read back
    // before anything new is remembered.
    struct Case {
        const char* name;
        nlohmann::json stored;
        std::optional<std::string> last;
    };
    // One bad value spoils the whole dictionary: with {"other", 3} beside it, the podcast's own
    // valid "sub-9" is not returned either.
    const std::vector<Case> cases{
        {"missing", nullptr, std::nullopt},
        {"not a dictionary", nlohmann::json::array({"x"}), std::nullopt},
        {"one value not a text", {{podcast.text(), "sub-9"}, {"other", 3}}, std::nullopt},
        {"texts", {{podcast.text(), "sub-9"}, {"other", "sub-1"}}, "sub-9"},
        {"texts, not this podcast", {{"other", "sub-1"}}, std::nullopt},
    };
    for (const auto& item : cases) {
        // New defaults for each case, because remember() below writes to them.
        UserDefaults defaults;
        if (!item.stored.is_null()) defaults.set(ShareRuns::submissionsKey, item.stored);
        EXPECT_EQ(ShareRuns::lastSubmission(defaults, podcast), item.last) << item.name;
        // Remembering always leaves a dictionary of texts with this podcast's id in it.
        ShareRuns::remember(defaults, "sub-10", podcast);
        // Holds for unusable stored values as well: an array or a mixed dictionary does not keep
        // the new id from being stored and read.
        EXPECT_EQ(ShareRuns::lastSubmission(defaults, podcast), "sub-10") << item.name;
    }
}

TEST(ShareRunRules, AKeptPackageTakesTheFirstFreeName) {
    TemporaryFolder folder("velmarin-downloads-");
    const auto& root = folder.path();
    // freeName() only works out a path and creates nothing, so the test writes each file itself to
    // make the name taken. Counting starts at 2 and goes up to the first number without a file.
    EXPECT_EQ(ShareRuns::freeName(root, "Show.velmarin.zip"), root / "Show.velmarin.zip");
    std::ofstream(root / "Show.velmarin.zip") << "x";
    EXPECT_EQ(ShareRuns::freeName(root, "Show.velmarin.zip"), root / "Show 2.velmarin.zip");
    std::ofstream(root / "Show 2.velmarin.zip") << "x";
    EXPECT_EQ(ShareRuns::freeName(root, "Show.velmarin.zip"), root / "Show 3.velmarin.zip");
    // A name without the package ending keeps it whole as the stem.
    std::ofstream(root / "Show.zip") << "x";
    EXPECT_EQ(ShareRuns::freeName(root, "Show.zip"), root / "Show.zip 2.velmarin.zip");
}

}  // namespace
}  // namespace velmarin::app
