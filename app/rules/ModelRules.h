#pragma once

// Qt-free rules of the application model: settings turned into limits and
// options, and the launch arguments it reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/LLMProviderKind.h"

namespace velmarin::app {

namespace ModelRules {

inline constexpr std::string_view matchThresholdKey = "speakerMatchThreshold";
inline constexpr std::string_view diarizeAfterTranscribingKey = "diarizeAfterTranscribing";
inline constexpr std::string_view cloudAnalysesAtOnceKey = "cloudAnalysesAtOnce";
inline constexpr std::string_view publishAutomaticallyKey = "publishAutomatically";
inline constexpr std::string_view remoteDispatchEnabledKey = "remoteDispatchEnabled";

// Analyses or summaries that may run here at once: one for the local model
// server (it answers one request at a time) and for a model that is gone;
// otherwise the user's setting held to 1...6, with 4 for nothing set.
int localSlots(std::optional<LLMProviderKind> provider, std::int64_t cloudAnalysesAtOnce);

// The value that follows `flag` among the launch arguments; none when the
// flag is absent or last.
std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, std::string_view flag);

}  // namespace ModelRules

}  // namespace velmarin::app
