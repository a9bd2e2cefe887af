/*
 * Checks the estimate made before a run: characters to send, input and output tokens, cost, and
 * the two texts that describe them. Rows to be analyzed give the characters, while rows already
 * analyzed with the same model calibrate tokens per character and the mean output. Prices per
 * model and provider then turn the tokens into a cost, or into none where no price is known. Most
 * expectations are written relative to a base size measured at run time, so they do not depend on
 * the wording of the prompt.
 */
#include "analysis/AnalysisEstimate.h"

#include "analysis/ModelPricing.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

// Locale and time zone decide how the publication date is written, and so how many characters it
// adds. The 26 characters expected for a date further down rely on this pair.
const PromptAssembler::InputFormat format{"en_US", "UTC"};

// The defaults name a model that has a list price, so an estimate made with them carries a cost.
AnalyzerConfig config(LLMProviderKind provider = LLMProviderKind::anthropic, std::string model = "claude-opus-5") {
    auto result = AnalyzerConfig::standard("Show");
    result.provider = provider;
    result.model = std::move(model);
    return result;
}

// The title is one character in every row built here, so the header has the same length and a
// single base size fits them all.
AnalysisEstimate::Row row(std::optional<std::int64_t> promptChars, std::optional<double> duration = std::nullopt) {
    AnalysisEstimate::Row result;
    result.title = "T";
    result.promptChars = promptChars;
    result.duration = duration;
    return result;
}

// A row with the model and token counts of a finished analysis, which is what calibration reads.
AnalysisEstimate::Row analyzed(std::optional<std::int64_t> promptChars, std::string model, std::int64_t input,
                               std::int64_t output) {
    auto result = row(promptChars);
    result.analysisModel = std::move(model);
    result.inputTokens = input;
    result.outputTokens = output;
    return result;
}

// Characters of one row beyond its transcript: header and fixed overhead.
std::int64_t base(const AnalyzerConfig& settings) {
    // The length is given as 0 and not left out, because a missing length would be guessed and add
    // 54,000 characters.
    return AnalysisEstimate::make({row(0)}, {}, settings, "Show", format).chars;
}

TEST(AnalysisEstimateTest, TranscriptLengthsMeasuredGuessedAndCapped) {
    auto settings = config();
    const std::int64_t b = base(settings);
    // "Episode title: T" alone is 16 characters, so anything above that shows the fixed overhead
    // was counted as well.
    ASSERT_GT(b, 16);  // "Episode title: T" plus the prompt and schema
    struct Case {
        const char* name;
        AnalysisEstimate::Row row;
        std::int64_t transcript;
        std::int64_t unmeasured;
    };
    // A missing length is guessed at 15 characters a second after rounding the seconds: 3600.5
    // becomes 3601, and 3601 * 15 = 54015. Without a usable duration one hour is assumed, 3600 *
    // 15 = 54000. A week, 604,800 seconds, is the last duration accepted. A negative measurement
    // counts as a measured length of 0, so it is not reported as unmeasured.
    const std::vector<Case> cases = {
        {"measured", row(1234), 1234, 0},
        {"measured beats duration", row(10, 3600), 10, 0},
        {"negative measurement", row(-5), 0, 0},
        {"no measurement, no duration", row(std::nullopt), 54000, 1},
        {"duration rounded half away", row(std::nullopt, 3600.5), 54015, 1},
        {"duration of a week", row(std::nullopt, 604800), 604800 * 15, 1},
        {"duration beyond a week", row(std::nullopt, 604800.5), 54000, 1},
        {"negative duration", row(std::nullopt, -1), 54000, 1},
        {"infinite duration", row(std::nullopt, std::numeric_limits<double>::infinity()), 54000, 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto estimate = AnalysisEstimate::make({entry.row}, {}, settings, "Show", format);
        EXPECT_EQ(estimate.episodes, 1);
        // The table holds lengths before the cap. Applying the cap here keeps the long rows right
        // whatever the standard setting is.
        EXPECT_EQ(estimate.chars, b + std::min<std::int64_t>(entry.transcript, settings.maxTranscriptChars));
        EXPECT_EQ(estimate.unmeasured, entry.unmeasured);
    }

    settings.maxTranscriptChars = 10;  // held to at least 1,000
    EXPECT_EQ(AnalysisEstimate::make({row(5000)}, {}, settings, "Show", format).chars, b + 1000);
    settings.maxTranscriptChars = 4000;
    // The cap works on each transcript and not on the sum: 5000 is cut to 4000 while 100 stays.
    // The overhead is paid once per episode, hence 2 * b.
    EXPECT_EQ(AnalysisEstimate::make({row(5000), row(100)}, {}, settings, "Show", format).chars, 2 * b + 4000 + 100);
}

TEST(AnalysisEstimateTest, HeaderCountsDateAndShowNotesOnlyWhenIncluded) {
    auto settings = config();
    const std::int64_t b = base(settings);
    auto dated = row(0);
    dated.publishedAt = Instant{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14}};
    // The surrounding blanks are not counted; just the five letters of "Notes" are.
    dated.showNotes = "  Notes  ";
    // "\nPublished: March 14, 2025" and "\n\nShow notes:\nNotes".
    EXPECT_EQ(AnalysisEstimate::make({dated}, {}, settings, "Show", format).chars, b + 26 + 19);
    settings.includeShowNotes = false;
    // The base is measured again under the changed setting, so the check also holds if the fixed
    // part differs when show notes are off.
    EXPECT_EQ(AnalysisEstimate::make({dated}, {}, settings, "Show", format).chars, base(settings) + 26);
}

