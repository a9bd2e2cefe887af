/*
 * Picks an episode's type from title rules, the analyzed answer or the feed's declared type, and
 * converts the rules to and from editable text. Rules and titles are folded the same way before
 * the substring search, and the first matching rule in list order wins, so reordering rules can
 * change results. classify() stops at rules and feed, while type() also weighs the analysis and
 * then applies aliases. No state is kept between calls.
 */
#include "analysis/EpisodeTypeClassifier.h"

#include "support/Text.h"
#include "support/TextLines.h"

#include <algorithm>

namespace velmarin::EpisodeTypeClassifier {

namespace {

// A rule folded once, so a list of titles doesn't fold every rule per title.
struct PreparedRule {
    // Points into the caller's rule list, which must outlive this object and not be resized
    // meanwhile.
    const EpisodeTypeRule* rule;
    std::string needle;  // folded; empty when the rule takes no part
};

std::vector<PreparedRule> prepared(const std::vector<EpisodeTypeRule>& rules) {
    std::vector<PreparedRule> result;
    result.reserve(rules.size());
    for (const auto& rule : rules) {
        const std::string contains = text::trimmedHorizontally(rule.contains);
        // Rules that take no part still get an entry, so positions here equal positions in the
        // given list; use() relies on that.
        result.push_back({&rule, rule.label.empty() || contains.empty() ? std::string() : text::fold(contains)});
    }
    return result;
}

bool matches(const PreparedRule& rule, std::string_view foldedTitle) {
    // The empty test is needed because find() locates an empty needle in any title, which would
    // make an inactive rule match everything.
    return !rule.needle.empty() && foldedTitle.find(rule.needle) != std::string_view::npos;
}

const EpisodeTypeRule* firstMatch(const std::vector<EpisodeTypeRule>& rules, std::string_view title) {
    if (rules.empty()) return nullptr;
    const std::string folded = text::fold(title);
    for (const auto& rule : prepared(rules)) {
        // The returned pointer refers to the caller's rule, not to the temporary prepared list, so
        // it stays valid after the return.
        if (matches(rule, folded)) return rule.rule;
    }
    return nullptr;
}

std::string declared(const std::optional<std::string>& itunesType) {
    if (!itunesType) return "Episode";
    const std::string lowered = text::lowercased(*itunesType);
    if (lowered == "bonus") return "Bonus";
    if (lowered == "trailer") return "Trailer";
    // Anything but the two words above, whatever it says, counts as an ordinary episode.
    return "Episode";
}

}  // namespace

std::string classify(std::string_view title, const std::optional<std::string>& itunesType,
                     const std::vector<EpisodeTypeRule>& rules) {
    if (const auto* rule = firstMatch(rules, title)) return rule->label;
    return declared(itunesType);
}

std::string type(std::string_view title, const std::optional<std::string>& itunesType,
                 const std::vector<std::string>& analyzed, const AnalyzerConfig& config) {
    std::string result;
    if (const auto* rule = firstMatch(config.episodeTypeRules, title)) {
        result = rule->label;
    } else if (const auto answer = std::find_if(analyzed.begin(), analyzed.end(),
                                                [](const std::string& v) { return !v.empty(); });
               answer != analyzed.end()) {
        result = *answer;
    } else {
        result = declared(itunesType);
    }
    const std::string key(dimensionKey);
    if (const auto table = config.aliases.find(key); table != config.aliases.end() && !table->second.empty()) {
        // applyAliases() works on a map of value lists, so the single type is wrapped under its
        // key and unwrapped again. If nothing comes back, the type found above stays.
        const auto mapped = config.applyAliases({{key, {result}}});
        if (const auto found = mapped.find(key); found != mapped.end() && !found->second.empty()) {
            result = found->second.front();
        }
    }
    return result;
}

std::vector<RuleUse> use(const std::vector<EpisodeTypeRule>& rules, const std::vector<std::string>& titles) {
    std::vector<RuleUse> uses(rules.size());
    const auto ready = prepared(rules);
    for (const auto& title : titles) {
        const std::string folded = text::fold(title);
        bool first = true;
        for (std::size_t i = 0; i < ready.size(); ++i) {
            if (!matches(ready[i], folded)) continue;
            ++uses[i].titles;
            // Only the first matching rule gets the episode. With "live" before "live show", the
            // title "live show 3" adds one to titles for both rules but one to episodes just for
            // "live".
            if (first) ++uses[i].episodes;
            first = false;
        }
    }
    return uses;
}

std::vector<EpisodeTypeRule> parseRules(std::string_view text) {
    std::vector<EpisodeTypeRule> rules;
    for (const auto& line : text::nonEmptyLines(text)) {
        // The first colon splits, so the search text may hold more of them: "Live: Q: A" gives
        // label "Live" and text "Q: A". Without a colon, substr(0, npos) below takes the whole
        // line.
        const auto colon = line.find(':');
        const std::string first = text::trimmedHorizontally(line.substr(0, colon));
        const bool twoParts = colon != std::string::npos;
        const std::string second = twoParts ? text::trimmedHorizontally(line.substr(colon + 1)) : std::string();
        // A missing side is filled from the other: "Bonus", "Bonus:" and ": Bonus" all give label
        // and text "Bonus". A line with just a colon has neither and is skipped.
        const std::string label = !first.empty() ? first : (twoParts ? second : first);
        if (label.empty()) continue;
        EpisodeTypeRule rule;
        rule.label = label;
        rule.contains = twoParts && !second.empty() ? second : label;
        rules.push_back(std::move(rule));
    }
    return rules;
}

std::string formatRules(const std::vector<EpisodeTypeRule>& rules) {
    std::string text;
    for (const auto& rule : rules) {
        // Comparing addresses finds the first rule even when a later one has equal contents, so
        // there is no leading or trailing newline.
        if (&rule != &rules.front()) text += '\n';
        // The short form is kept for labels without a colon, because parseRules() would split such
        // a line in two.
        if (rule.label == rule.contains && rule.label.find(':') == std::string::npos) {
            text += rule.label;
        } else {
            text += rule.label + ": " + rule.contains;
        }
    }
    return text;
}

}  // namespace velmarin::EpisodeTypeClassifier
