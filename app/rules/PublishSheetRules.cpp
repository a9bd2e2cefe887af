/*
 * Turns a publish run's stage, the ledger and the pending changes into the rows, texts and button
 * states of a sheet. progressRows is the way in for a run: it visits the stage's variant and
 * passes writing, sending and sent stages to their helpers, while the other stages become a single
 * label. changesSummary and buttons both rely on hasTaken, so the summary and the button title
 * agree on whether this is a first publish. No function keeps state, so calls can come in any
 * order.
 */
#include "rules/PublishSheetRules.h"

#include <algorithm>
#include <variant>

#include "rules/ConjunctionList.h"
#include "support/ByteCountFormatter.h"

namespace velmarin::app::publishsheet {

namespace {

// Leaves the fraction empty, which is what sets a label apart from a bar.
ProgressRow label(std::string text, std::string symbol, ProgressRow::Tone tone = ProgressRow::Tone::plain) {
    return ProgressRow{.text = std::move(text), .symbol = std::move(symbol), .tone = tone};
}

// Hashing, announcing and announced share one label, so the row stays still across those steps.
// Only the transfer itself has a byte count worth a bar, and it leaves the switch to reach
// sendingBar.
std::vector<ProgressRow> sendingRows(const PublishStage::Sending& sending) {
    using Kind = SubmissionProgress::Kind;
    switch (sending.progress.kind) {
    case Kind::hashing:
    case Kind::announcing:
    case Kind::announced: return {label("Announcing the package…", "arrow.up.circle")};
    case Kind::examining: return {label("The site is examining the package…", "magnifyingglass")};
    case Kind::sending: break;
    }
    return {sendingBar(sending.progress)};
}

std::vector<ProgressRow> sentRows(const PublishStage::Sent& sent) {
    using Status = SubmissionStanding::Status;
    const auto phrase = episodePhrase(sent.episodes);
    switch (sent.standing.status) {
    case Status::uploading:
    case Status::pending: return {label("Sent: " + phrase + ". It waits for review at the site.", "clock")};
    case Status::approved:
        return {label("Taken: " + phrase + " with " + formatByteCount(sent.standing.size) + ".", "checkmark.seal.fill",
                      ProgressRow::Tone::green)};
    // Both outcomes share the orange row below; what tells them apart for the user is the reason,
    // when there is one.
    case Status::rejected:
    case Status::failed: break;
    }
    std::vector<ProgressRow> rows{label("The site did not take it.", "xmark.seal", ProgressRow::Tone::orange)};
    // A reason can be absent or present but blank; neither may add an empty callout row.
    if (sent.standing.reason && !sent.standing.reason->empty()) {
        rows.push_back(ProgressRow{.text = *sent.standing.reason, .callout = true});
    }
    return rows;
}

}  // namespace

std::vector<ProgressRow> writingRows(const std::optional<ExportProgress>& progress) {
    if (!progress) return {label("Writing the package…", "shippingbox")};
    // The total check keeps the division below from dividing by zero. Copying with a total of 0
    // falls through to the label, which still shows the summary.
    if (progress->kind == ExportProgress::Kind::copying && progress->total >= 1) {
        // The casts come before the division because whole-number division would give 0 until the
        // last item: 3 of 12 must give 0.25. The clamp holds the bar at full if done overtakes
        // total.
        const double fraction = std::clamp(static_cast<double>(progress->done) / static_cast<double>(progress->total),
                                           0.0, 1.0);
        return {ProgressRow{.text = "Writing the package", .fraction = fraction, .valueText = progress->summary()}};
    }
    return {label("Writing the package: " + progress->summary(), "shippingbox")};
}

ProgressRow sendingBar(const SubmissionProgress& progress) {
    // A total of 0 is divided as 1, so nothing sent out of nothing gives 0.0 and not NaN. The
    // value text still shows the total as reported.
    const double whole = static_cast<double>(std::max<std::int64_t>(progress.total, 1));
    const double fraction = std::clamp(static_cast<double>(progress.sent) / whole, 0.0, 1.0);
    return ProgressRow{
        .text = "Sending part " + std::to_string(progress.part) + " of " + std::to_string(progress.parts),
        .fraction = fraction,
        .valueText = formatByteCount(progress.sent) + " of " + formatByteCount(progress.total)};
}

std::string_view toneName(ProgressRow::Tone tone) {
    switch (tone) {
    case ProgressRow::Tone::green: return "green";
    case ProgressRow::Tone::orange: return "orange";
    case ProgressRow::Tone::red: return "red";
    case ProgressRow::Tone::plain: break;
    }
    return "";
}

std::optional<PublishTarget> shownTarget(const std::vector<PublishTarget>& targets, const std::optional<Uuid>& picked) {
    if (picked) {
        // A picked id that has left the list is no error: the search fails and the code below
        // falls back to the first target. The result is a copy, so it doesn't depend on the list
        // afterwards.
        const auto found = std::ranges::find(targets, *picked, &PublishTarget::id);
        if (found != targets.end()) return *found;
    }
    if (targets.empty()) return std::nullopt;
    return targets.front();
}

bool isWorking(const PublishStage* stage) {
    // A null stage stands for no run at all and must be tested before the variant is read.
    return stage != nullptr && (std::holds_alternative<PublishStage::Preparing>(stage->stage) ||
                                std::holds_alternative<PublishStage::Sending>(stage->stage) ||
                                std::holds_alternative<PublishStage::Asking>(stage->stage));
}

std::string takes(const PublishSite& site) {
    // This item is there whatever the site accepts, so the list passed on is never empty.
    std::vector<std::string> items{"analyses"};
    if (site.accepts.transcripts) items.emplace_back("transcripts");
    if (site.accepts.utterances) items.emplace_back("who speaks when");
    return conjunctionList(items) + (site.accepts.partial ? ", the changes only" : ", everything each time");
}

std::string episodePhrase(std::int64_t count) { return count == 1 ? "1 episode" : std::to_string(count) + " episodes"; }

// A ledger alone is not enough: it must also hold a podcast entry.
bool hasTaken(const std::optional<PublishLedger>& ledger) { return ledger && ledger->podcast.has_value(); }

std::string changesSummary(const std::optional<PublishChanges>& changes, const std::optional<PublishLedger>& ledger) {
    if (!changes) return "…";
    // Comes before the look at the changes, because a first publish sends everything whatever they
    // say.
    if (!hasTaken(ledger)) return "Everything goes the first time";
    if (changes->stems.empty()) {
        return changes->podcastChanged ? "The analyzer, the speakers, or the list of episodes" : "Nothing changed";
    }
    const auto count = static_cast<std::int64_t>(changes->stems.size());
    // Three stems with podcastChanged set give "3 episodes, and the podcast's own settings".
    return episodePhrase(count) + (changes->podcastChanged ? ", and the podcast's own settings" : "");
}

Buttons buttons(const std::optional<PublishChanges>& changes, const std::optional<PublishLedger>& ledger) {
    const bool taken = hasTaken(ledger);
    return Buttons{.publishText = taken ? "Publish Changes" : "Publish",
                   .publishEnabled = !(changes && changes->isEmpty() && taken),
                   .everythingEnabled = taken};
}

std::vector<ProgressRow> progressRows(const PublishStage& stage) {
    return std::visit(
        [](const auto& value) -> std::vector<ProgressRow> {
            using T = std::decay_t<decltype(value)>;
            // The decayed type has lost its const and reference; without that no comparison here
            // would match.
            if constexpr (std::is_same_v<T, PublishStage::Preparing>) {
                return writingRows(value.progress);
            } else if constexpr (std::is_same_v<T, PublishStage::Sending>) {
                return sendingRows(value);
            } else if constexpr (std::is_same_v<T, PublishStage::Sent>) {
                return sentRows(value);
            } else if constexpr (std::is_same_v<T, PublishStage::Failed>) {
                return {label(value.message, "exclamationmark.triangle", ProgressRow::Tone::red)};
            } else if constexpr (std::is_same_v<T, PublishStage::Asking>) {
                return {label("Asking the site, and working out what changed…", "questionmark.bubble")};
            } else {
                // Only UpToDate gets here today. An alternative added to the variant would also
                // land here without a compile error, so give it a branch of its own above.
                return {label("Nothing changed: the site has it all.", "checkmark.circle")};
            }
        },
        stage.stage);
}

std::optional<std::string> siteProblem(const std::optional<std::string>& problem, const PublishStage* stage) {
    if (!problem || stage == nullptr) return problem;
    const auto* failed = std::get_if<PublishStage::Failed>(&stage->stage);
    // The words must match exactly; a problem that differs from the failure's message is shown
    // next to it.
    if (failed != nullptr && failed->message == *problem) return std::nullopt;
    return problem;
}

std::string lastTaken(const std::optional<PublishLedger>& ledger,
                      const std::function<std::string(TimePoint)>& formatted) {
    // A ledger can exist without this date, so both are checked before the formatter is called.
    if (!ledger || !ledger->lastTaken) return "Never";
    return formatted(ledger->lastTaken->at);
}

std::optional<std::string> waitingForReview(const std::optional<PublishLedger>& ledger,
                                            const std::function<std::string(TimePoint)>& formatted) {
    if (!ledger || !ledger->pending) return std::nullopt;
    return formatted(ledger->pending->at);
}

}  // namespace velmarin::app::publishsheet