TEST(AnalysisEstimateTest, CalibrationBoundsAndOutputMean) {
    const auto settings = config();
    const std::int64_t b = base(settings);
    // Overhead and transcript together make a round 100,000, so the token count of a calibration
    // row reads directly as a ratio: 50,000 tokens is 0.5.
    const std::int64_t p = 100000 - b;  // a calibration row of exactly 100,000 characters
    struct Case {
        const char* name;
        std::vector<AnalysisEstimate::Row> analyses;
        std::int64_t inputTokens;  // for one row of 100,000 characters
        std::int64_t calibratedFrom;
    };
    // With nothing to calibrate on, four characters make a token: 100,000 / 4 = 25,000. A ratio is
    // used only strictly between 0.1 and 1; otherwise the fallback applies and the calibration
    // count is 0. Rows are pooled before dividing: (20,000 + 40,000) / 200,000 = 0.3, which gives
    // 30,000. A row with zero input tokens has to stay out, or it would halve the ratio.
    const std::vector<Case> cases = {
        {"none", {}, 25000, 0},
        {"ratio one half", {analyzed(p, "claude-opus-5", 50000, 1)}, 50000, 1},
        {"ratio exactly 0.1 ignored", {analyzed(p, "claude-opus-5", 10000, 1)}, 25000, 0},
        {"just above 0.1", {analyzed(p, "claude-opus-5", 10001, 1)}, 10001, 1},
        {"ratio 1 ignored", {analyzed(p, "claude-opus-5", 100000, 1)}, 25000, 0},
        {"other model ignored", {analyzed(p, "claude-haiku-4-5", 50000, 1)}, 25000, 0},
        {"zero tokens left out",
         {analyzed(p, "claude-opus-5", 0, 1), analyzed(p, "claude-opus-5", 30000, 1)},
         30000,
         1},
        {"unmeasured left out", {analyzed(std::nullopt, "claude-opus-5", 90000, 1)}, 25000, 0},
        {"pooled", {analyzed(p, "claude-opus-5", 20000, 1), analyzed(p, "claude-opus-5", 40000, 1)}, 30000, 2},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto estimate = AnalysisEstimate::make({row(p)}, entry.analyses, settings, "Show", format);
        // Confirms the size the ratios rest on; a transcript cut by the cap would shift every
        // token count below.
        EXPECT_EQ(estimate.chars, 100000);
        EXPECT_EQ(estimate.inputTokens, entry.inputTokens);
        EXPECT_EQ(estimate.calibratedFrom, entry.calibratedFrom);
    }

    // The output mean has its own filter: the same model and a positive output. The unmeasured row
    // with no input tokens still counts here, though it is no use for calibrating input.
    const auto outputs = AnalysisEstimate::make(
        {row(0), row(0)},
        {analyzed(std::nullopt, "claude-opus-5", 0, 100), analyzed(p, "claude-opus-5", 1, 201),
         analyzed(p, "claude-haiku-4-5", 1, 5000), analyzed(p, "claude-opus-5", 1, 0)},
        settings, "Show", format);
    // 100 and 201 average 150.5, which becomes 150 for each episode before multiplying.
    // Multiplying first would give 301.
    EXPECT_EQ(outputs.outputTokens, 2 * 150);
    // Without earlier outputs, 300 tokens are assumed per episode.
    EXPECT_EQ(AnalysisEstimate::make({row(0)}, {}, settings, "Show", format).outputTokens, 300);
}

TEST(AnalysisEstimateTest, CostFromListPrices) {
    const auto none = AnalysisEstimate::make({}, {}, config(), "Show", format);
    // No rows with a priced model cost 0.0, while the next check has no cost at all: free and
    // unknown are kept apart.
    EXPECT_EQ(none, (AnalysisEstimate{0, 0, 0, 0, 0.0, 0, 0}));
    EXPECT_EQ(AnalysisEstimate::make({}, {}, config(LLMProviderKind::openAI, "gpt-5"), "Show", format).cost,
              std::nullopt);

    const auto priced = AnalysisEstimate::make({row(400000)}, {}, config(), "Show", format);
    // 5 and 25 are the prices per million input and output tokens. The expectation takes the token
    // counts from the estimate itself, so it tests the pricing alone.
    EXPECT_DOUBLE_EQ(*priced.cost, static_cast<double>(priced.inputTokens) / 1e6 * 5 +
                                       static_cast<double>(priced.outputTokens) / 1e6 * 25);
}

