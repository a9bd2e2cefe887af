/*
 * Turns the stage of a share into what the share sheet shows: the button's title, whether it can
 * be pressed, and the rows of the progress section. progressRows() picks a row builder by the
 * stage held in the variant. Preparing and the sending bar borrow their rows from the publish
 * sheet through converted(), while the sent and failed stages build their own. All functions work
 * from their arguments alone.
 */
#include "rules/ShareSheetRules.h"

#include <variant>

#include "rules/PublishSheetRules.h"
#include "support/ByteCountFormatter.h"
#include "support/Text.h"

namespace velmarin::app::sharesheet {

namespace {

using Kind = Row::Kind;
using Tone = Row::Tone;

Row label(std::string text, std::string symbol, Tone tone = Tone::plain) {
    return Row{.kind = Kind::label, .text = std::move(text), .symbol = std::move(symbol), .tone = tone};
}

Row caption(std::string text) { return Row{.kind = Kind::caption, .text = std::move(text)}; }

// The publish sheet's rows of the same moments, which read the same here.
std::vector<Row> converted(const std::vector<publishsheet::ProgressRow>& rows) {
    std::vector<Row> out;
    for (const auto& row : rows) {
        // A fraction decides the kind: with one the row becomes a bar with its value text, without
        // one a plain label with its symbol.
        if (row.fraction) {
            out.push_back(
                Row{.kind = Kind::bar, .text = row.text, .fraction = *row.fraction, .valueText = row.valueText});
        } else {
            out.push_back(label(row.text, row.symbol));
        }
    }
    return out;
}

std::vector<Row> sendingRows(const SubmissionProgress& progress, const std::string& host) {
    using Step = SubmissionProgress::Kind;
    switch (progress.kind) {
    case Step::hashing:
    case Step::announcing:
    // The three steps before the site examines the package share one text, so the row does not
    // change as they follow each other.
    case Step::announced: return {label("Announcing the package to " + host + "…", "arrow.up.circle")};
    case Step::examining: return {label(host + " is examining the package…", "magnifyingglass")};
    case Step::sending: break;
    }
    // Only the sending step gets here, as the other steps return inside the switch.
    return converted({publishsheet::sendingBar(progress)});
}

std::vector<Row> sentRows(const SubmissionStanding& standing, const std::string& host) {
    using Status = SubmissionStanding::Status;
    std::vector<Row> rows;
    switch (standing.status) {
    case Status::uploading:
    case Status::pending:
        // Waiting and approved packages return inside the switch, so a reason in the standing is
        // shown only for a rejected or failed one.
        return {label("Sent. It waits for review at " + host + ".", "clock"),
                caption(formatByteCount(standing.size) + ". Open this sheet again to see how it stands.")};
    case Status::approved:
        rows.push_back(label("Published in " + host + "'s directory.", "checkmark.seal.fill", Tone::green));
        // The page button needs an address; an approved package without one gets the green label
        // alone.
        if (standing.page)
            rows.push_back(Row{.kind = Kind::pageButton, .text = "Show Its Page", .link = standing.page->text()});
        return rows;
    case Status::rejected: rows.push_back(label("It was not published.", "xmark.seal", Tone::orange)); break;
    case Status::failed:
        rows.push_back(label(host + " could not take the package.", "exclamationmark.triangle", Tone::red));
        break;
    }
    // An empty reason is treated like none, which avoids a callout without text.
    if (standing.reason && !standing.reason->empty()) {
        rows.push_back(Row{.kind = Kind::callout, .text = *standing.reason});
    }
    return rows;
}

std::vector<Row> failedRows(const ShareStage::Failed& failed) {
    std::vector<Row> rows{label(failed.message, "exclamationmark.triangle", Tone::red)};
    // Resuming and keeping a file are independent, so a failure can show both hints, either or
    // neither below its message. The wording depends on reachedSite because only then has part of
    // the package been received.
    if (failed.canResume) {
        rows.push_back(caption(failed.reachedSite
                                   ? "What got there is kept: Try Again sends the rest."
                                   : "The package is kept: Try Again sends it without writing it again."));
    }
    if (failed.kept) {
        rows.push_back(Row{.kind = Kind::kept,
                           .text = "Kept in Downloads",
                           .valueText = failed.kept->filename().string(),
                           .link = failed.kept->string()});
        rows.push_back(caption("You can send the package to a friend directly: they add it with Import Package in the "
                               "sidebar. Or share a smaller one without the transcripts."));
    }
    return rows;
}

}  // namespace

// No stage means no share has been started, which counts as not busy.
bool isBusy(const ShareStage* stage) {
    return stage && (std::holds_alternative<ShareStage::Preparing>(stage->stage) ||
                     std::holds_alternative<ShareStage::Sending>(stage->stage));
}

std::string shareTitle(const ShareStage* stage) {
    if (!stage) return "Share";
    if (std::holds_alternative<ShareStage::Sent>(stage->stage)) return "Share Again";
    const auto* failed = std::get_if<ShareStage::Failed>(&stage->stage);
    // A failure that cannot resume gets the same title as a first share, and so does a share still
    // being prepared or sent.
    return failed && failed->canResume ? "Try Again" : "Share";
}

std::string submitterName(std::string_view typed) {
    const auto first = typed.find_first_not_of(" \t");
    // Text of nothing but spaces and tabs has no first character to keep, and returning here keeps
    // npos out of the length below.
    if (first == std::string_view::npos) return {};
    const auto last = typed.find_last_not_of(" \t");
    // Both ends are inclusive, hence the + 1: two spaces, "Ann Lee" and a tab give first 2, last 8
    // and a length of 7.
    return std::string(typed.substr(first, last - first + 1));
}

bool canShare(const ShareStage* stage, bool hasToken, std::optional<std::int64_t> analyzed,
              std::string_view submitter) {
    // The count is tested for presence before it is read, so an uncounted podcast blocks sharing
    // just as a count of 0 does. The name is judged after trimming, so blanks alone do not pass.
    return !isBusy(stage) && hasToken && analyzed && *analyzed >= 1 && !submitterName(submitter).empty();
}

std::string analysesText(std::optional<std::int64_t> analyzed) {
    if (!analyzed) return "…";
    return *analyzed == 1 ? "1 episode" : std::to_string(*analyzed) + " episodes";
}

bool hasOwnPrompt(const std::optional<std::string>& promptOverride) {
    // A prompt override that is set but blank counts as no prompt of one's own.
    return promptOverride && !text::trimmed(*promptOverride).empty();
}

std::vector<Row> progressRows(const ShareStage& stage, std::string_view siteHost) {
    const std::string host(siteHost);
    return std::visit(
        [&](const auto& value) -> std::vector<Row> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ShareStage::Preparing>) {
                return converted(publishsheet::writingRows(value.progress));
            } else if constexpr (std::is_same_v<T, ShareStage::Sending>) {
                return sendingRows(value.progress, host);
            } else if constexpr (std::is_same_v<T, ShareStage::Sent>) {
                return sentRows(value.standing, host);
            } else {
                // The last branch has to be the failed stage, as failedRows() takes nothing else;
                // a further stage type needs its own branch above.
                return failedRows(value);
            }
        },
        stage.stage);
}

}  // namespace velmarin::app::sharesheet
