/*
 * Publishes podcasts to a fake site on a loopback server and checks four traces of each run: the
 * stage shown, the ledger saved in the podcast's folder, the trace lines and the requests that
 * reached the site. The fixture stores one target and its token before the model is used, and
 * publish() takes a run from start to end. Tests steer the outcome through the fields of site_,
 * which must be set before the run that is to see them. Stages belong to a pair of podcast and
 * target and live in the model, while ledgers are read back from disk, so a test can show the two
 * moving apart.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "FakePublishSite.h"
#include "ModelTestFixture.h"
#include "analysis/APIKeys.h"
#include "kit/LoopbackServer.h"
#include "sharing/PublishLedger.h"
#include "sharing/PublishTarget.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeSite;
using testing::ModelFixture;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;
using Status = SubmissionStanding::Status;

class PublishRunTest : public ModelFixture {
protected:
    PublishRunTest() {
        // Saved and kept in the keyring before the model starts, as after a restart.
        PublishTargets::save({target_}, *defaults_);
        APIKeys(keychain_.backend()).setPublishToken("tok-1", target_.id);
        // Without this wait a run could start before the model has read the token, and end as a
        // failure for want of one.
        waitFor([&] { return model().sharing().hasPublishToken(target_.id); });
    }
    PublishKey keyOf(const LibraryEntry& podcast) const { return {podcast.id, target_.id}; }
    // Empty when the pair has no stage at all, which differs from a failed or finished one. The
    // result is a copy, so a test can keep it and compare it after later runs.
    std::optional<PublishStage> stage(const LibraryEntry& podcast) {
        const auto& stages = model().sharing().publishes.get();
        const auto found = stages.find(keyOf(podcast));
        return found == stages.end() ? std::nullopt : std::optional<PublishStage>(found->second);
    }
    // Starts a run and waits until its task has ended.
    void publish(const LibraryEntry& podcast, bool everything, bool quietly) {
        // The spy is attached before the run starts, so that its end cannot slip by unseen.
        QSignalSpy ended(&model().publishRuns(), &PublishRuns::runEnded);
        model().publishRuns().publish(podcast.id, target_.id, everything, quietly);
        // When the call starts no run, or its run is already over, waiting for the signal could
        // last until the wait gives up.
        if (!model().publishRuns().isRunning(keyOf(podcast))) return;
        waitFor([&] { return ended.count() == 1; });
    }
    // Loaded afresh on each call, so it shows what a run has written to the folder, not what the
    // model holds.
    PublishLedger ledger(const LibraryEntry& podcast) const { return PublishLedger::load(target_, podcast.folder()); }
    bool traces(const std::string& line) const {
        const auto lines = traced();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    FakeSite site_;
    // Built from the address of site_, which must therefore be declared, and so constructed,
    // first.
    PublishTarget target_{Uuid::random(), "Fans", *PublishTargets::siteURL(site_.server.url("/fans/"))};
};

TEST_F(PublishRunTest, AddingASiteTracesItsNameAndAddress) {
    std::optional<PublishTarget> added;
    // The placeholder tells a callback that has not come yet from one that came with an empty
    // message.
    std::string problem = "not answered";
    model().sharing().addPublishTarget("", site_.server.url("/fans/"), " tok-2 ", [&](auto target, auto message) {
        added = std::move(target);
        problem = std::move(message);
    });
    waitFor([&] { return problem != "not answered"; });
    ASSERT_TRUE(added) << problem;
    // The site's own name, since none was typed, and the address as normalised.
    EXPECT_TRUE(traces("publish: added Fans at " + target_.site.text())) << ::testing::PrintToString(traced());
}

TEST_F(PublishRunTest, AQuietMinuteSendsAKeptPodcastAndLaterOnlySettlesIt) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1}});
    // The held sleeper keeps the quiet wait from ending by itself; each minute ends when the test
    // releases it.
    sleeper_->setHolding(true);
    model().sharing().keptUpToDate.change([&](auto& kept) { kept.insert(keyOf(podcast)); });
    QSignalSpy ended(&model().publishRuns(), &PublishRuns::runEnded);

    // The end of an analysis batch begins the wait. The lambda releases the sleeper only once one
    // wait is held, then lets the run finish. Clearing the spy makes the next call wait for a new
    // run instead of seeing the last one's end.
    const auto quietMinute = [&] {
        model().outcomes().analysesBatchEnded();
        sleeper_->waitUntilHeld(1);
        sleeper_->release();
        waitFor([&] { return ended.count() > 0; });
        ended.clear();
    };
    const auto before = clock_.now();
    quietMinute();
    EXPECT_EQ(clock_.now(), before + 60s);
    ASSERT_EQ(site_.notes(), std::vector<std::string>{"Every episode (0 with files)"});
    const auto announce = site_.server.requests("POST", "/fans/api/v1/submissions").front();
    EXPECT_EQ(nlohmann::json::parse(announce.body).at("submitter"), "Velmarin");
    EXPECT_EQ(announce.header("authorization"), "Bearer tok-1");
    const auto sent = stage(podcast);
    ASSERT_TRUE(sent);
    const auto* standing = std::get_if<PublishStage::Sent>(&sent->stage);
    ASSERT_NE(standing, nullptr);
    EXPECT_EQ(standing->standing.status, Status::pending);
    EXPECT_EQ(ledger(podcast).pending->submission, "sub-1");
    // A package waiting for review is kept under pending only. The podcast part is filled in once
    // the site approves, which the second quiet minute below brings about.
    EXPECT_FALSE(ledger(podcast).podcast);
    EXPECT_TRUE(traces("publish: pending as sub-1, whole, 0 episodes"));
    EXPECT_TRUE(traces("publish: hashing"));
    EXPECT_EQ(model().sharing().publishSites->at(target_.id).name, "Fans");

    // The site has approved it since: the next quiet minute takes that into
    // the ledger, finds nothing new and puts the stage shown before back.
    site_.later = Status::approved;
    quietMinute();
    EXPECT_EQ(site_.notes().size(), 1u) << "nothing new is sent";
    EXPECT_FALSE(ledger(podcast).pending);
    EXPECT_TRUE(ledger(podcast).podcast);
    // The stage still says pending although the ledger has moved on, since a quiet run with
    // nothing to send puts back what was shown and does not report being up to date.
    EXPECT_EQ(stage(podcast), sent);
    EXPECT_TRUE(traces("publish: Fans is up to date"));
}

TEST_F(PublishRunTest, APartialPackageOnlyOnceTheSiteHasTakenThePodcast) {
    site_.hello["accepts"]["partial"] = true;
    // Approval comes with the run itself, so the ledger already has the podcast when the next run
    // chooses between a whole and a partial package.
    site_.decision = Status::approved;
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1}});
    // Nothing taken yet: a whole package, though the site takes partial ones.
    publish(podcast, false, false);
    EXPECT_TRUE(ledger(podcast).podcast);
    // A new episode changes the podcast part only: a partial package of no episodes.
    addEpisodes(podcast, {{"B", 2}});
    publish(podcast, false, false);
    // Unchanged: nothing sent; from the sheet that shows as up to date.
    publish(podcast, false, false);
    EXPECT_EQ(stage(podcast), PublishStage{PublishStage::UpToDate{}});
    // Everything asked for: sent even though nothing changed.
    publish(podcast, true, false);
    // Four runs leave three notes: the first whole, the second partial as sub-2, the third sends
    // nothing, and the fourth is whole again because everything was asked for.
    EXPECT_EQ(site_.notes(), (std::vector<std::string>{"Every episode (0 with files)", "0 episodes changed",
                                                       "Every episode (0 with files)"}));
    EXPECT_TRUE(traces("publish: approved as sub-2, partial, 0 episodes"));
}

TEST_F(PublishRunTest, FailuresEndInTheStageWithTheSitesName) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
        bool asksTheSite;
    };
    const auto podcast = addPodcast("Daily");
    const Case cases[] = {
        {"refused token", [&] { site_.helloStatus = 401; }, "Fans did not accept the token.", true},
        {"newer protocol", [&] { site_.hello["protocol"] = 2; },
         "Fans speaks a newer protocol than this copy of Velmarin. Update the app to publish there.", true},
        {"another podcast",
         [&] { site_.hello["podcasts"] = nlohmann::json::array({"https://elsewhere.example/feed.xml"}); },
         "Fans does not take this podcast.", true},
        {"no token", [&] { model().sharing().publishTokens.change([&](auto& ids) { ids.erase(target_.id); }); },
         "There is no token for Fans. Add it in Settings › Sites.", false},
    };
    // The fake site's answers are reset on each pass, because a case's changes would otherwise
    // last into the next. The erased token is not put back, so the case without a token has to
    // stay last.
    for (const auto& c : cases) {
        site_.helloStatus = 200;
        site_.hello = {{"protocol", 1}, {"name", "Fans"}};
        c.arrange();
        // Requests add up over the cases, so each is measured against the count before it: one
        // more hello if the site is asked, none if the run fails earlier.
        const auto asked = site_.server.requests("GET", "/fans/api/v1/hello").size();
        publish(podcast, false, false);
        const auto failed = stage(podcast);
        ASSERT_TRUE(failed) << c.name;
        const auto* failure = std::get_if<PublishStage::Failed>(&failed->stage);
        ASSERT_NE(failure, nullptr) << c.name;
        EXPECT_EQ(failure->message, c.message) << c.name;
        EXPECT_EQ(site_.server.requests("GET", "/fans/api/v1/hello").size(), asked + (c.asksTheSite ? 1 : 0)) << c.name;
        EXPECT_EQ(site_.notes().size(), 0u) << c.name;
    }
}

TEST_F(PublishRunTest, RemovingTheSiteCancelsItsRunAndDeletesItsLedgers) {
    const auto podcast = addPodcast("Daily");
    const auto other = addPodcast("Weekly");
    // Weekly gets a ledger too but no run, so the removal has to clean up every podcast with a
    // ledger for this site, not just the one being published.
    for (const auto& entry : {podcast, other}) PublishLedger(target_.site).save(target_.id, entry.folder());
    // The closed gate holds back the answer to hello, which keeps the run in its asking stage
    // until it is cancelled.
    site_.helloGate = std::make_shared<testkit::ChunkGate>();
    QSignalSpy ended(&model().publishRuns(), &PublishRuns::runEnded);
    model().publishRuns().publish(podcast.id, target_.id, false, false);
    EXPECT_EQ(stage(podcast), PublishStage{PublishStage::Asking{}});
    // One run per pair at a time.
    model().publishRuns().publish(podcast.id, target_.id, true, false);
    site_.server.waitForRequests(1);

    model().sharing().removePublishTarget(target_.id);
    // The gate is still closed here, so the run ends through the removal and not through an answer
    // from the site.
    waitFor([&] { return ended.count() == 1; });
    EXPECT_FALSE(stage(podcast));
    EXPECT_FALSE(model().publishRuns().isRunning(keyOf(podcast)));
    waitFor([&] {
        return !fs::exists(PublishLedger::url(target_.id, podcast.folder())) &&
               !fs::exists(PublishLedger::url(target_.id, other.folder()));
    });
    // Two calls to publish led to a single hello: the second was dropped while the first was
    // running, not queued behind it.
    EXPECT_EQ(site_.server.requests("GET", "/fans/api/v1/hello").size(), 1u);
    EXPECT_TRUE(site_.notes().empty());
    site_.helloGate->open();
}

TEST_F(PublishRunTest, RemovingThePodcastCancelsItsRun) {
    const auto podcast = addPodcast("Daily");
    site_.helloGate = std::make_shared<testkit::ChunkGate>();
    QSignalSpy ended(&model().publishRuns(), &PublishRuns::runEnded);
    model().publishRuns().publish(podcast.id, target_.id, false, false);
    site_.server.waitForRequests(1);
    // The request has arrived and its answer is held, so the podcast is removed in the middle of
    // the run.
    await([&](auto done) { model().podcasts().remove(podcast.id, false, done); });
    waitFor([&] { return ended.count() == 1; });
    EXPECT_FALSE(stage(podcast));
    EXPECT_TRUE(site_.notes().empty());
    // A podcast no longer in the library starts nothing.
    model().publishRuns().publish(podcast.id, target_.id, false, false);
    // Not even a failed stage is left, so no entry remains for a podcast that is gone.
    EXPECT_FALSE(stage(podcast));
    site_.helloGate->open();
}

}  // namespace
}  // namespace velmarin::app
