/*
 * Runs the analysis step against a scripted model and checks the request it sends, the record it
 * builds and the failures it lets out. A test adjusts a small two-segment episode, queues the
 * model's replies or errors, and then looks at the requests, progress reports and incident actions
 * that were collected. The clock, the sleeper and the input format belong to the fixture and reach
 * the step through its environment argument, so dates and prompt text can be predicted.
 */
#include "analysis/AnalysisStep.h"

#include "analysis/AnalyzeError.h"
#include "analysis/LLMError.h"
#include "analysis/PromptAssembler.h"
#include "kit/ScriptedProvider.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/InvalidNumericValue.h"
#include "support/Text.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

using testing::ScriptedProvider;

struct Reports {
    std::vector<std::pair<std::optional<double>, std::optional<std::string>>> entries;
    // The returned callback captures this, so the Reports object has to stay in place for as long
    // as the callback may be called.
    LLMRetry::Report callback() {
        return [this](std::optional<double> fraction, std::optional<std::string> detail) {
            entries.emplace_back(fraction, std::move(detail));
        };
    }
};

// GoogleTest builds a new fixture object for each test, so reports and actions start empty. Within
// one test they accumulate over several runs.
class AnalysisStepTest : public ::testing::Test {
protected:
    ManualClock clock;
    // Takes the clock's address, so the clock is declared first and is destroyed after it.
    RecordingSleeper sleeper{&clock};
    // ReportsTheEstimateBeforeAsking passes the same format directly to PromptAssembler::input;
    // the length it measures there matches what the step sends only while both use this value.
    const PromptAssembler::InputFormat format{"en_US", "UTC"};
    Reports reports;
    std::vector<std::string> actions;

    EpisodeStepInput input() {
        EpisodeStepInput in;
        in.config = AnalyzerConfig::standard("Show", "");
        // Differs from the model names in the scripted answers, so a test can tell which of the
        // two was recorded.
        in.config.model = "asked-model";
        in.podcastTitle = "Show";
        in.episodeKey = "key-1";
        in.episodeTitle = "Episode";
        in.showNotes = "";
        in.transcript.segments = {{0, 1, "Hello there."}, {1, 2, "General talk."}};
        return in;
    }

    Analysis run(const EpisodeStepInput& in, const LLMProvider& provider) {
        return AnalysisStep::run(
            in, provider, LLMRetry::defaultRetryDelays,
            [this](const ProviderIncident&, const std::string&, const std::string& action) {
                actions.push_back(action);
            },
            reports.callback(), EpisodeStepEnvironment{sleeper, clock, format});
    }
};

TEST_F(AnalysisStepTest, NoDimensionsFailsBeforeAsking) {
    ScriptedProvider model({});
    auto in = input();
    in.config.dimensions.clear();
    try {
        run(in, model);
        FAIL() << "expected a failure";
    } catch (const AnalyzeError& error) {
        EXPECT_STREQ(error.what(), "The analyzer has no dimensions. Add some in the Analyzer tab.");
    }
    // The check comes before both the progress report and the request, so neither has happened
    // when the error is thrown.
    EXPECT_TRUE(model.requests().empty());
    EXPECT_TRUE(reports.entries.empty());
}