TEST(AnalysisEstimateTest, Line) {
    // 54,015 characters read as 54 KB, with 1000 to the KB, and 13,503 tokens round up to 14k.
    // Sizes under 1000 are written out in full.
    const auto estimate = [](std::optional<double> cost, std::int64_t chars = 54015, std::int64_t tokens = 13503) {
        AnalysisEstimate result;
        result.chars = chars;
        result.inputTokens = tokens;
        result.cost = cost;
        return result;
    };
    struct Case {
        const char* name;
        AnalysisEstimate estimate;
        std::string model;
        LLMProviderKind provider;
        std::string expected;
    };
    // Half a cent still reads as "<$0.01"; from one cent on, two decimals are shown. A cost of
    // zero reads "no cost", and just the ollama row adds "(local)". With no known price the whole
    // cost part goes, model name included.
    const std::vector<Case> cases = {
        {"below a cent", estimate(0.004), "claude-opus-5", LLMProviderKind::anthropic,
         "\u2248 54 KB of text \u00B7 ~14k input tokens \u00B7 about <$0.01 with claude-opus-5"},
        {"half a cent", estimate(0.005), "m", LLMProviderKind::anthropic,
         "\u2248 54 KB of text \u00B7 ~14k input tokens \u00B7 about <$0.01 with m"},
        {"one cent", estimate(0.01), "m", LLMProviderKind::anthropic,
         "\u2248 54 KB of text \u00B7 ~14k input tokens \u00B7 about $0.01 with m"},
        {"dollars", estimate(1.5, 999, 999), "m", LLMProviderKind::anthropic,
         "\u2248 999 bytes of text \u00B7 ~999 input tokens \u00B7 about $1.50 with m"},
        {"no price", estimate(std::nullopt, 0, 1000), "gpt-5", LLMProviderKind::openAI,
         "\u2248 Zero KB of text \u00B7 ~1.0k input tokens"},
        {"ollama is local", estimate(0.0), "llama3", LLMProviderKind::ollama,
         "\u2248 54 KB of text \u00B7 ~14k input tokens \u00B7 no cost with llama3 (local)"},
        {"copy and paste is free, not local", estimate(0.0), "chat", LLMProviderKind::manual,
         "\u2248 54 KB of text \u00B7 ~14k input tokens \u00B7 no cost with chat"},
        {"nothing to estimate with a paid service", estimate(0.0, 0, 0), "claude-opus-5", LLMProviderKind::anthropic,
         "\u2248 Zero KB of text \u00B7 ~0 input tokens \u00B7 no cost with claude-opus-5"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.estimate.line(entry.model, entry.provider), entry.expected);
    }
}

TEST(AnalysisEstimateTest, Note) {
    AnalysisEstimate estimate;
    // Nothing is unmeasured in a default estimate, so the first half of the note is left out.
    EXPECT_EQ(estimate.note(), "4 characters a token until some are analyzed with this model");
    estimate.unmeasured = 2;
    estimate.calibratedFrom = 3;
    EXPECT_EQ(estimate.note(),
              "2 not measured yet, guessed from length; tokens calibrated on 3 analyzed with this model");
}

TEST(ModelPricingTest, Rates) {
    using Rate = ModelPricing::Rate;
    struct Case {
        const char* name;
        std::string model;
        LLMProviderKind provider;
        std::optional<Rate> expected;
    };
    // A suffix after a known model name keeps its price, as with the dated and "-latest" rows, but
    // an unlisted version gets none and letter case matters. The provider counts too: the ollama
    // row carries the name of a priced model and is still free.
    const std::vector<Case> cases = {
        {"exact", "claude-opus-5", LLMProviderKind::anthropic, Rate{5, 25}},
        {"dated", "claude-sonnet-4-6-20260101", LLMProviderKind::anthropic, Rate{3, 15}},
        {"suffixed", "claude-sonnet-5-latest", LLMProviderKind::anthropic, Rate{2, 10}},
        {"longer family key", "claude-fable-5-1-x", LLMProviderKind::anthropic, Rate{10, 50}},
        {"unknown version", "claude-opus-4-9", LLMProviderKind::anthropic, std::nullopt},
        {"letter case", "Claude-Opus-5", LLMProviderKind::anthropic, std::nullopt},
        {"openAI", "gpt-5", LLMProviderKind::openAI, std::nullopt},
        {"ollama", "claude-opus-5", LLMProviderKind::ollama, Rate{0, 0}},
        {"manual", "anything", LLMProviderKind::manual, Rate{0, 0}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(ModelPricing::rate(entry.model, entry.provider), entry.expected);
    }
    // One million input tokens at 5 per million plus 200,000 output tokens at 25 per million: 5 +
    // 5 = 10.
    EXPECT_DOUBLE_EQ(*ModelPricing::cost("claude-opus-5", LLMProviderKind::anthropic, 1000000, 200000), 10.0);
    EXPECT_EQ(ModelPricing::cost("gpt-5", LLMProviderKind::openAI, 1, 1), std::nullopt);
    EXPECT_EQ(ModelPricing::cost("x", LLMProviderKind::ollama, 5000000, 5000000), 0.0);
}

}  // namespace
}  // namespace velmarin
