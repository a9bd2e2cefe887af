/*
 * Adds up the characters a batch of prompts would hold, converts them to tokens and prices the
 * result. make first works out the fixed prompt overhead and the transcript cap, then learns a
 * token ratio and an output size from analyses by the same model, and finally sums the rows to
 * estimate. Sizing is used for both the learning and the summing, so the ratio is applied to
 * characters counted in the same way. line and note put a finished estimate into words.
 */
#include "analysis/AnalysisEstimate.h"

#include "analysis/LLMRetry.h"
#include "analysis/ModelPricing.h"
#include "store/Episode.h"
#include "store/EpisodeRef.h"
#include "support/ByteCountFormatter.h"
#include "support/PointDecimal.h"
#include "support/Text.h"

#include <algorithm>
#include <cmath>

namespace velmarin {

namespace {

constexpr std::int64_t guessedTranscriptChars = 54000;  // an hour's worth
constexpr std::int64_t largestCount = 1000000000;

// Takes the best length known: the measured count, then the duration, then a fixed guess. A
// duration of 3600 seconds gives 3600 * 15 = 54000 characters, the same as the guess.
std::int64_t transcriptLength(const AnalysisEstimate::Row& row) {
    if (row.promptChars) return std::clamp<std::int64_t>(*row.promptChars, 0, largestCount);
    // The bounds are tested before the cast because converting NaN or a huge double to an integer
    // is undefined. At the upper limit the product is 9072000, far from overflow.
    if (row.duration && std::isfinite(*row.duration) && *row.duration >= 0 && *row.duration <= 604800) {
        return static_cast<std::int64_t>(std::round(*row.duration)) * AnalysisEstimate::charsPerSecond;
    }
    return guessedTranscriptChars;
}

struct Sizing {
    const AnalyzerConfig& config;
    const PromptAssembler::InputFormat& format;
    std::int64_t overhead = 0;
    std::int64_t cap = 0;