TEST_F(AnalysisStepTest, BuildsTheRecordFromTheAnswer) {
    ScriptedProvider model({ScriptedProvider::answer(R"({"hosts": ["Ann"], "guests": [], "topics": ["Cats"]})",
                                                     "answered-model-2026", 1234, 56)});
    auto in = input();
    in.publishedAt = TimePoint(std::chrono::seconds(1'700'000'000));
    // The extra 700 milliseconds show that createdAt is cut down to the whole second, not rounded
    // up.
    clock.set(Clock::TimePoint(std::chrono::seconds(1'800'000'000)) + std::chrono::milliseconds(700));
    const auto analysis = run(in, model);

    ASSERT_EQ(model.requests().size(), 1u);
    const auto request = model.requests().at(0);
    EXPECT_EQ(request.model, "asked-model");
    EXPECT_EQ(request.maxOutputTokens, 16000);
    EXPECT_EQ(request.schemaJSON, PromptAssembler::schemaData(in.config));
    // The two transcript segments are joined with a space into running text when there is no
    // diarization.
    EXPECT_NE(request.userMessage.find("Hello there. General talk."), std::string::npos);

    EXPECT_EQ(analysis.version, 1);
    EXPECT_EQ(analysis.episodeKey, "key-1");
    EXPECT_EQ(analysis.publishedAt, in.publishedAt);
    EXPECT_EQ(analysis.createdAt, TimePoint(std::chrono::seconds(1'800'000'000)));
    EXPECT_EQ(analysis.provider, LLMProviderKind::anthropic);
    EXPECT_EQ(analysis.model, "answered-model-2026");
    // The fingerprint names what was asked for, not what answered.
    EXPECT_EQ(analysis.promptFingerprint,
              PromptAssembler::fingerprint(request.systemPrompt, "anthropic", "asked-model"));
    EXPECT_EQ(analysis.inputTokens, 1234);
    EXPECT_EQ(analysis.outputTokens, 56);
    EXPECT_FALSE(analysis.speakerLabelled);
    EXPECT_EQ(analysis.rawResponse, R"({"hosts": ["Ann"], "guests": [], "topics": ["Cats"]})");
    EXPECT_EQ(analysis.values.at("topics"), std::vector<std::string>{"Cats"});
    EXPECT_TRUE(actions.empty());
}

TEST_F(AnalysisStepTest, SpeakerTurnsAreSentWhenThereIsADiarization) {
    ScriptedProvider model({ScriptedProvider::answer("{}", "m", 1, 1)});
    auto in = input();
    GlobalSpeaker ann;
    ann.id = Uuid::random();
    ann.name = "Ann";
    in.registry.speakers = {ann};
    // A, guessed as Ann, speaks longest; B is the second voice.
    Diarization turns;
    turns.segments = {{"A", 0, 1}, {"B", 1, 2}};
    // Cluster A carries Ann's id and gets her name from the registry. B has no global speaker, so
    // its turn is labelled by number, "Speaker 2".
    turns.clusters = {{.localSpeakerID = "A", .duration = 3, .globalSpeakerID = ann.id},
                      {.localSpeakerID = "B", .duration = 1}};
    in.diarization = turns;
    const auto analysis = run(in, model);
    EXPECT_TRUE(analysis.speakerLabelled);
    EXPECT_NE(model.requests()[0].userMessage.find("Ann: Hello there.\nSpeaker 2: General talk."), std::string::npos);
}

TEST_F(AnalysisStepTest, ReportsTheEstimateBeforeAsking) {
    auto in = input();
    in.config.promptOverride = std::string(3000, 'p');
    // Size the transcript so that the user message is exactly 7,000 characters.
    const auto measure = [&](std::size_t length) {
        return text::graphemeCount(PromptAssembler::input(in.episodeTitle, in.publishedAt, in.showNotes,
                                                          std::string(length, 't'), in.config, false, format)
                                       .text);
    };
    // The title and other fixed text add a constant length. If measure(5000) gave 5600, the
    // transcript would need 5000 + 1400 = 6400 characters. The assertion below confirms that the
    // message grows one for one with the transcript.
    const std::size_t length = 5000 + (7000 - measure(5000));
    in.transcript.segments = {{0, 1, std::string(length, 't')}};
    ASSERT_EQ(measure(length), 7000u);

    ScriptedProvider model({ScriptedProvider::answer("{}", "m", 1, 1)});
    run(in, model);
    ASSERT_EQ(reports.entries.size(), 1u);
    // No fraction is given, because the time a model takes to answer is not known in advance.
    EXPECT_EQ(reports.entries[0].first, std::nullopt);
    // The prompt's 3,000 characters and the message's 7,000 make 10,000, which at four characters
    // a token is 2,500, shown as ~2.5k.
    EXPECT_EQ(reports.entries[0].second, "Asking asked-model \u00B7 ~2.5k in");
}

TEST_F(AnalysisStepTest, TokenCountsOutOfRangeFailWithTheirField) {
    struct Row {
        const char* label;
        std::int64_t in, out;
        const char* field;
    };
    // Each row has one count just outside the range and a valid 10 beside it, so the field named
    // in the error can only be the bad one.
    const Row rows[] = {
        {"negative output", 10, -1, "provider output tokens"},
        {"input above a billion", 1'000'000'001, 10, "provider input tokens"},
    };
    for (const auto& row : rows) {
        ScriptedProvider model({ScriptedProvider::answer("{}", "m", row.in, row.out)});
        try {
            run(input(), model);
            ADD_FAILURE() << row.label << ": expected a failure";
        } catch (const InvalidNumericValue& error) {
            EXPECT_NE(std::string(error.what()).find(row.field), std::string::npos)
                << row.label << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find("a count from 0 to 1000000000"), std::string::npos) << row.label;
        }
    }
}

TEST_F(AnalysisStepTest, AliasesThenParticipantDropping) {
    auto in = input();
    // Turns guests into a dimension that gives up names already listed as participants, instead of
    // one that supplies participants itself.
    for (auto& dimension : in.config.dimensions) {
        if (dimension.key() != "guests") continue;
        dimension.suggestsSpeakers = false;
        dimension.dropsParticipants = true;
    }
    in.config.aliases["hosts"] = {{"Jonny", "Jon Doe"}};
    ScriptedProvider model({ScriptedProvider::answer(
        R"({"hosts": ["Jonny"], "guests": ["Jon Doe", "Ann Lee"], "topics": ["Cats"]})", "m", 1, 1)});
    const auto analysis = run(in, model);
    // Aliases have to be applied first. "Jonny" becomes "Jon Doe" among the hosts, and only then
    // does the "Jon Doe" among the guests match a participant and get dropped. In the reverse
    // order he would be listed in both.
    EXPECT_EQ(analysis.values.at("hosts"), std::vector<std::string>{"Jon Doe"});
    EXPECT_EQ(analysis.values.at("guests"), std::vector<std::string>{"Ann Lee"});
}

TEST_F(AnalysisStepTest, ServiceFailuresAndCancellationPassThrough) {
    ScriptedProvider refused({std::make_exception_ptr(LLMError::http(400, "bad request"))});
    EXPECT_THROW(run(input(), refused), LLMError);
    // A status 400 is given up at once; the incident callback is told so, and the LLMError reaches
    // the caller unchanged.
    EXPECT_EQ(actions, std::vector<std::string>{"not retried"});

    ScriptedProvider model({ScriptedProvider::answer("{}", "m", 1, 1)});
    std::stop_source stop;
    // The stop is requested while the model is being asked. The scripted answer is usable, yet the
    // step must still end with CancellationError and not return a record.
    model.onCall([&] { stop.request_stop(); });
    // Calls the step directly because the fixture's run takes no stop token. The empty callbacks
    // also show that neither is required.
    EXPECT_THROW(
        AnalysisStep::run(input(), model, {}, {}, {}, EpisodeStepEnvironment{sleeper, clock, format}, stop.get_token()),
        CancellationError);
}

}  // namespace
}  // namespace velmarin
