#pragma once

#include "analysis/Analysis.h"
#include "analysis/AnalyzerConfig.h"
#include "analysis/PromptAssembler.h"
#include "support/IsoDate.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmarin {

class SummaryError : public std::runtime_error {
public:
    enum class Case { noAnalysis, emptyAnswer };

    static SummaryError noAnalysis();
    static SummaryError emptyAnswer();

    Case errorCase() const noexcept { return case_; }
    friend bool operator==(const SummaryError& a, const SummaryError& b) noexcept { return a.case_ == b.case_; }

private:
    SummaryError(Case errorCase, const char* text) : std::runtime_error(text), case_(errorCase) {}
    Case case_;
};

// The texts of a summary request and the reading of its answer.
namespace SummaryPrompt {

inline constexpr std::int64_t targetWords = 150;  // one minute read aloud
inline constexpr std::int64_t fewestWords = targetWords - 20;
inline constexpr std::int64_t mostWords = targetWords + 20;
inline constexpr std::int64_t maxOutputTokens = 16000;

std::string systemPrompt(std::string_view podcastTitle);

// The user message: title, date, show notes, what the analysis found, and the
// transcript cut to max(maxTranscriptChars, 1000) user-perceived characters.
PromptAssembler::EpisodeInput input(std::string_view title, std::optional<TimePoint> publishedAt,
                                    std::string_view showNotes, const Analysis& analysis, const AnalyzerConfig& config,
                                    std::string_view transcript, bool speakerLabelled,
                                    const PromptAssembler::InputFormat& format = {});

// {"additionalProperties":false,"properties":{"summary":{"type":"string"}},...}, compact.
std::string schemaData();

// The summary in the answer: fences dropped, the "summary" member of a JSON
// object when there is one, paragraphs with single spaces, mended. Throws
// SummaryError::emptyAnswer when nothing is left.
std::string parse(std::string_view answer);

}  // namespace SummaryPrompt

}  // namespace velmarin
