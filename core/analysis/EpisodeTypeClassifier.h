#pragma once

#include "analysis/AnalyzerConfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// One type per episode ("Episode", "Bonus", "Trailer" or a word the user
// chooses): the podcast's title rules win over the model's answer, which wins
// over the feed's declared type; aliases apply to whichever source won.
// Pure functions, any thread.
namespace EpisodeTypeClassifier {

inline constexpr std::string_view dimensionKey = AnalyzerConfig::episodeTypeKey;
inline constexpr std::string_view label = "Type";

// How many titles a rule catches.
struct RuleUse {
    std::int64_t episodes = 0;  // titles for which it is the first rule that matches
    std::int64_t titles = 0;    // titles it matches at all
    bool operator==(const RuleUse&) const = default;
};

// Title rules and the feed's type only.
std::string classify(std::string_view title, const std::optional<std::string>& itunesType,
                     const std::vector<EpisodeTypeRule>& rules);
// analyzed: the episode's stored values under "episode_type" (empty without an analysis).
std::string type(std::string_view title, const std::optional<std::string>& itunesType,
                 const std::vector<std::string>& analyzed, const AnalyzerConfig& config);
std::vector<RuleUse> use(const std::vector<EpisodeTypeRule>& rules, const std::vector<std::string>& titles);

// One rule a line, "Label: text" or "Label"; each rule gets a new id.
std::vector<EpisodeTypeRule> parseRules(std::string_view text);
std::string formatRules(const std::vector<EpisodeTypeRule>& rules);

}  // namespace EpisodeTypeClassifier

}  // namespace velmarin
