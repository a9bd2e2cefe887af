/*
 * Runs the summary worker against a real store and folder with a scripted language model, and
 * checks three outcomes: a saved summary, a failure recorded on the episode, and an ending that
 * records nothing. Each test prepares a transcript and an analysis, scripts the model's answer,
 * runs the worker, and then reads back the file, the episode's state, the usage and the reports.
 * Hooks on the model call change the world while the worker waits for its answer.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LanguageModelFixture.h"
#include "analysis/Analysis.h"
#include "analysis/EpisodeSummary.h"
#include "analysis/SummaryPrompt.h"
#include "pipeline/SummarizeWorker.h"
#include "store/PodcastFileRevision.h"
#include "support/CancellationError.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::LanguageModelFixture;
using testing::Reports;
using testing::ScriptedProvider;

struct SummarizeHarness : LanguageModelFixture {
    void run(const std::string& key, std::stop_token stop = {}) {
        SummarizeWorker(*f.library, context()).run(job(key), reports.callback(), stop);
    }
    // Turns the outcome into text: the exception's message, or an empty string when the run ended
    // normally. Tests that care about the exception type call run directly.
    std::string failureOf(const std::string& key, std::stop_token stop = {}) {
        try {
            run(key, stop);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::string stem(const std::string& key) { return f.ref(key).fileStem(); }
    fs::path file(const std::string& key) { return SummaryFiles::url(stem(key), folder()); }
    // A transcript and a finished analysis.
    void prepare(const std::string& key) {
        writeTranscript(key, {"Hello there."});
        Analysis analysis;
        analysis.episodeKey = key;
        analysis.values = {{"hosts", {"Ann"}}};
        AnalysisFiles::save(analysis, AnalysisFiles::url(stem(key), folder()));
        // The file alone is not enough. The worker also wants the store to say the analysis is
        // done, so both are set up here, and the failure tests take away one at a time.
        f.store->markAnalyzed(key, "fp", "m", 1, 1);
    }
    // Saves to the same path the worker writes to, which makes it a competing summary for that
    // episode.
    void writeOther(const std::string& key) {
        EpisodeSummary other;
        other.episodeKey = key;
        other.text = "Someone else's.";
        SummaryFiles::save(other, file(key));
    }
};

std::string words(int count) {
    std::string text;
    // No separator goes before the first word, and a blank line replaces the space at each
    // multiple of 40. For 128 words the breaks fall before indexes 40, 80 and 120, giving four
    // paragraphs, so the word count is tested across both kinds of gap.
    for (int i = 0; i < count; ++i) text += (i == 0 ? "" : (i % 40 == 0 ? "\n\n" : " ")) + std::string("word");
    return text;
}

TEST(SummarizeWorkerTest, WritesMarksAndCountsTheSummary) {
    SummarizeHarness h;
    h.prepare("plain");
    const nlohmann::json answer{{"summary", words(128)}};
    h.answers({ScriptedProvider::answer(answer.dump(), "answered-model", 9400, 310)});
    h.run("plain");

    const auto summary = SummaryFiles::load(h.stem("plain"), h.folder());
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->model, "answered-model");
    EXPECT_EQ(summary->wordCount(), 128);
    EXPECT_EQ(h.f.ref("plain").summaryState, SummaryState::done);
    EXPECT_EQ(h.usage,
              (std::vector<LanguageModelFixture::Usage>{{LLMProviderKind::anthropic, "answered-model", 9400, 310}}));
    // The closing report shortens 9400 tokens to 9.4k but leaves 310 as it is, and it comes with
    // the full fraction 1.0.
    EXPECT_EQ(h.reports.list.back(), (Reports::Report{1.0, "128 words \u00B7 9.4k in / 310 out"}));
}

TEST(SummarizeWorkerTest, MissingInputsAreMarkedFailures) {
    SummarizeHarness h;
    const std::string noAnalysis = "Analyze the episode first; the summary reads what the analysis found.";

    // Analysis state done, but no analysis file.
    h.writeTranscript("plain", {"Hi."});
    h.f.store->markAnalyzed("plain", "fp", "m", 1, 1);
    EXPECT_EQ(h.failureOf("plain"), noAnalysis);
    EXPECT_EQ(h.f.ref("plain").summaryState, SummaryState::failed);
    EXPECT_EQ(h.f.ref("plain").lastError, noAnalysis);

    // An analysis file whose state is not done is not read.
    h.prepare("sized");
    // Only the state changes; the analysis file that prepare saved is still on disk.
    h.f.store->markAnalysisFailed("sized", "earlier");
    EXPECT_EQ(h.failureOf("sized"), noAnalysis);

    h.prepare("mpeg");
    fs::remove(TranscriptFiles::path(h.f.ref("mpeg"), h.folder()));
    EXPECT_EQ(h.failureOf("mpeg"), "Transcribe the episode first; there is nothing to analyze.");
    EXPECT_EQ(h.f.ref("mpeg").summaryState, SummaryState::failed);

    h.prepare("gone");
    // The answer is valid JSON, but its summary holds only spaces, which counts as no summary.
    h.answers({ScriptedProvider::answer(R"({"summary": "  "})", "m", 5, 1)});
    EXPECT_EQ(h.failureOf("gone"), "The model answered with no summary.");
    EXPECT_EQ(h.f.ref("gone").summaryState, SummaryState::failed);
    // One entry in total also shows that the three earlier episodes failed before a model was paid
    // for.
    EXPECT_EQ(h.usage.size(), 1u) << "the empty answer was billed";
    EXPECT_TRUE(h.provider->requests().size() == 1u);
}

TEST(SummarizeWorkerTest, ConflictsAndCancellationsMarkNothing) {
    SummarizeHarness h;
    h.prepare("plain");
    h.prepare("sized");

    // There was no summary when the run began, and another one appears while the model is
    // answering. The worker has to notice this before saving, keep the other text and leave the
    // state at none, since a conflict is no failure of the episode.
    h.answers({ScriptedProvider::answer(R"({"summary": "Mine."})", "m", 5, 1)}).onCall([&] { h.writeOther("plain"); });
    EXPECT_EQ(h.failureOf("plain"), PodcastMutationConflict().what());
    EXPECT_EQ(SummaryFiles::load(h.stem("plain"), h.folder())->text, "Someone else's.");
    EXPECT_EQ(h.f.ref("plain").summaryState, SummaryState::none);

    std::stop_source stop;
    // The stop arrives during the call, and the model still gives a usable answer. The worker must
    // check the token after the call, or this summary would be saved.
    h.answers({ScriptedProvider::answer(R"({"summary": "Mine."})", "m", 5, 1)}).onCall([&] { stop.request_stop(); });
    EXPECT_THROW(h.run("sized", stop.get_token()), CancellationError);
    EXPECT_EQ(h.f.ref("sized").summaryState, SummaryState::none);
    EXPECT_FALSE(fs::exists(h.file("sized")));
}

}  // namespace
}  // namespace velmarin
