/*
 * Checks the rules of the publish sheet: which site is shown, what it takes, what changed since
 * the last time, which buttons work, and the rows that report a run. Most of them depend on a
 * PublishLedger, which records what a site has taken and what is pending there, and on
 * PublishChanges, where no value means not known yet. The progress rows depend on the PublishStage
 * of the run instead. The helpers build these values from a few arguments, so the tables can hold
 * inputs and expected texts side by side.
 */
#include "rules/PublishSheetRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmarin::app {
namespace {
namespace publishSheetRulesTest {

using namespace publishsheet;
using Tone = ProgressRow::Tone;
using Status = SubmissionStanding::Status;

// Shared by the ledgers and the targets. The parse result is dereferenced without a check, so the
// literal has to be a valid address.
const Url siteAddress = *Url::parse("https://fans.example/");

// The two flags are independent: taken fills lastTaken and the podcast, pending fills pending.
// With both false the ledger exists but records nothing, which the rules must treat like no ledger
// at all. The times, 100 and 200 seconds, differ so that the last test can tell which entry was
// read.
PublishLedger ledgerTaken(bool taken, bool pending = false) {
    PublishLedger ledger(siteAddress);
    if (taken) {
        ledger.podcast = "p1";
        ledger.lastTaken = PublishLedger::Sent{.submission = "s1", .at = TimePoint(std::chrono::seconds(100))};
    }
    if (pending) ledger.pending = PublishLedger::Sent{.submission = "s2", .at = TimePoint(std::chrono::seconds(200))};
    return ledger;
}

PublishChanges changed(std::set<std::string> stems, bool podcast) { return PublishChanges{std::move(stems), podcast}; }

// Every call makes a new random id, so a target has to be kept in a variable to be picked by its
// id later.
PublishTarget target(const std::string& name) { return PublishTarget{Uuid::random(), name, siteAddress}; }

TEST(PublishSheetRules, TheShownSiteIsThePickWhileListedElseTheFirst) {
    const auto first = target("First");
    const auto second = target("Second");
    const std::vector<PublishTarget> both{first, second};
    EXPECT_EQ(shownTarget(both, std::nullopt), first);
    EXPECT_EQ(shownTarget(both, second.id), second);
    // The picked site was removed meanwhile.
    EXPECT_EQ(shownTarget({first}, second.id), first);
    // With an empty list there is no site to show, even if an earlier pick is remembered.
    EXPECT_EQ(shownTarget({}, first.id), std::nullopt);
    EXPECT_EQ(shownTarget({}, std::nullopt), std::nullopt);
}

TEST(PublishSheetRules, WhatASiteTakes) {
    struct Case {
        // Analyses go in every case; the first two flags add to the list, and partial decides how
        // the sentence ends. Two items are joined by "and", three by commas with one before the
        // "and".
        bool transcripts, utterances, partial;
        std::string expected;
    };
    const std::vector<Case> cases{
        {false, false, false, "analyses, everything each time"},
        {true, false, true, "analyses and transcripts, the changes only"},
        {false, true, false, "analyses and who speaks when, everything each time"},
        {true, true, true, "analyses, transcripts, and who speaks when, the changes only"},
    };
    for (const auto& c : cases) {
        PublishSite site;
        site.accepts.transcripts = c.transcripts;
        site.accepts.utterances = c.utterances;
        site.accepts.partial = c.partial;
        EXPECT_EQ(takes(site), c.expected);
    }
}

TEST(PublishSheetRules, ChangesSummaryTakesTheFirstMatchingLine) {
    struct Case {
        std::optional<PublishChanges> changes;
        std::optional<PublishLedger> ledger;
        std::string expected;
    };
    // The order of the checks matters where several lines could match. Unknown changes come first,
    // whatever the ledger says. Then a site that has taken nothing gets everything, so the changes
    // are not looked at: with nothing changed and nothing taken, the text is still "Everything
    // goes the first time" and not "Nothing changed".
    const std::vector<Case> cases{
        {std::nullopt, ledgerTaken(true), "…"},
        {std::nullopt, std::nullopt, "…"},
        {changed({"a"}, true), std::nullopt, "Everything goes the first time"},
        // A ledger read back with nothing taken is the first time too.
        {changed({}, false), ledgerTaken(false), "Everything goes the first time"},
        {changed({}, false), ledgerTaken(true), "Nothing changed"},
        {changed({}, true), ledgerTaken(true), "The analyzer, the speakers, or the list of episodes"},
        {changed({"a"}, false), ledgerTaken(true), "1 episode"},
        {changed({"a"}, true), ledgerTaken(true), "1 episode, and the podcast's own settings"},
        {changed({"a", "b", "c"}, false), ledgerTaken(true), "3 episodes"},
        {changed({"a", "b"}, true), ledgerTaken(true), "2 episodes, and the podcast's own settings"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The cases have no names, so the index in the message tells which one failed.
        EXPECT_EQ(changesSummary(cases[i].changes, cases[i].ledger), cases[i].expected) << "case " << i;
    }
}

TEST(PublishSheetRules, PublishButtonsFollowTheLedgerAndTheChanges) {
    struct Case {
        std::optional<PublishChanges> changes;
        std::optional<PublishLedger> ledger;
        std::string text;
        // Publish is disabled in one situation: the site has taken something and the changes are
        // known to be empty. Sending everything is enabled once something was taken, and stays so
        // when nothing changed.
        bool publish, everything;
    };
    const std::vector<Case> cases{
        // Nothing loaded yet.
        {std::nullopt, std::nullopt, "Publish", true, false},
        // Never taken: everything again has nothing to repeat.
        {changed({}, false), ledgerTaken(false), "Publish", true, false},
        // Unknown changes keep the button usable.
        {std::nullopt, ledgerTaken(true), "Publish Changes", true, true},
        {changed({}, false), ledgerTaken(true), "Publish Changes", false, true},
        {changed({}, true), ledgerTaken(true), "Publish Changes", true, true},
        {changed({"a"}, false), ledgerTaken(true), "Publish Changes", true, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto shown = buttons(cases[i].changes, cases[i].ledger);
        EXPECT_EQ(shown.publishText, cases[i].text) << "case " << i;
        EXPECT_EQ(shown.publishEnabled, cases[i].publish) << "case " << i;
        EXPECT_EQ(shown.everythingEnabled, cases[i].everything) << "case " << i;
    }
}

TEST(PublishSheetRules, WorkingStages) {
    const std::vector<std::pair<PublishStage, bool>> cases{
        {PublishStage{PublishStage::Asking{}}, true},     {PublishStage{PublishStage::Preparing{}}, true},
        {PublishStage{PublishStage::Sending{}}, true},    {PublishStage{PublishStage::Sent{}}, false},
        {PublishStage{PublishStage::Failed{"x"}}, false}, {PublishStage{PublishStage::UpToDate{}}, false},
    };
    // The stage is passed by pointer, because null means that there is no run. The index in the
    // message tells which kind of stage failed.
    for (const auto& [stage, working] : cases) EXPECT_EQ(isWorking(&stage), working) << stage.stage.index();
    EXPECT_FALSE(isWorking(nullptr));
}

// The size is in bytes: 12'300'000 shows as "12.3 MB" below. The reason can be missing or an empty
// string, and neither may add a row.
SubmissionStanding standing(Status status, std::int64_t size = 0, std::optional<std::string> reason = std::nullopt) {
    SubmissionStanding value;
    value.status = status;
    value.size = size;
    value.reason = std::move(reason);
    return value;
}

// The part numbers go into the text, while the bar is measured in bytes: 500 of 2000 sent gives
// 0.25, although part 2 of 4 is on its way.
SubmissionProgress sendingPart(std::int64_t part, std::int64_t parts, std::int64_t sent, std::int64_t total) {
    SubmissionProgress progress;
    progress.kind = SubmissionProgress::Kind::sending;
    progress.part = part;
    progress.parts = parts;
    progress.sent = sent;
    progress.total = total;
    return progress;
}

// For the kinds whose row shows no numbers; the other fields keep their defaults.
SubmissionProgress kind(SubmissionProgress::Kind value) {
    SubmissionProgress progress;
    progress.kind = value;
    return progress;
}

// A row with a symbol and no fraction. The missing fraction is what sets it apart from a bar.
ProgressRow row(std::string text, std::string symbol, Tone tone = Tone::plain) {
    return ProgressRow{.text = std::move(text), .symbol = std::move(symbol), .tone = tone};
}

// A row with a fraction and a value text, without a symbol.
ProgressRow bar(std::string text, double fraction, std::string value) {
    return ProgressRow{.text = std::move(text), .fraction = fraction, .valueText = std::move(value)};
}

TEST(PublishSheetRules, ProgressRowsByStage) {
    using P = PublishStage;
    using K = SubmissionProgress::Kind;
    // Copying 3 of 12 episodes gives a bar at 0.25, while 0 of 0 falls back to a plain row. The
    // number next to the standing in Sent is the count of episodes, with the singular for 1 alone.
    // Where an expected text calls summary(), the test checks how the row is put together and
    // leaves the wording of the summary open.
    const std::vector<std::pair<PublishStage, std::vector<ProgressRow>>> cases{
        {P{P::Preparing{}}, {row("Writing the package…", "shippingbox")}},
        {P{P::Preparing{ExportProgress::compressing()}},
         {row("Writing the package: " + ExportProgress::compressing().summary(), "shippingbox")}},
        // No episodes to copy: no bar that would divide by nothing.
        {P{P::Preparing{ExportProgress::copying(0, 0)}},
         {row("Writing the package: " + ExportProgress::copying(0, 0).summary(), "shippingbox")}},
        {P{P::Preparing{ExportProgress::copying(3, 12)}},
         {bar("Writing the package", 0.25, ExportProgress::copying(3, 12).summary())}},
        {P{P::Sending{kind(K::hashing)}}, {row("Announcing the package…", "arrow.up.circle")}},
        {P{P::Sending{kind(K::announced)}}, {row("Announcing the package…", "arrow.up.circle")}},
        {P{P::Sending{kind(K::examining)}}, {row("The site is examining the package…", "magnifyingglass")}},
        {P{P::Sending{sendingPart(2, 4, 500, 2000)}}, {bar("Sending part 2 of 4", 0.25, "500 bytes of 2 KB")}},
        // A total of nothing measures against one byte and still shows the zero.
        {P{P::Sending{sendingPart(1, 1, 0, 0)}}, {bar("Sending part 1 of 1", 0.0, "Zero KB of Zero KB")}},
        {P{P::Sent{standing(Status::pending), 1}}, {row("Sent: 1 episode. It waits for review at the site.", "clock")}},
        {P{P::Sent{standing(Status::uploading), 0}},
         {row("Sent: 0 episodes. It waits for review at the site.", "clock")}},
        {P{P::Sent{standing(Status::approved, 12'300'000), 3}},
         {row("Taken: 3 episodes with 12.3 MB.", "checkmark.seal.fill", Tone::green)}},
        {P{P::Sent{standing(Status::rejected, 0, "Too loud"), 2}},
         {row("The site did not take it.", "xmark.seal", Tone::orange),
          ProgressRow{.text = "Too loud", .callout = true}}},
        // An empty reason adds no row.
        {P{P::Sent{standing(Status::failed, 0, ""), 2}},
         {row("The site did not take it.", "xmark.seal", Tone::orange)}},
        {P{P::Failed{"There is no token for Fans."}},
         {row("There is no token for Fans.", "exclamationmark.triangle", Tone::red)}},
        {P{P::Asking{}}, {row("Asking the site, and working out what changed…", "questionmark.bubble")}},
        {P{P::UpToDate{}}, {row("Nothing changed: the site has it all.", "checkmark.circle")}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto rows = progressRows(cases[i].first);
        // Fatal, since the loop below uses the same index for both lists and would run past the
        // end of the shorter one.
        ASSERT_EQ(rows.size(), cases[i].second.size()) << "case " << i;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Compared field by field, so that a failure names the field that differs.
            EXPECT_EQ(rows[r].text, cases[i].second[r].text) << "case " << i;
            EXPECT_EQ(rows[r].symbol, cases[i].second[r].symbol) << "case " << i;
            EXPECT_EQ(rows[r].tone, cases[i].second[r].tone) << "case " << i;
            EXPECT_EQ(rows[r].valueText, cases[i].second[r].valueText) << "case " << i;
            EXPECT_EQ(rows[r].callout, cases[i].second[r].callout) << "case " << i;
            // Both must have a fraction or both must lack one. This has to stop the test on a
            // mismatch, because both optionals are dereferenced next.
            ASSERT_EQ(rows[r].fraction.has_value(), cases[i].second[r].fraction.has_value()) << "case " << i;
            if (rows[r].fraction) {
                EXPECT_DOUBLE_EQ(*rows[r].fraction, *cases[i].second[r].fraction) << "case " << i;
            }
        }
    }
}

// A failure that both the run and the look at the site ran into is said once, in the run's row.
TEST(PublishSheetRules, TheSiteProblemIsNotTheRunsFailureAgain) {
    using P = PublishStage;
    const std::optional<std::string> noToken = "There is no token for Fans.";
    // The stages are named variables because the cases hold pointers to them, so they must live as
    // long as the table.
    const P failed{P::Failed{"There is no token for Fans."}};
    const P otherFailure{P::Failed{"The site answered 500."}};
    const P asking{P::Asking{}};
    struct Case {
        const char* name;
        std::optional<std::string> problem;
        const PublishStage* stage;
        // The problem is hidden in one situation: the run failed with exactly the same text.
        // Another failure, a run still going, or no run leaves it visible.
        std::optional<std::string> shown;
    } const cases[] = {
        {"no run", noToken, nullptr, noToken},
        {"the run failed the same way", noToken, &failed, std::nullopt},
        {"the run failed otherwise", noToken, &otherFailure, noToken},
        {"a run is asking", noToken, &asking, noToken},
        {"no problem", std::nullopt, &failed, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(siteProblem(c.problem, c.stage), c.shown) << c.name;
}

TEST(PublishSheetRules, LastTakenAndWaitingForReview) {
    // The caller supplies the way a time is written, so the expected text doesn't depend on a
    // locale or time zone. It prints the raw count of the time point.
    const auto written = [](TimePoint at) { return "at " + std::to_string(at.time_since_epoch().count()); };
    EXPECT_EQ(lastTaken(std::nullopt, written), "Never");
    // A ledger that records nothing taken reads the same as no ledger.
    EXPECT_EQ(lastTaken(ledgerTaken(false), written), "Never");
    EXPECT_EQ(lastTaken(ledgerTaken(true), written), "at 100");
    EXPECT_EQ(waitingForReview(ledgerTaken(true), written), std::nullopt);
    // The ledger holds both entries here, and 200 shows that the time comes from the pending one
    // and not from lastTaken.
    EXPECT_EQ(waitingForReview(ledgerTaken(true, true), written), "at 200");
    EXPECT_EQ(waitingForReview(std::nullopt, written), std::nullopt);
}

}  // namespace publishSheetRulesTest
}  // namespace
}  // namespace velmarin::app
