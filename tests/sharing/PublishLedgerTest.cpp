/*
 * Checks the ledger that remembers, for one site, the digests it has taken and a submission still
 * waiting for its answer. Recording an approved submission takes over its digests, while one that
 * is uploading or pending is kept until settle brings the outcome. changes compares the digests
 * held with newly computed ones to find what is left to send. The ledger is saved in the podcast's
 * folder, and loading falls back to a fresh one when the file cannot be used.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "sharing/PublishLedger.h"
#include "sharing/PublishTarget.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using Status = SubmissionStanding::Status;
using Sent = PublishLedger::Sent;

const PublishTarget target{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Home",
                           *Url::parse("https://home.example.org")};

// The time is fixed, so two calls with the same arguments are equal and whole submissions can be
// compared. The podcast digest defaults to "p2", unlike the "p1" of takenLedger, so taking it over
// is visible.
Sent sent(std::string submission, std::map<std::string, std::string> episodes, bool whole, std::string podcast = "p2") {
    return {std::move(submission), TimePoint{std::chrono::seconds(1'760'000'000)}, std::move(podcast),
            std::move(episodes), whole};
}

// Starting point of most tests: the site holds "a" and "b" at "1" and the podcast at "p1", with
// nothing pending.
PublishLedger takenLedger() {
    PublishLedger ledger(target.site);
    ledger.record(sent("s0", {{"a", "1"}, {"b", "1"}}, true, "p1"), Status::approved);
    return ledger;
}

TEST(PublishLedger, AFreshLedgerReportsEverythingAsChanged) {
    const PublishLedger fresh(target.site);
    const PublishFingerprints fingerprints{"p1", {{"a", "1"}, {"b", "2"}}};
    EXPECT_EQ(fresh.changes(fingerprints), (PublishChanges{{"a", "b"}, true}));

    const auto ledger = takenLedger();
    EXPECT_TRUE(ledger.changes({"p1", {{"a", "1"}}}).isEmpty()) << "a stem the site holds that is gone is no change";
    // "a" still matches, "b" went from "1" to "2" and "c" is new, so the stems are {"b", "c"}. The
    // podcast flag is set because "p1" became "p9".
    EXPECT_EQ(ledger.changes({"p9", {{"a", "1"}, {"b", "2"}, {"c", "3"}}}), (PublishChanges{{"b", "c"}, true}));
}

TEST(PublishLedger, RecordingAndSettling) {
    {
        auto whole = takenLedger();
        whole.record(sent("s1", {{"b", "2"}}, true), Status::approved);
        EXPECT_EQ(whole.episodes, (std::map<std::string, std::string>{{"b", "2"}})) << "a whole package replaces all";
        EXPECT_EQ(whole.podcast, "p2");
        EXPECT_EQ(whole.lastTaken, sent("s1", {{"b", "2"}}, true));
    }
    {
        // A package that is not whole is merged: "b" moves to "2" and "a", which it does not
        // mention, stays at "1".
        auto partial = takenLedger();
        partial.record(sent("s1", {{"b", "2"}}, false), Status::approved);
        EXPECT_EQ(partial.episodes, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    }
    {
        auto direct = takenLedger();
        direct.record(sent("s1", {{"b", "2"}}, false), Status::approved);
        auto waited = takenLedger();
        // Both states leave the submission pending. The second round records the same submission
        // over itself, which must not change the outcome.
        for (const auto status : {Status::uploading, Status::pending}) {
            waited.record(sent("s1", {{"b", "2"}}, false), status);
            EXPECT_EQ(waited.pending, sent("s1", {{"b", "2"}}, false));
            waited.settle(Status::pending);
            EXPECT_TRUE(waited.pending) << "still waiting";
        }
        waited.settle(Status::approved);
        EXPECT_EQ(waited, direct) << "pending then approved equals approved at once";
        EXPECT_FALSE(waited.pending);
    }
    // Rejected and failed act alike: the pending submission is dropped and the digests held before
    // it stay.
    for (const auto status : {Status::rejected, Status::failed}) {
        auto refused = takenLedger();
        const auto before = refused;
        refused.record(sent("s1", {{"b", "2"}}, true), Status::pending);
        refused.settle(status);
        EXPECT_EQ(refused, before) << "nothing taken, nothing pending";

        auto recordedRefused = takenLedger();
        recordedRefused.record(sent("s1", {{"b", "2"}}, true), Status::pending);
        recordedRefused.record(sent("s2", {{"b", "3"}}, true), status);
        EXPECT_EQ(recordedRefused, before);
    }
    {
        auto other = takenLedger();
        other.record(sent("s1", {{"b", "2"}}, false), Status::pending);
        other.record(sent("s2", {{"a", "5"}}, false), Status::approved);
        EXPECT_EQ(other.pending, sent("s1", {{"b", "2"}}, false)) << "another submission stays pending";
        PublishLedger empty(target.site);
        empty.settle(Status::approved);
        EXPECT_EQ(empty, PublishLedger(target.site)) << "nothing pending: nothing to settle";
    }
}

TEST(PublishLedger, SavesAndLoadsOnlyWhatItCanTrust) {
    TemporaryFolder temp{"velmarin-ledger-"};
    const PodcastFolder folder(temp.path() / "show");
    const auto file = PublishLedger::url(target.id, folder);
    // The file is named after the target's id, so each target has a ledger of its own beside the
    // others in the podcast's folder.
    EXPECT_EQ(file, temp.path() / "show" / "publish" / "E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json");
    EXPECT_EQ(PublishLedger::load(target, folder), PublishLedger(target.site)) << "missing file";

    // Neither the podcast's folder nor "publish" exists yet, so save has to create them. A ledger
    // with nothing taken leaves the optional keys out.
    PublishLedger(target.site).save(target.id, folder);
    const auto bare = readJsonFile(file);
    EXPECT_FALSE(bare.contains("podcast") || bare.contains("lastTaken") || bare.contains("pending"));
    EXPECT_EQ(bare["version"], 1);

    auto ledger = takenLedger();
    ledger.record(sent("s1", {{"b", "2"}}, false), Status::pending);
    ledger.save(target.id, folder);
    EXPECT_EQ(PublishLedger::load(target, folder), ledger);
    const auto text = readFile(file);
    EXPECT_NE(text.find("\"at\": \"2025-10-09T08:53:20Z\""), std::string::npos) << text;
    EXPECT_EQ(text, prettyJson(readJsonFile(file))) << "pretty-printed with sorted keys";

    // Writes a changed copy of the ledger to the file and loads it. Each call starts again from
    // ledger.toJson(), so the changes do not add up.
    const auto rewritten = [&](const std::function<void(nlohmann::json&)>& change) {
        auto json = ledger.toJson();
        change(json);
        writeJsonFileAtomically(file, json);
        return PublishLedger::load(target, folder);
    };
    const PublishLedger fresh(target.site);
    // A slash at the end is enough to make it another address. Starting fresh means that
    // everything is reported as changed, so content is sent again and not wrongly skipped.
    EXPECT_EQ(rewritten([](auto& j) { j["site"] = "https://home.example.org/"; }), fresh) << "another address";
    EXPECT_EQ(rewritten([](auto& j) { j["version"] = 2; }), fresh) << "newer";
    EXPECT_EQ(rewritten([](auto& j) { j.erase("episodes"); }), fresh);
    // A missing key inside the pending submission discards the whole ledger, including the digests
    // that could still be read.
    EXPECT_EQ(rewritten([](auto& j) { j["pending"].erase("whole"); }), fresh);
    EXPECT_EQ(rewritten([](auto& j) { j["version"] = 0; }).pending, ledger.pending) << "an older version is kept";
    // The temporary stream replaces the old content and closes at the end of the statement, so
    // load sees the damaged text.
    std::ofstream(file) << "{damaged";
    EXPECT_EQ(PublishLedger::load(target, folder), fresh);

    PublishLedger::remove(target.id, folder);
    EXPECT_FALSE(fs::exists(file));
    PublishLedger::remove(target.id, folder);  // nothing there: nothing happens
}

}  // namespace
}  // namespace velmarin