    // Characters for one episode: its header, the shared overhead and the transcript up to the
    // cap. The header is assembled by the real prompt code without a transcript, so a change to
    // its layout carries over to the estimate.
    std::int64_t chars(const AnalysisEstimate::Row& row) const {
        std::optional<TimePoint> date;
        // Floor rounds toward the earlier second for dates before 1970 as well, where a plain cast
        // would round toward the later one.
        if (row.publishedAt) date = std::chrono::floor<std::chrono::seconds>(*row.publishedAt);
        const auto header = PromptAssembler::input(row.title, date, row.showNotes, std::nullopt, config, false, format);
        const auto headerChars = static_cast<std::int64_t>(text::graphemeCount(header.text));
        return headerChars + overhead + std::min(transcriptLength(row), cap);
    }
};

bool sameModel(const AnalysisEstimate::Row& row, const AnalyzerConfig& config) {
    return row.analysisModel && *row.analysisModel == config.model;
}

bool inCountRange(std::int64_t value) { return value >= 1 && value <= largestCount; }

}  // namespace

AnalysisEstimate::Row AnalysisEstimate::Row::from(const EpisodeRef& episode) {
    return Row{episode.title,    episode.publishedAt,   episode.summary,     episode.promptChars,
               episode.duration, episode.analysisModel, episode.inputTokens, episode.outputTokens};
}

AnalysisEstimate::Row AnalysisEstimate::Row::from(const Episode& episode) {
    return Row{episode.title,    episode.publishedAt,   episode.summary,     episode.promptChars,
               episode.duration, episode.analysisModel, episode.inputTokens, episode.outputTokens};
}

AnalysisEstimate AnalysisEstimate::make(const std::vector<Row>& rows, const std::vector<Row>& analyzed,
                                        const AnalyzerConfig& config, std::string_view podcastTitle,
                                        const PromptAssembler::InputFormat& format) {
    Sizing sizing{config, format};
    // Set before the first call of chars; with overhead and cap at their initial 0, a row would
    // count its header alone.
    sizing.overhead = static_cast<std::int64_t>(
        text::graphemeCount(PromptAssembler::systemPrompt(config, podcastTitle)));
    try {
        sizing.overhead += static_cast<std::int64_t>(PromptAssembler::schemaData(config).size());
    } catch (const std::exception&) {
        // A schema that cannot be written adds nothing.
    }
    // Clamped to at least 1000, so a zero or negative setting cannot take transcripts out of the
    // estimate or make a row's length shrink.
    sizing.cap = std::clamp<std::int64_t>(config.maxTranscriptChars, 1000, AnalyzerConfig::maximumTranscriptChars);

    double ratio = defaultTokensPerChar;
    std::int64_t calibrated = 0;
    {
        std::int64_t tokens = 0;
        std::int64_t characters = 0;
        std::int64_t used = 0;
        for (const auto& row : analyzed) {
            // Rows without a measured transcript are left out, since a guessed length would
            // distort the ratio.
            if (!sameModel(row, config) || !inCountRange(row.inputTokens) || !row.promptChars) continue;
            tokens += row.inputTokens;
            characters += sizing.chars(row);
            ++used;
        }
        if (used > 0) {
            // Totals are divided, not averaged per episode, so long episodes weigh more: 30000
            // tokens over 100000 characters gives 0.3. The floor of 1 rules out a division by
            // zero.
            const double found = static_cast<double>(tokens) /
                                 static_cast<double>(std::max<std::int64_t>(characters, 1));
            // A ratio outside this range is discarded and the default stays. calibrated then stays
            // 0 too, so note does not claim a calibration.
            if (found > 0.1 && found < 1) {
                ratio = found;
                calibrated = used;
            }
        }
    }

    std::int64_t outputPerEpisode = defaultOutputTokens;
    {
        std::int64_t sum = 0;
        std::int64_t count = 0;
        for (const auto& row : analyzed) {
            // Output size is learned apart from the ratio and needs no measured transcript, so an
            // episode can count here without counting above.
            if (!sameModel(row, config) || !inCountRange(row.outputTokens)) continue;
            sum += row.outputTokens;
            ++count;
        }
        // Integer division drops the fraction: 250 and 301 tokens give 275.
        if (count > 0) outputPerEpisode = sum / count;
    }

    AnalysisEstimate estimate;
    estimate.episodes = static_cast<std::int64_t>(rows.size());
    for (const auto& row : rows) {
        estimate.chars += sizing.chars(row);
        if (!row.promptChars) ++estimate.unmeasured;
    }
    // The total is converted once at the end, so the fraction is cut a single time and not per
    // row. 54000 characters at 0.25 give 13500 tokens.
    estimate.inputTokens = static_cast<std::int64_t>(ratio * static_cast<double>(estimate.chars));
    estimate.outputTokens = estimate.episodes * outputPerEpisode;
    estimate.calibratedFrom = calibrated;
    estimate.cost = ModelPricing::cost(config.model, config.provider, estimate.inputTokens, estimate.outputTokens);
    return estimate;
}

std::string AnalysisEstimate::line(std::string_view model, LLMProviderKind provider) const {
    std::string text = "\u2248 " + formatByteCount(chars) + " of text \u00B7 ~" + LLMRetry::tokens(inputTokens) +
                       " input tokens";
    // Without a list price the line ends after the tokens, which keeps an unknown price apart from
    // a price of zero.
    if (cost) {
        text += " \u00B7 ";
        if (provider == LLMProviderKind::ollama || *cost == 0) {
            // Free is not the same as local: copy and paste runs elsewhere.
            text += "no cost with " + std::string(model) + (isLocal(provider) ? " (local)" : "");
        } else if (*cost > 0 && *cost < 0.01) {
            // Rounding to two places would show a cost of 0.004 as $0.00, which reads as free.
            text += "about <$0.01 with " + std::string(model);
        } else {
            text += "about $" + fixedDecimal(*cost, 2) + " with " + std::string(model);
        }
    }
    return text;
}

// With 2 unmeasured rows and 5 used for the ratio: "2 not measured yet, guessed from length;
// tokens calibrated on 5 analyzed with this model".
std::string AnalysisEstimate::note() const {
    std::string text;
    if (unmeasured >= 1) text = std::to_string(unmeasured) + " not measured yet, guessed from length; ";
    if (calibratedFrom == 0) {
        text += "4 characters a token until some are analyzed with this model";
    } else {
        text += "tokens calibrated on " + std::to_string(calibratedFrom) + " analyzed with this model";
    }
    return text;
}

}  // namespace velmarin
