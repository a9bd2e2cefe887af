/*
 * Works in two steps: `PipelineRowState::of` copies what the row needs out of a live pipeline, and
 * `pipelineRowText` derives the strings and numbers from that copy alone. The parts for a running
 * and for a stopped pipeline are both filled each time; `isRunning` is carried along but doesn't
 * affect them.
 */
#include "rules/PipelineRowText.h"

#include <algorithm>

#include "analysis/UsageTally.h"
#include "pipeline/EpisodePipeline.h"

namespace velmarin {

PipelineRowState PipelineRowState::of(const EpisodePipeline& pipeline, const UsageTally& usage) {
    PipelineRowState state;
    state.kind = pipeline.kind();
    state.isRunning = pipeline.isRunning();
    state.batchTotal = pipeline.batchTotal();
    state.finished = pipeline.finished();
    state.inProgress = pipeline.inProgress();
    state.completed = pipeline.completed();
    state.failed = pipeline.failed();
    state.cancelled = pipeline.cancelled();
    state.activities = pipeline.activities();
    state.runningJobs = pipeline.runningJobs().size();
    state.outstanding.assign(pipeline.outstanding().begin(), pipeline.outstanding().end());
    state.failures.assign(pipeline.failures().begin(), pipeline.failures().end());
    state.notes.assign(pipeline.notes().begin(), pipeline.notes().end());
    // Left unset for other kinds and for an empty tally, which drops the usage from both the
    // session text and the summary.
    if (state.kind == PipelineKind::analyze && !usage.isEmpty()) state.usage = usage.summary();
    return state;
}

std::string pipelineSymbol(PipelineKind kind) {
    switch (kind) {
    case PipelineKind::download: return "arrow.down.circle";
    case PipelineKind::transcribe: return "waveform";
    case PipelineKind::diarize: return "person.2.wave.2";
    case PipelineKind::analyze: return "sparkles";
    case PipelineKind::summarize: return "doc.text";
    }
    // Reached only by a value outside the kinds named above.
    return "waveform";
}

std::string jobName(const PipelineJob& job) { return job.podcastTitle + " \u203A " + job.title; }

namespace {

double batchProgress(const PipelineRowState& state) {
    // Finished jobs count 1 each and jobs under way count their fraction, or 0 while it is
    // unknown. With 1 finished, one job here at 0.5, one away without a fraction and a batch of 4,
    // the result is 1.5 / 4 = 0.375.
    double done = static_cast<double>(state.finished);
    for (const auto& activity : state.activities) done += activity.fraction.value_or(0);
    for (const auto& away : state.outstanding) done += away.fraction.value_or(0);
    // Keeps an empty batch from dividing by zero.
    const double total = static_cast<double>(std::max<std::int64_t>(state.batchTotal, 1));
    return std::clamp(done / total, 0.0, 1.0);
}

std::string summary(const PipelineRowState& state) {
    std::string text = std::string(PipelineKinds::noun(state.kind)) + ": " + std::to_string(state.completed) + " done";
    // Failed and stopped jobs are mentioned only when there are some.
    if (state.failed > 0) text += ", " + std::to_string(state.failed) + " failed";
    if (state.cancelled > 0) text += ", " + std::to_string(state.cancelled) + " stopped";
    if (state.usage) text += " \u00B7 this session " + *state.usage;
    return text;
}

}  // namespace

PipelineRowText pipelineRowText(const PipelineRowState& state) {
    PipelineRowText text;
    text.symbol = pipelineSymbol(state.kind);
    // Counts the jobs under way as well: 2 finished and 1 in progress of 5 reads "3 of 5". The
    // limit keeps the first number from passing the second.
    const std::int64_t shown = std::min(state.finished + state.inProgress, state.batchTotal);
    text.counts = std::string(PipelineKinds::verb(state.kind)) + " " + std::to_string(shown) + " of " +
                  std::to_string(state.batchTotal);
    if (state.activities.empty()) {
        // "Starting" holds only while no job is reported either here or away. With jobs only away,
        // `current` stays unset and those jobs appear in `lines`.
        text.starting = state.outstanding.empty();
    } else {
        const auto& current = state.activities.front();
        // The place is named only when there is another job to tell the current one from: one
        // away, or a second one running here.
        text.here = !state.outstanding.empty() || state.runningJobs >= 2;
        text.current = jobName(current.job);
        text.detail = current.detail;
    }
    if (state.usage) text.session = "session " + *state.usage;
    // Starts at 1 because the first activity is already the current job.
    for (std::size_t i = 1; i < state.activities.size(); ++i) {
        const auto& activity = state.activities[i];
        text.lines.push_back({"laptopcomputer", "here:", jobName(activity.job), activity.detail});
    }
    for (const auto& away : state.outstanding) {
        text.lines.push_back({"network", away.remoteName + ":", jobName(away.job), away.detail});
    }
    if (!state.notes.empty()) text.newestNote = state.notes.back();
    text.batchProgress = batchProgress(state);
    text.summary = summary(state);
    if (!state.failures.empty()) {
        const auto count = static_cast<int>(state.failures.size());
        text.failuresLabel = std::to_string(count) + " failed";
        // Each failure adds 48 to a base of 24, up to 320: one gives 72, six give 312, and from
        // seven on the height stays at 320.
        text.failuresListHeight = std::min(48 * count + 24, 320);
        for (const auto& failure : state.failures) text.failures.push_back({jobName(failure.job), failure.message});
    }
    return text;
}

}  // namespace velmarin
