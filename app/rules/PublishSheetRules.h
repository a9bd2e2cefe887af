#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rules/RunStages.h"
#include "sharing/PublishFingerprints.h"
#include "sharing/PublishLedger.h"
#include "sharing/PublishSite.h"
#include "sharing/PublishTarget.h"

namespace velmarin::app::publishsheet {

// The site the sheet shows: the picked one while it is still listed, else the
// first of the list; none for an empty list.
std::optional<PublishTarget> shownTarget(const std::vector<PublishTarget>& targets, const std::optional<Uuid>& picked);

// A run is working while it asks, prepares or sends.
bool isWorking(const PublishStage* stage);

// "analyses, transcripts, and who speaks when, the changes only".
std::string takes(const PublishSite& site);

// What a run would send now; "…" while the changes are unknown.
std::string changesSummary(const std::optional<PublishChanges>& changes, const std::optional<PublishLedger>& ledger);

// "1 episode", else the count and " episodes" (0 included).
std::string episodePhrase(std::int64_t count);

// The site has taken this podcast once.
bool hasTaken(const std::optional<PublishLedger>& ledger);

struct Buttons {
    std::string publishText;  // "Publish Changes" or "Publish"
    bool publishEnabled = true;
    bool everythingEnabled = false;  // "Publish Everything Again"
};
Buttons buttons(const std::optional<PublishChanges>& changes, const std::optional<PublishLedger>& ledger);

// One row of the progress section.
struct ProgressRow {
    enum class Tone { plain, green, orange, red };
    std::string text;    // the label, or the bar's label
    std::string symbol;  // empty for a bar and for the reason row
    Tone tone = Tone::plain;
    std::optional<double> fraction;  // a bar, 0…1
    std::string valueText;           // the bar's current-value label
    bool callout = false;            // the smaller font of a refusal reason
    bool operator==(const ProgressRow&) const = default;
};
std::vector<ProgressRow> progressRows(const PublishStage& stage);

// The problem shown under the site's facts: none when the failed run's row
// already says the same words.
std::optional<std::string> siteProblem(const std::optional<std::string>& problem, const PublishStage* stage);
// How the views name a tone: "", "green", "orange" or "red".
std::string_view toneName(ProgressRow::Tone tone);
// While the package is written: a label until the first report and while
// compressing, a bar while episodes are copied.
std::vector<ProgressRow> writingRows(const std::optional<ExportProgress>& progress);
// The bar of a part being sent, against a total of at least one byte.
ProgressRow sendingBar(const SubmissionProgress& progress);

// "Last taken" and "Waiting for review"; `formatted` writes a time point out.
std::string lastTaken(const std::optional<PublishLedger>& ledger,
                      const std::function<std::string(TimePoint)>& formatted);
std::optional<std::string> waitingForReview(const std::optional<PublishLedger>& ledger,
                                            const std::function<std::string(TimePoint)>& formatted);

}  // namespace velmarin::app::publishsheet
