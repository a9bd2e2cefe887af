#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "transcription/WhisperCallbacks.h"

namespace velmarin {
namespace {

constexpr whisper_token firstTimestamp = 50364;  // <|0.00|> of a multilingual model

struct LogitsCase {
    std::string name;
    std::vector<whisper_token> picked;  // this window's tokens so far
    std::optional<double> expected;     // reported after the window's start (0)
};

// The library calls the logits callback with the tokens picked so far; the
// latest timestamp token among them says how far into the window it is, each
// step past <|0.00|> 20 ms (two 10-ms frames). Audio of 4,000 frames.
TEST(WhisperCallbacks, TheLogitsCallbackReportsTheLatestTimestamp) {
    const std::vector<LogitsCase> cases = {
        {"a timestamp 500 steps in is 10 s of 40", {220, firstTimestamp + 500}, 0.25},
        {"the last timestamp counts, text after it", {firstTimestamp + 100, 220, firstTimestamp + 250, 1000}, 0.125},
        {"<|0.00|> itself raises nothing", {firstTimestamp, 220}, std::nullopt},
        {"text only", {220, 1000, firstTimestamp - 1}, std::nullopt},
        {"no tokens yet", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<double> reported;
        const TranscriptionProgress progress = [&](double fraction) { reported.push_back(fraction); };
        const std::function<bool()> isCancelled = [] { return false; };
        WhisperCallbacks callbacks{progress, isCancelled, firstTimestamp};
        callbacks.windowStarted(4000, 0);
        std::vector<whisper_token_data> tokens(c.picked.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i].id = c.picked[i];
        WhisperCallbacks::onLogits(nullptr, nullptr, tokens.data(), static_cast<int>(tokens.size()), nullptr,
                                   &callbacks);
        std::vector<double> expected{0.0};
        if (c.expected) expected.push_back(*c.expected);
        EXPECT_EQ(reported, expected) << c.name;
    }
}

TEST(WhisperCallbacks, TokensBeforeAnyWindowReportNothing) {
    std::vector<double> reported;
    const TranscriptionProgress progress = [&](double fraction) { reported.push_back(fraction); };
    const std::function<bool()> isCancelled = [] { return false; };
    WhisperCallbacks callbacks{progress, isCancelled, firstTimestamp};
    whisper_token_data token{};
    token.id = firstTimestamp + 500;
    WhisperCallbacks::onLogits(nullptr, nullptr, &token, 1, nullptr, &callbacks);
    EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace velmarin
