/*
 * Checks the share sheet's rules: when sharing is allowed, what the button says, and which rows
 * describe the progress or outcome. Small builders make a ShareStage for each phase, from
 * preparing through sending to sent or failed, and the rules turn that stage into a title or a
 * list of rows. The row lists are compared whole, so order, symbols, tones and unset fields count
 * as much as the text.
 */
#include "rules/ShareSheetRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ByteCountFormatter.h"

namespace velmarin::app {
namespace {
namespace shareSheetRulesTest {

using namespace sharesheet;
using Kind = Row::Kind;
using Tone = Row::Tone;
using Status = SubmissionStanding::Status;

constexpr std::string_view host = "share.example";

// Without an argument the stage has no progress report yet, which shows a different text from any
// reported step.
ShareStage preparing(std::optional<ExportProgress> progress = std::nullopt) {
    return ShareStage{ShareStage::Preparing{progress}};
}
ShareStage sending(SubmissionProgress progress) { return ShareStage{ShareStage::Sending{progress}}; }
// The three arguments decide which rows follow the message: whether sending can resume, where the
// package was kept if it was, and whether the site had already heard of it.
ShareStage failed(bool canResume, std::optional<std::filesystem::path> kept = std::nullopt, bool reachedSite = true) {
    return ShareStage{ShareStage::Failed{"The site can't be reached.", canResume, std::move(kept), reachedSite}};
}
// The site's answer, with a fixed size of 2048 bytes that the waiting row repeats. Reason and page
// stay absent unless a case gives them.
ShareStage sent(Status status, std::optional<std::string> reason = std::nullopt,
                std::optional<Url> page = std::nullopt) {
    SubmissionStanding standing;
    standing.id = "sub-1";
    standing.status = status;
    standing.size = 2048;
    standing.reason = std::move(reason);
    standing.page = std::move(page);
    return ShareStage{ShareStage::Sent{standing}};
}

// Fields not named here keep their defaults, so comparing with such a row also proves that the
// rule set no fraction, value or link.
Row label(std::string text, std::string symbol, Tone tone = Tone::plain) {
    return Row{.kind = Kind::label, .text = std::move(text), .symbol = std::move(symbol), .tone = tone};
}

TEST(ShareSheetRules, TheShareButtonNeedsAnIdleSheetATokenAnAnalysisAndAName) {
    // The cases below hold pointers to these stages, so they need names and must outlive the
    // table. A null pointer means that nothing has been shared yet.
    const auto busyStage = preparing();
    const auto sendingStage = sending(SubmissionProgress::examining());
    const auto done = sent(Status::pending);
    const auto resumable = failed(true);
    struct Case {
        const char* name;
        const ShareStage* stage;
        bool token;
        std::optional<std::int64_t> analyzed;
        std::string submitter;
        bool enabled;
    };
    // A finished or failed share leaves the button usable; preparing and sending block it. An
    // unknown count of analyses blocks like a count of 0. The name is trimmed of blanks and tabs
    // alone, so a single line break is left over and counts as a name.
    const std::vector<Case> cases{
        {"all there", nullptr, true, 3, "Ann", true},
        {"after a sent share", &done, true, 1, "Ann", true},
        {"after a failure", &resumable, true, 1, "Ann", true},
        {"preparing", &busyStage, true, 3, "Ann", false},
        {"sending", &sendingStage, true, 3, "Ann", false},
        {"no token", nullptr, false, 3, "Ann", false},
        {"not counted yet", nullptr, true, std::nullopt, "Ann", false},
        {"nothing analysed", nullptr, true, 0, "Ann", false},
        {"no name", nullptr, true, 3, "", false},
        {"only spaces and tabs", nullptr, true, 3, " \t  ", false},
        {"a line break is a name", nullptr, true, 3, "\n", true},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(canShare(item.stage, item.token, item.analyzed, item.submitter), item.enabled) << item.name;
    }
}

TEST(ShareSheetRules, TheNameLosesSpacesAndTabsAtItsEndsOnly) {
    EXPECT_EQ(submitterName("  Ann Lee\t "), "Ann Lee");
    // The trailing line break stays, and the tab in front goes.
    EXPECT_EQ(submitterName("\tAnn\n"), "Ann\n");
    EXPECT_EQ(submitterName(" \t "), "");
}

TEST(ShareSheetRules, TheButtonTitleFollowsTheStage) {
    const auto done = sent(Status::approved);
    const auto resumable = failed(true);
    // A failure that cannot resume starts from the beginning, so it reads "Share" and not "Try
    // Again". The busy title is "Share" as well, although the button is disabled then.
    const auto lost = failed(false);
    const auto busy = preparing();
    EXPECT_EQ(shareTitle(nullptr), "Share");
    EXPECT_EQ(shareTitle(&done), "Share Again");
    EXPECT_EQ(shareTitle(&resumable), "Try Again");
    EXPECT_EQ(shareTitle(&lost), "Share");
    EXPECT_EQ(shareTitle(&busy), "Share");
}

TEST(ShareSheetRules, AnalysesReadAsACountOfEpisodes) {
    // No count yet is shown as an ellipsis, so that it cannot be mistaken for a count of 0.
    EXPECT_EQ(analysesText(std::nullopt), "…");
    EXPECT_EQ(analysesText(0), "0 episodes");
    EXPECT_EQ(analysesText(1), "1 episode");
    EXPECT_EQ(analysesText(12), "12 episodes");
}

TEST(ShareSheetRules, OnlyAPromptWithTextCountsAsOwn) {
    EXPECT_FALSE(hasOwnPrompt(std::nullopt));
    EXPECT_FALSE(hasOwnPrompt(""));
    // Line breaks count as blank here, unlike in the submitter's name.
    EXPECT_FALSE(hasOwnPrompt(" \n\t\n "));
    EXPECT_TRUE(hasOwnPrompt("\n  Summarise it.\n"));
}

TEST(ShareSheetRules, ProgressRowsOfWritingAndSending) {
    struct Case {
        const char* name;
        ShareStage stage;
        std::vector<Row> rows;
    };
    // A bar needs a total: copying 0 of 0 falls back to a label, while 1 of 4 gives 0.25. When
    // sending, the fraction comes from the bytes, not the part number: part 2 of 4 with 512 of
    // 2048 bytes is 0.25, not 0.5. An empty archive gives 0 instead of a division by zero. Hashing
    // reads the same as announcing.
    const std::vector<Case> cases{
        {"no report yet", preparing(), {label("Writing the package…", "shippingbox")}},
        {"compressing",
         preparing(ExportProgress::compressing()),
         {label("Writing the package: " + ExportProgress::compressing().summary(), "shippingbox")}},
        {"copying without a total",
         preparing(ExportProgress::copying(0, 0)),
         {label("Writing the package: " + ExportProgress::copying(0, 0).summary(), "shippingbox")}},
        {"copying",
         preparing(ExportProgress::copying(1, 4)),
         {Row{.kind = Kind::bar,
              .text = "Writing the package",
              .fraction = 0.25,
              .valueText = ExportProgress::copying(1, 4).summary()}}},
        {"announcing",
         sending(SubmissionProgress::announcing()),
         {label("Announcing the package to share.example…", "arrow.up.circle")}},
        {"hashing",
         sending(SubmissionProgress::hashing()),
         {label("Announcing the package to share.example…", "arrow.up.circle")}},
        {"examining",
         sending(SubmissionProgress::examining()),
         {label("share.example is examining the package…", "magnifyingglass")}},
        {"a part",
         sending(SubmissionProgress::sending(2, 4, 512, 2048)),
         {Row{.kind = Kind::bar,
              .text = "Sending part 2 of 4",
              .fraction = 0.25,
              .valueText = formatByteCount(512) + " of " + formatByteCount(2048)}}},
        {"a part of an empty archive: measured against one byte",
         sending(SubmissionProgress::sending(1, 1, 0, 0)),
         {Row{.kind = Kind::bar,
              .text = "Sending part 1 of 1",
              .fraction = 0,
              .valueText = formatByteCount(0) + " of " + formatByteCount(0)}}},
    };
    // The host is passed in separately, since the stage does not carry the site's name that the
    // texts mention.
    for (const auto& item : cases) EXPECT_EQ(progressRows(item.stage, host), item.rows) << item.name;
}

TEST(ShareSheetRules, ProgressRowsOfTheSitesVerdictAndOfFailures) {
    const auto page = *Url::parse("https://share.example/p/daily");
    // Shared by two cases: a package the site still lists as uploading reads the same as one that
    // is pending.
    const auto waits = std::vector<Row>{
        label("Sent. It waits for review at share.example.", "clock"),
        Row{.kind = Kind::caption, .text = formatByteCount(2048) + ". Open this sheet again to see how it stands."}};
    const auto approved = label("Published in share.example's directory.", "checkmark.seal.fill", Tone::green);
    const auto rejected = label("It was not published.", "xmark.seal", Tone::orange);
    const auto refused = label("share.example could not take the package.", "exclamationmark.triangle", Tone::red);
    // Follows the verdict when the site gave a reason. An empty reason is treated like none, so no
    // blank callout appears.
    const auto reason = Row{.kind = Kind::callout, .text = "Not a podcast."};
    const auto message = label("The site can't be reached.", "exclamationmark.triangle", Tone::red);
    // Two versions of the resume hint. This one applies once the site knows of the package and may
    // hold part of it; the next applies when it was not yet announced, so the whole package is
    // sent, though not written anew.
    const auto resume = Row{.kind = Kind::caption, .text = "What got there is kept: Try Again sends the rest."};
    const auto resend = Row{.kind = Kind::caption,
                            .text = "The package is kept: Try Again sends it without writing it again."};
    // One path feeds three fields: the folder's name goes into the text, the file name into the
    // value, and the full path into the link.
    const auto kept = Row{.kind = Kind::kept,
                          .text = "Kept in Downloads",
                          .valueText = "Daily 2.velmarin.zip",
                          .link = "/home/ann/Downloads/Daily 2.velmarin.zip"};
    const auto keptNote = Row{.kind = Kind::caption,
                              .text = "You can send the package to a friend directly: they add it with Import Package "
                                      "in the sidebar. Or share a smaller one without the transcripts."};
    struct Case {
        const char* name;
        ShareStage stage;
        std::vector<Row> rows;
    };
    // Each status is paired with and without its optional parts, because a missing page, reason or
    // kept file must remove its row rather than leave an empty one. In the last case the package
    // cannot be resumed but was kept, so the file and the note on passing it on replace the Try
    // Again hint.
    const std::vector<Case> cases{
        {"pending", sent(Status::pending), waits},
        {"still uploading", sent(Status::uploading), waits},
        {"approved without a page", sent(Status::approved), {approved}},
        {"approved with a page",
         sent(Status::approved, std::nullopt, page),
         {approved, Row{.kind = Kind::pageButton, .text = "Show Its Page", .link = page.text()}}},
        {"rejected with a reason", sent(Status::rejected, "Not a podcast."), {rejected, reason}},
        {"rejected with an empty reason", sent(Status::rejected, ""), {rejected}},
        {"failed at the site with a reason", sent(Status::failed, "Not a podcast."), {refused, reason}},
        {"failed at the site without a reason", sent(Status::failed), {refused}},
        {"failed, nothing held", failed(false), {message}},
        {"failed, resumable", failed(true), {message, resume}},
        {"failed before the site announced it", failed(true, std::nullopt, false), {message, resend}},
        {"failed, kept", failed(false, "/home/ann/Downloads/Daily 2.velmarin.zip"), {message, kept, keptNote}},
    };
    for (const auto& item : cases) EXPECT_EQ(progressRows(item.stage, host), item.rows) << item.name;
}

}  // namespace shareSheetRulesTest
}  // namespace
}  // namespace velmarin::app
