/*
 * Runs the summary step from episode input to finished summary against a provider that plays back
 * scripted replies and errors in order, so a retry receives the next item of the script. The
 * fixture's run() supplies the analysis, a manual clock, a sleeper and two callbacks, which
 * collect retry lines in actions_ and progress lines in details_. The tests then compare the
 * request the provider received, the summary or exception that came out, and those collected
 * lines.
 */
#include "analysis/SummaryStep.h"

#include "analysis/LLMError.h"
#include "analysis/SummaryPrompt.h"
#include "kit/ScriptedProvider.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/InvalidNumericValue.h"
#include "support/Text.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

using namespace std::chrono;
using testing::ScriptedProvider;

EpisodeStepInput input() {
    EpisodeStepInput input;
    AnalyzerDimension::Fields hosts;
    hosts.key = "hosts";
    hosts.label = "Hosts";
    input.config.dimensions = {AnalyzerDimension(hosts)};
    // The model asked for. The summary records the name the answer reports, which may differ.
    input.config.model = "claude-opus-5";
    input.config.effort = "high";
    input.podcastTitle = "The Long Table";
    input.episodeKey = "https://example.com/1.mp3";
    input.episodeTitle = "Pilot";
    input.publishedAt = sys_days{2026y / March / 1} + 6h;
    input.showNotes = "Bread.";
    // Without speaker turns the segments are joined by a space: 11 + 1 + 12 = 24 characters.
    input.transcript.segments = {{0, 1, "hello there"}, {1, 2, "general talk"}};
    return input;
}

// The key has to match the hosts dimension in input() for "- Hosts: Ana" to reach the message.
Analysis analysis() {
    Analysis analysis;
    analysis.values = {{"hosts", {"Ana"}}};
    return analysis;
}

class SummaryStepTest : public ::testing::Test {
protected:
    // The analysis is the same for each run. The default stop token can never signal a stop.
    EpisodeSummary run(const EpisodeStepInput& in, const LLMProvider& provider, std::stop_token stop = {}) {
        return SummaryStep::run(
            in, analysis(), provider, LLMRetry::defaultRetryDelays,
            [this](const ProviderIncident&, const std::string& episode, const std::string& action) {
                // The callback receives the episode's name and the action separately; they are
                // joined so that a test can compare both in one string.
                actions_.push_back(episode + ": " + action);
            },
            [this](std::optional<double>, std::optional<std::string> detail) { details_.push_back(*detail); },
            EpisodeStepEnvironment{sleeper_, clock_, {"en_US", "UTC"}}, stop);
    }

    // The extra half second shows whether the creation time is kept in whole seconds.
    ManualClock clock_{sys_days{2026y / December / 16} + 19h + 9min + 24s + 500ms};
    // Takes the clock's address, so it is declared after the clock and destroyed before it.
    RecordingSleeper sleeper_{&clock_};
    std::vector<std::string> actions_;
    std::vector<std::string> details_;
};

TEST_F(SummaryStepTest, AsksOnceAndReturnsTheSummary) {
    ScriptedProvider provider(
        {LLMResponse{"{\"summary\": \"Ana talks.\\n\\nThen   more.\"}", "claude-opus-5-x", 700, 90, "end_turn"}},
        LLMProviderKind::anthropic);
    const auto summary = run(input(), provider);

    const auto sent = provider.requests().at(0);
    EXPECT_EQ(sent.model, "claude-opus-5");
    EXPECT_EQ(sent.systemPrompt, SummaryPrompt::systemPrompt("The Long Table"));
    EXPECT_EQ(sent.userMessage,
              "Episode title: Pilot\nPublished: March 1, 2026\n\nShow notes:\nBread.\n\nWhat the analysis found:\n"
              "- Hosts: Ana\n\nTranscript:\nhello there general talk");
    EXPECT_EQ(sent.schemaJSON, SummaryPrompt::schemaData());
    EXPECT_EQ(sent.effort, "high");
    EXPECT_EQ(sent.maxOutputTokens, 16000);

    // The estimate takes four characters as one token, over the message and the system prompt
    // together, rounded down. Computing it from the request keeps the expected line right when the
    // prompt changes.
    const auto characters = static_cast<std::int64_t>(text::graphemeCount(sent.userMessage) +
                                                      text::graphemeCount(sent.systemPrompt));
    ASSERT_EQ(details_.size(), 1u);
    EXPECT_EQ(details_[0], "Asking claude-opus-5 · ~" + LLMRetry::tokens(characters / 4) + " in");
    EXPECT_GT(characters / 4, 100);  // the estimate counts both texts

    EpisodeSummary expected;
    expected.episodeKey = "https://example.com/1.mp3";
    expected.episodeTitle = "Pilot";
    expected.publishedAt = sys_days{2026y / March / 1} + 6h;
    // The clock stands at 24.5 seconds; the summary holds 24.
    expected.createdAt = sys_days{2026y / December / 16} + 19h + 9min + 24s;
    expected.provider = LLMProviderKind::anthropic;
    expected.model = "claude-opus-5-x";
    expected.inputTokens = 700;
    expected.outputTokens = 90;
    expected.transcriptChars = 24;
    expected.transcriptTruncated = false;
    expected.text = "Ana talks.\n\nThen more.";
    EXPECT_EQ(summary, expected);
    // Retry lines are written only for failures, so a first answer that succeeds leaves none.
    EXPECT_TRUE(actions_.empty());
}

