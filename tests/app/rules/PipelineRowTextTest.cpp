#include "rules/PipelineRowText.h"

#include "analysis/UsageTally.h"
#include "pipeline/EpisodePipeline.h"
#include "support/MainQueue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmarin {
namespace {

const Uuid podcast = Uuid::random();

PipelineJob job(const std::string& title) { return PipelineJob(podcast, title + ".key", title, "Show"); }

PipelineActivity here(const std::string& title, std::optional<double> fraction = std::nullopt,
                      std::optional<std::string> detail = std::nullopt) {
    return PipelineActivity{job(title), fraction, std::move(detail)};
}

OutstandingJob awayOutstanding(const std::string& title, const std::string& remote,
                               std::optional<double> fraction = std::nullopt,
                               std::optional<std::string> detail = std::nullopt) {
    OutstandingJob entry{job(title), "id-" + remote, remote, {}, fraction, std::move(detail)};
    return entry;
}

PipelineRowState running(PipelineKind kind, std::int64_t total) {
    PipelineRowState state;
    state.kind = kind;
    state.isRunning = true;
    state.batchTotal = total;
    return state;
}

TEST(PipelineRowTextTest, TitleLine) {
    struct Case {
        const char* name;
        PipelineRowState state;
        std::string counts;
        bool starting;
        bool here;
        std::optional<std::string> current;
        std::optional<std::string> detail;
        std::size_t lines;
    };
    auto justStarted = running(PipelineKind::download, 3);

    auto onlyAway = running(PipelineKind::transcribe, 2);
    onlyAway.outstanding = {awayOutstanding("A", "studio"), awayOutstanding("B", "attic")};
    onlyAway.inProgress = 2;

    auto oneHere = running(PipelineKind::transcribe, 4);
    oneHere.activities = {here("A", 0.5, "12%")};
    oneHere.runningJobs = 1;
    oneHere.inProgress = 1;

    auto twoHere = oneHere;
    twoHere.activities.push_back(here("B"));
    twoHere.runningJobs = 2;
    twoHere.inProgress = 2;

    auto hereAndAway = oneHere;
    hereAndAway.outstanding = {awayOutstanding("C", "studio")};
    hereAndAway.inProgress = 2;

    auto overCounted = running(PipelineKind::summarize, 3);
    overCounted.finished = 3;
    overCounted.inProgress = 1;  // a job ending while the batch is counted
    overCounted.activities = {here("D")};
    overCounted.runningJobs = 1;

    const Case cases[] = {
        {"nothing runs yet", justStarted, "Downloading 0 of 3", true, false, std::nullopt, std::nullopt, 0},
        {"all away: counts alone", onlyAway, "Transcribing 2 of 2", false, false, std::nullopt, std::nullopt, 2},
        {"one here, none away: no here:", oneHere, "Transcribing 1 of 4", false, false, "Show \u203A A", "12%", 0},
        {"two here: here: and a laptop line", twoHere, "Transcribing 2 of 4", false, true, "Show \u203A A", "12%", 1},
        {"one here, one away: here:", hereAndAway, "Transcribing 2 of 4", false, true, "Show \u203A A", "12%", 1},
        {"n never passes the total", overCounted, "Summarizing 3 of 3", false, false, "Show \u203A D", std::nullopt, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto text = pipelineRowText(test.state);
        EXPECT_EQ(text.counts, test.counts);
        EXPECT_EQ(text.starting, test.starting);
        EXPECT_EQ(text.here, test.here);
        EXPECT_EQ(text.current, test.current);
        EXPECT_EQ(text.detail, test.detail);
        EXPECT_EQ(text.lines.size(), test.lines);
    }
}

TEST(PipelineRowTextTest, FurtherJobsHereComeBeforeJobsAway) {
    auto state = running(PipelineKind::transcribe, 5);
    state.activities = {here("A"), here("B", 0.2, "20%")};
    state.runningJobs = 2;
    state.outstanding = {awayOutstanding("C", "studio", std::nullopt, "3 of 9 min")};
    const auto text = pipelineRowText(state);
    const std::vector<PipelineRowText::JobLine> expected = {
        {"laptopcomputer", "here:", "Show \u203A B", "20%"},
        {"network", "studio:", "Show \u203A C", "3 of 9 min"},
    };
    EXPECT_EQ(text.lines, expected);
}

TEST(PipelineRowTextTest, BatchProgress) {
    struct Case {
        const char* name;
        std::int64_t total;
        std::int64_t finished;
        std::vector<std::optional<double>> hereFractions;
        std::vector<std::optional<double>> awayFractions;
        double expected;
    };
    const Case cases[] = {
        {"1 finished, halves and a quarter here: 7/16", 4, 1, {0.5, 0.25}, {}, 7.0 / 16.0},
        {"a job half done away adds half a job", 2, 0, {}, {0.5}, 0.25},
        {"missing fractions count as 0", 4, 1, {std::nullopt}, {std::nullopt}, 0.25},
        {"never above 1", 2, 2, {0.9}, {0.9}, 1.0},
        {"an empty batch divides by 1", 0, 0, {0.5}, {}, 0.5},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto state = running(PipelineKind::transcribe, test.total);
        state.finished = test.finished;
        for (const auto& fraction : test.hereFractions) state.activities.push_back(here("H", fraction));
        for (const auto& fraction : test.awayFractions)
            state.outstanding.push_back(awayOutstanding("W", "studio", fraction));
        EXPECT_DOUBLE_EQ(pipelineRowText(state).batchProgress, test.expected);
    }
}

TEST(PipelineRowTextTest, SummaryOfAStoppedBatch) {
    struct Case {
        const char* name;
        PipelineKind kind;
        std::int64_t completed, failed, cancelled;
        std::optional<std::string> usage;
        std::string expected;
    };
    const Case cases[] = {
        {"done part is there with 0", PipelineKind::download, 0, 3, 0, std::nullopt, "Downloads: 0 done, 3 failed"},
        {"done, failed, stopped in order", PipelineKind::download, 5, 1, 2, std::nullopt,
         "Downloads: 5 done, 1 failed, 2 stopped"},
        {"no grouping of large numbers", PipelineKind::transcribe, 12345, 0, 0, std::nullopt,
         "Transcriptions: 12345 done"},
        {"analyses add the session tally", PipelineKind::analyze, 2, 0, 0, "1.2k in / 300 out",
         "Analyses: 2 done \u00B7 this session 1.2k in / 300 out"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PipelineRowState state;
        state.kind = test.kind;
        state.batchTotal = test.completed + test.failed + test.cancelled;
        state.completed = test.completed;
        state.failed = test.failed;
        state.cancelled = test.cancelled;
        state.usage = test.usage;
        EXPECT_EQ(pipelineRowText(state).summary, test.expected);
    }
}

TEST(PipelineRowTextTest, UsageTallyShowsOnAnalysesOnlyOnceItHoldsACall) {
    UsageTally tally;
    UsageTally used;
    used.add(LLMProviderKind::anthropic, "claude-haiku-4-5", 1200, 300);
    struct Case {
        const char* name;
        PipelineKind kind;
        const UsageTally* tally;
        bool shown;
    };
    const Case cases[] = {
        {"analyses with calls", PipelineKind::analyze, &used, true},
        {"analyses before any call", PipelineKind::analyze, &tally, false},
        {"summaries never", PipelineKind::summarize, &used, false},
        {"transcriptions never", PipelineKind::transcribe, &used, false},
    };
    auto queue = std::make_shared<ManualMainQueue>();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto pipeline = EpisodePipeline::create(
            test.kind, queue, std::nullopt, [](const PipelineJob&, const EpisodePipeline::Report&, std::stop_token) {});
        const auto state = PipelineRowState::of(*pipeline, *test.tally);
        const auto text = pipelineRowText(state);
        EXPECT_EQ(text.session.has_value(), test.shown);
        EXPECT_EQ(text.summary.find("this session") != std::string::npos, test.shown);
        if (test.shown) {
            EXPECT_EQ(*text.session, "session " + used.summary());
        }
    }
}

TEST(PipelineRowTextTest, NewestNoteAndFailures) {
    auto state = running(PipelineKind::download, 9);
    state.notes = {"studio went away", "attic went away"};
    const auto quiet = pipelineRowText(state);
    EXPECT_EQ(quiet.newestNote, "attic went away");
    EXPECT_TRUE(quiet.failuresLabel.empty());

    struct Case {
        int count;
        int height;
    };
    for (const auto& test : {Case{1, 72}, Case{6, 312}, Case{7, 320}, Case{50, 320}}) {
        SCOPED_TRACE(test.count);
        state.failures.clear();
        for (int i = 0; i < test.count; ++i) state.failures.push_back({job("E" + std::to_string(i)), "no audio"});
        const auto text = pipelineRowText(state);
        EXPECT_EQ(text.failuresLabel, std::to_string(test.count) + " failed");
        EXPECT_EQ(text.failuresListHeight, test.height);
        ASSERT_EQ(text.failures.size(), static_cast<std::size_t>(test.count));
        EXPECT_EQ(text.failures.front().job, "Show \u203A E0");
        EXPECT_EQ(text.failures.front().message, "no audio");
    }
}

}  // namespace
}  // namespace velmarin
