#pragma once

#include "analysis/AnalyzerConfig.h"
#include "support/IsoDate.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

// What is sent to a language model for one analysis. Pure functions: the same
// settings and inputs give the same bytes (for one locale). Any thread.
namespace PromptAssembler {

struct EpisodeInput {
    std::string text;                  // the user message of one episode
    std::int64_t transcriptChars = 0;  // user-perceived characters of transcript placed in text
    bool transcriptTruncated = false;  // the transcript was cut to the limit
    bool operator==(const EpisodeInput&) const = default;
};

// How the episode input writes its date (long style, no time) and its grouped
// integers. Empty texts mean the user's locale and the system time zone.
struct InputFormat {
    std::string localeID;    // ICU locale id such as "en_US"
    std::string timeZoneID;  // such as "UTC" or "Europe/Berlin"
};

// An integer with the locale's grouping ("300,000") and a date in the locale's
// long style without time, as the episode inputs write them.
std::string groupedInteger(std::int64_t value, const InputFormat& format = {});
std::string longDate(TimePoint date, const InputFormat& format = {});

// The hand-edited prompt (trimmed) when it is not blank, else the assembled one.
std::string systemPrompt(const AnalyzerConfig& config, std::string_view podcastTitle);
// Built from the dimensions whatever the hand-edited prompt holds.
std::string assembledPrompt(const AnalyzerConfig& config, std::string_view podcastTitle);
// The JSON shape the model answers in: {"hosts": [], "rating": null, ...}.
std::string skeleton(const AnalyzerConfig& config);
nlohmann::json schema(const AnalyzerConfig& config);
// Compact, keys sorted, "/" written as "\/". Throws when the tree cannot be
// serialised (text that is not UTF-8).
std::string schemaData(const AnalyzerConfig& config);

// transcript: the transcript text, one line per speaker turn when labelled;
// cut to max(maxTranscriptChars, 1000) user-perceived characters.
EpisodeInput input(std::string_view title, std::optional<TimePoint> publishedAt, std::string_view showNotes,
                   const std::optional<std::string>& transcript, const AnalyzerConfig& config, bool speakerLabelled,
                   const InputFormat& format = {});

// First 8 bytes of SHA-256 over "prompt\nprovider\nmodel", as 16 lowercase hex digits.
std::string fingerprint(std::string_view prompt, std::string_view provider, std::string_view model);
std::string fingerprint(const AnalyzerConfig& config, std::string_view podcastTitle);

// Four characters a token, truncating.
constexpr std::int64_t estimatedTokens(std::int64_t characters) { return characters / 4; }

}  // namespace PromptAssembler

}  // namespace velmarin
