/*
 * Pins down what the activity bar shows: which rows exist and in what order, and the words on a
 * remote job's line and on an export's line. The composition test writes the computed rows as one
 * short string, so a wrong order, a missing row or a stray divider shows up as a text difference.
 * The sorting test calls the title sort directly, while the remaining tests feed single job states
 * or export steps to the wording functions. The tests share no state, and most run a table of
 * named cases.
 */
#include "rules/ActivityBarRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmarin {
namespace {

using Kind = ActivityBarRow::Kind;
using Totals = std::vector<std::pair<PipelineKind, std::int64_t>>;

// The pairs stand in the order the pipeline rows are expected in. A total of 0 means no batch, so
// that pipeline gets no row: totals(2, 0, 0, 5, 1) leads to download, analyze and summarize.
Totals totals(std::int64_t download, std::int64_t transcribe, std::int64_t diarize, std::int64_t analyze,
              std::int64_t summarize) {
    return {{PipelineKind::download, download},
            {PipelineKind::transcribe, transcribe},
            {PipelineKind::diarize, diarize},
            {PipelineKind::analyze, analyze},
            {PipelineKind::summarize, summarize}};
}

// Rows written as short words: "remote|", "export:<title>|", "pipeline:<raw>|"; "|" marks a divider after.
std::string shape(const std::vector<ActivityBarRow>& rows, const std::vector<ActivityBarExport>& exports) {
    std::string text;
    for (const auto& row : rows) {
        if (!text.empty()) text += ' ';
        switch (row.kind) {
        case Kind::remoteWork: text += "remote"; break;
        case Kind::exportPackage:
            for (const auto& item : exports) {
                // Export rows carry an id and no title, so the title is looked up in the same list
                // that was given to activityBarRows. An id missing from that list adds no word,
                // and the comparison then fails.
                if (item.id == row.exportID) text += "export:" + item.title;
            }
            break;
        // A pipeline row must have its pipeline set, because it is dereferenced here without a
        // check.
        case Kind::pipeline: text += "pipeline:" + std::string(PipelineKinds::rawValue(*row.pipeline)); break;
        }
        if (row.dividerAfter) text += '|';
    }
    return text;
}

TEST(ActivityBarRowsTest, Composition) {
    // Two titles that differ only in case, with "apple" between them in the expected order: 'Z'
    // comes before 'a', and 'a' before 'z'.
    const ActivityBarExport lower{Uuid::random(), "zebra talk"};
    const ActivityBarExport capital{Uuid::random(), "Zebra Talk"};
    const ActivityBarExport early{Uuid::random(), "apple"};
    struct Case {
        const char* name;
        Totals pipelines;
        bool remote;
        std::vector<ActivityBarExport> exports;
        std::string expected;
    };
    const Case cases[] = {
        {"all idle, nothing else: the bar is absent", totals(0, 0, 0, 0, 0), false, {}, ""},
        {"one export alone: no divider after it", totals(0, 0, 0, 0, 0), false, {early}, "export:apple"},
        {"remote job alone: no divider after it", totals(0, 0, 0, 0, 0), true, {}, "remote"},
        {"remote, then exports by title, then pipelines in their order",
         totals(2, 0, 0, 5, 1),
         true,
         {lower, early, capital},
         "remote| export:Zebra Talk| export:apple| export:zebra talk| pipeline:download| pipeline:analyze| "
         "pipeline:summarize"},
        {"only pipelines with a batch", totals(0, 3, 0, 0, 0), false, {}, "pipeline:transcribe"},
        {"exports then a pipeline: dividers between all",
         totals(0, 0, 1, 0, 0),
         false,
         {lower, capital},
         "export:Zebra Talk| export:zebra talk| pipeline:diarize"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The exports go in unsorted, so the expected order proves that activityBarRows sorts them
        // itself.
        const auto rows = activityBarRows(test.pipelines, test.remote, test.exports);
        EXPECT_EQ(shape(rows, test.exports), test.expected);
    }
}

TEST(ActivityBarRowsTest, ExportOrderIsPlainTextOrderAndStable) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"capitals before small letters", {"beta", "Beta", "alpha", "Alpha"}, {"Alpha", "Beta", "alpha", "beta"}},
        {"composed and decomposed accents are equal, first stays first",
         {"Caf\u00E9", "Cafe\u0301", "Cafe"},
         {"Cafe", "Caf\u00E9", "Cafe\u0301"}},
        {"not the locale's order", {"\u00C9clat", "Zoo"}, {"Zoo", "\u00C9clat"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<ActivityBarExport> exports;
        // The sort has to treat the two spellings of é as equal, yet the titles are compared as
        // exact strings afterwards. That is how the test can tell which of the equal titles came
        // first.
        for (const auto& title : test.titles) exports.push_back({Uuid::random(), title});
        sortExportsByTitle(exports);
        std::vector<std::string> titles;
        for (const auto& item : exports) titles.push_back(item.title);
        EXPECT_EQ(titles, test.expected);
    }
}

TEST(ActivityBarRowsTest, RemoteWorkLine) {
    struct Case {
        const char* name;
        RemoteJobState state;
        std::optional<std::string> controller;
        std::optional<double> progress;
        std::optional<std::string> detail;
        std::string workingFor;
        std::optional<std::string> tail;
        bool monospaced;
        std::optional<double> bar;
    };
    // The tail is chosen by state first, then by a valid progress, then by the detail. Progress
    // 0.125 gives 12.5, shown as 13%, where rounding half to even would give 12%. Progress 1.5 is
    // out of range, so the detail takes the tail and the bar has no value. An accepted job still
    // keeps its bar at 0.4 although the tail does not mention it.
    const Case cases[] = {
        {"receiving the files wins over progress", RemoteJobState::accepted, "Studio", 0.4, "4 of 10 min",
         "Working for Studio", "receiving the files", false, 0.4},
        {"percentage rounded half away from zero", RemoteJobState::running, "Studio", 0.125, "x", "Working for Studio",
         "13%", true, 0.125},
        {"progress outside 0 to 1: the detail instead", RemoteJobState::running, "Studio", 1.5, "4 of 10 min",
         "Working for Studio", "4 of 10 min", true, std::nullopt},
        {"no progress, no detail: nothing more", RemoteJobState::running, "Studio", std::nullopt, std::nullopt,
         "Working for Studio", std::nullopt, false, std::nullopt},
        {"blank controller name", RemoteJobState::running, " \t ", std::nullopt, std::nullopt,
         "Working for another Velmarin", std::nullopt, false, std::nullopt},
        {"controller name trimmed", RemoteJobState::running, "\tStudio ", std::nullopt, std::nullopt,
         "Working for Studio", std::nullopt, false, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RemoteJobStatus job;
        // These three values are the same for each case, which is why the activity and the tooltip
        // are compared with fixed texts below.
        job.kind = RemoteJobKind::transcribe;
        job.title = "Episode 4";
        job.podcastTitle = "Show";
        job.controllerName = test.controller;
        job.state = test.state;
        job.progress = test.progress;
        job.detail = test.detail;
        const auto text = remoteWorkText(job, false);
        EXPECT_EQ(text.workingFor, test.workingFor);
        EXPECT_EQ(text.activity, "Transcribing Episode 4");
        EXPECT_EQ(text.tooltip, "Show");
        EXPECT_EQ(text.tail, test.tail);
        EXPECT_EQ(text.tailMonospaced, test.monospaced);
        EXPECT_EQ(text.progress, test.bar);
    }
}

TEST(ActivityBarRowsTest, DeclineButtonWhileDeclining) {
    RemoteJobStatus job;
    job.state = RemoteJobState::running;
    // The second argument says whether a decline is under way. The job is the same in both calls,
    // so the label and the enabled state depend on that flag alone.
    const auto idle = remoteWorkText(job, false);
    const auto declining = remoteWorkText(job, true);
    EXPECT_EQ(idle.declineLabel, "Decline");
    EXPECT_TRUE(idle.declineEnabled);
    EXPECT_EQ(declining.declineLabel, "Declining\u2026");
    EXPECT_FALSE(declining.declineEnabled);
}

TEST(ActivityBarRowsTest, ExportRows) {
    // With a total of 0 there is no fraction to work out, so the progress is empty rather than 0
    // or a division by zero.
    const auto started = exportRowWriting("Show", ExportProgress::copying(0, 0));
    EXPECT_FALSE(started.written);
    EXPECT_EQ(started.line, "Exporting Show");
    EXPECT_EQ(started.summary, "copying 0 of 0");
    EXPECT_EQ(started.progress, std::nullopt);

    const auto copying = exportRowWriting("Show", ExportProgress::copying(3, 12));
    // 3 of 12 is exactly 0.25 in binary, so comparing for equality is reliable here.
    EXPECT_EQ(copying.progress, 0.25);
    const auto compressing = exportRowWriting("Show", ExportProgress::compressing());
    EXPECT_EQ(compressing.summary, "compressing\u2026");
    EXPECT_EQ(compressing.progress, std::nullopt);

    // The line shows just the last part of the path, and the tooltip keeps the whole of it.
    const auto written = exportRowWritten("/home/a/Exports/My Show.velmarin.zip");
    EXPECT_TRUE(written.written);
    EXPECT_EQ(written.line, "Package written: My Show.velmarin.zip");
    EXPECT_EQ(written.tooltip, "/home/a/Exports/My Show.velmarin.zip");
}

}  // namespace
}  // namespace velmarin
