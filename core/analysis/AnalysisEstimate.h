#pragma once

#include "analysis/AnalyzerConfig.h"
#include "analysis/LLMProviderKind.h"
#include "analysis/PromptAssembler.h"
#include "support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

class Episode;
struct EpisodeRef;

// How much text a batch of analyses would send, about how many tokens that is
// and what it would cost, before any model is called. Tokens are guessed at
// four characters a token unless the podcast's earlier analyses with the same
// model show a better ratio. Pure computation on values; any thread.
struct AnalysisEstimate {
    static constexpr double defaultTokensPerChar = 0.25;
    static constexpr std::int64_t defaultOutputTokens = 300;
    static constexpr std::int64_t charsPerSecond = 15;

    // One episode as the estimate sees it.
    struct Row {
        std::string title;
        std::optional<Instant> publishedAt;
        std::string showNotes;                    // the feed's summary text
        std::optional<std::int64_t> promptChars;  // measured transcript characters
        std::optional<double> duration;           // seconds, from the feed
        std::optional<std::string> analysisModel;
        std::int64_t inputTokens = 0;   // of the stored analysis
        std::int64_t outputTokens = 0;  // of the stored analysis

        static Row from(const EpisodeRef& episode);
        static Row from(const Episode& episode);
        bool operator==(const Row&) const = default;
    };

    std::int64_t episodes = 0;
    std::int64_t chars = 0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::optional<double> cost;       // US dollars; absent without a list price
    std::int64_t unmeasured = 0;      // rows whose transcript length was guessed
    std::int64_t calibratedFrom = 0;  // analyses the ratio came from; 0 for the default

    bool operator==(const AnalysisEstimate&) const = default;

    // rows: the episodes to estimate; analyzed: episodes that already have an
    // analysis (for the token ratio and the output size). The format shapes
    // the date of each episode header as the episode input writes it.
    static AnalysisEstimate make(const std::vector<Row>& rows, const std::vector<Row>& analyzed,
                                 const AnalyzerConfig& config, std::string_view podcastTitle,
                                 const PromptAssembler::InputFormat& format = {});

    // "≈ 1.2 MB of text · ~300k input tokens · about $1.50 with <model>".
    std::string line(std::string_view model, LLMProviderKind provider) const;
    // How the estimate was made.
    std::string note() const;
};

}  // namespace velmarin