TEST_F(SummaryStepTest, UsesTheSpeakerLabelledTranscriptWhenThereIsOne) {
    auto in = input();
    // A is named Ana; the unnamed B speaks longest, so it is Speaker 1.
    GlobalSpeaker ana;
    ana.id = Uuid::random();
    ana.name = "Ana";
    // The cluster refers to Ana only by id; her name is looked up in the registry.
    in.registry.speakers = {ana};
    Diarization turns;
    // The turns cover the same seconds as the two transcript segments, so each segment falls to
    // one speaker.
    turns.segments = {{"A", 0, 1}, {"B", 1, 2}};
    turns.clusters = {{.localSpeakerID = "A", .duration = 1, .globalSpeakerID = ana.id},
                      {.localSpeakerID = "B", .duration = 2}};
    in.diarization = turns;
    ScriptedProvider provider({LLMResponse{"A summary.", "m", 1, 1, std::nullopt}});
    const auto summary = run(in, provider);
    EXPECT_TRUE(provider.requests().at(0).userMessage.ends_with(
        "\n\nTranscript, one line per speaker turn:\nAna: hello there\nSpeaker 1: general talk"));
    // Labels count as well: 16 for Ana's line, 1 for the line break and 23 for the line of Speaker
    // 1.
    EXPECT_EQ(summary.transcriptChars, 40);
    EXPECT_EQ(summary.text, "A summary.");
}

TEST_F(SummaryStepTest, FailuresAfterTheRetries) {
    const auto overloaded = [] {
        return std::make_exception_ptr(LLMError::http(529, "Overloaded", ProviderIncident{}));
    };
    // Four errors use up the first attempt and the three retries. The last one leaves the step as
    // LLMError, after the "gave up" line.
    ScriptedProvider provider({overloaded(), overloaded(), overloaded(), overloaded()});
    EXPECT_THROW(run(input(), provider), LLMError);
    EXPECT_EQ(actions_,
              (std::vector<std::string>{
                  "The Long Table › Pilot: retry 1 of 3 in 5 s", "The Long Table › Pilot: retry 2 of 3 in 20 s",
                  "The Long Table › Pilot: retry 3 of 3 in 60 s", "The Long Table › Pilot: gave up after 3 retries"}));
    EXPECT_EQ(details_.size(), 4u);  // the asking line and three retries

    // A reply that arrives but holds no summary ends in a different error from a failed call.
    ScriptedProvider empty({LLMResponse{"{\"summary\": \"\"}", "m", 1, 1, std::nullopt}});
    EXPECT_THROW(run(input(), empty), SummaryError);
}

// An untitled episode's retry lines name it as its job line does; the model is
// still told the stored title.
TEST_F(SummaryStepTest, RetryLinesNameTheEpisodeAsPeopleReadIt) {
    auto in = input();
    in.episodeTitle = "";
    in.episodeName = "Episode of Mar 1, 2026";
    ScriptedProvider provider({std::make_exception_ptr(LLMError::http(529, "Overloaded", ProviderIncident{})),
                               LLMResponse{"A summary.", "m", 1, 1, std::nullopt}});
    run(in, provider);
    EXPECT_EQ(actions_, std::vector<std::string>{"The Long Table \u203A Episode of Mar 1, 2026: retry 1 of 3 in 5 s"});
    // The readable name belongs to the log lines only and must not reach the model as a title.
    EXPECT_EQ(provider.requests().at(0).userMessage.find("Episode of"), std::string::npos);
}

TEST_F(SummaryStepTest, TokenCountsOutOfRange) {
    struct Row {
        const char* name;
        std::int64_t input, output;
        std::optional<std::string> field;
    };
    // Both counts may be 0 to 1,000,000,000 with the upper end included, and the error names the
    // count that broke the range.
    const Row rows[] = {{"inputNegative", -1, 5, "provider input tokens"},
                        {"inputTooLarge", 1'000'000'001, 5, "provider input tokens"},
                        {"outputTooLarge", 5, 1'000'000'001, "provider output tokens"},
                        {"atTheLimit", 1'000'000'000, 1'000'000'000, std::nullopt}};
    for (const auto& row : rows) {
        ScriptedProvider provider({LLMResponse{"Fine.", "m", row.input, row.output, std::nullopt}});
        try {
            run(input(), provider);
            // Reached only when run() did not throw, which is right just for the row without a
            // field.
            EXPECT_FALSE(row.field.has_value()) << row.name;
        } catch (const InvalidNumericValue& error) {
            // A row without a field fails here if run() throws after all.
            EXPECT_EQ(error.field(), row.field) << row.name;
            EXPECT_EQ(error.expected(), "a count from 0 to 1000000000") << row.name;
        }
    }
}

TEST_F(SummaryStepTest, AnAnswerAfterCancellationIsDropped) {
    std::stop_source stop;
    ScriptedProvider provider({LLMResponse{"Too late.", "m", 1, 1, std::nullopt}});
    // The stop comes during the call, and the provider still returns its reply. The step therefore
    // has to look at the token again after the answer, or "Too late." would become a summary.
    provider.onCall([&] { stop.request_stop(); });
    EXPECT_THROW(run(input(), provider, stop.get_token()), CancellationError);
    // A cancellation is neither retried nor reported as giving up.
    EXPECT_TRUE(actions_.empty());
}

}  // namespace
}  // namespace velmarin
