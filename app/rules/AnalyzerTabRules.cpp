#include "rules/AnalyzerTabRules.h"

#include <algorithm>

#include "analysis/LLMRetry.h"
#include "analysis/PromptAssembler.h"
#include "rules/ConjunctionList.h"

namespace velmarin::app::AnalyzerTabRules {

std::string count(std::int64_t number, std::string_view noun) {
    if (number == 1) return "1 " + std::string(noun);
    return std::to_string(number) + " " + std::string(noun) + "s";
}

// ---- Model section

SolutionPicker solutionPicker(const AISolutionList& list, const AnalyzerConfig& config) {
    SolutionPicker picker;
    picker.solutions = list.solutions();
    const auto current = list.solutionFor(config);
    if (current) {
        const auto found = std::find_if(picker.solutions.begin(), picker.solutions.end(),
                                        [&](const AISolution& each) { return each.id == current->id; });
        if (found != picker.solutions.end())
            picker.current = static_cast<std::size_t>(found - picker.solutions.begin());
        picker.detail = current->detail();
    } else {
        picker.notOnList = config.model + " (not on your list)";
        picker.detail = AISolution(Uuid::random(), "", config.provider, config.model, config.effort).detail();
    }
    return picker;
}

AnalyzerConfig pickSolution(const AnalyzerConfig& config, const AISolutionList& list, const Uuid& id) {
    const auto solution = list.solution(id);
    return solution ? usingSolution(config, *solution) : config;
}

std::optional<std::string> keyWarning(LLMProviderKind provider, const std::map<LLMProviderKind, bool>& readiness) {
    if (provider == LLMProviderKind::manual) return std::nullopt;
    if (const auto found = readiness.find(provider); found != readiness.end() && found->second) return std::nullopt;
    return "No " + std::string(displayName(provider)) + " API key. Add one in Settings › AI Solutions.";
}

std::string transcriptLimitText(std::int64_t maxTranscriptChars) {
    return "characters · ~" + LLMRetry::tokens(maxTranscriptChars / 4) + " tokens";
}

// ---- Dimensions section

namespace {

std::optional<std::size_t> indexOf(const AnalyzerConfig& config, const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    for (std::size_t i = 0; i < config.dimensions.size(); ++i)
        if (config.dimensions[i].id == *id) return i;
    return std::nullopt;
}

std::string kindText(AnalyzerDimension::Kind kind) {
    switch (kind) {
    case AnalyzerDimension::Kind::people: return "people";
    case AnalyzerDimension::Kind::term: return "terms";
    case AnalyzerDimension::Kind::number: return "number";
    case AnalyzerDimension::Kind::boolean: return "true/false";
    }
    return {};
}

}  // namespace

AnalyzerDimension newDimension() {
    return AnalyzerDimension(AnalyzerDimension::Fields{
        .kind = AnalyzerDimension::Kind::term,
        .trueMark = std::string(AnalyzerDimension::defaultTrueMark),
        .falseMark = std::string(AnalyzerDimension::defaultFalseMark),
    });
}

std::vector<std::string> takenKeys(const AnalyzerConfig& config, const Uuid& editedID) {
    std::vector<std::string> keys;
    for (const auto& dimension : config.dimensions)
        if (dimension.id != editedID && std::find(keys.begin(), keys.end(), dimension.key()) == keys.end())
            keys.push_back(dimension.key());
    return keys;
}

std::vector<std::string> participantLabels(const AnalyzerConfig& config, const Uuid& editedID) {
    std::vector<std::string> labels;
    for (const auto& dimension : config.participantDimensions())
        if (dimension.id != editedID) labels.push_back(dimension.label);
    return labels;
}

void apply(AnalyzerConfig& config, const AnalyzerDimension& dimension, bool isNew) {
    if (!isNew) {
        if (const auto at = indexOf(config, dimension.id)) {
            config.dimensions[*at] = dimension;
            return;
        }
    }
    config.dimensions.push_back(dimension);
}

std::optional<Uuid> removeSelected(AnalyzerConfig& config, const std::optional<Uuid>& selected) {
    const auto at = indexOf(config, selected);
    if (!at) return selected;
    config.dimensions.erase(config.dimensions.begin() + static_cast<std::ptrdiff_t>(*at));
    if (config.dimensions.empty()) return std::nullopt;
    return config.dimensions[std::min(config.dimensions.size() - 1, *at)].id;
}

bool canMove(const AnalyzerConfig& config, const std::optional<Uuid>& selected, int offset) {
    const auto at = indexOf(config, selected);
    if (!at) return false;
    const auto target = static_cast<std::int64_t>(*at) + offset;
    return target >= 0 && target < static_cast<std::int64_t>(config.dimensions.size());
}

void move(AnalyzerConfig& config, const std::optional<Uuid>& selected, int offset) {
    if (!canMove(config, selected, offset)) return;
    const auto at = *indexOf(config, selected);
    std::swap(config.dimensions[at],
              config.dimensions[static_cast<std::size_t>(static_cast<std::int64_t>(at) + offset)]);
}

std::vector<DimensionRow> dimensionRows(const AnalyzerConfig& config) {
    const auto dropping = config.participantDroppingDimensions();
    std::vector<DimensionRow> rows;
    for (const auto& dimension : config.dimensions) {
        DimensionRow row;
        row.id = dimension.id;
        row.title = dimension.label.empty() ? dimension.key() : dimension.label;
        row.key = dimension.key();
        if (dimension.allowlist && !dimension.allowlist->empty())
            row.allowed = std::to_string(dimension.allowlist->size()) + " allowed";
        row.kind = kindText(dimension.kind);
        row.showsColumn = dimension.showsColumn;
        row.isHidden = dimension.isHidden;
        row.dropsParticipants = std::any_of(dropping.begin(), dropping.end(),
                                            [&](const AnalyzerDimension& each) { return each.id == dimension.id; });
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string pendingDropsText(std::int64_t episodes, std::int64_t names, const AnalyzerConfig& config) {
    std::vector<std::string> labels;
    for (const auto& dimension : config.participantDroppingDimensions()) labels.push_back(dimension.label);
    return count(episodes, "analyzed episode") + " still " + (episodes == 1 ? "lists" : "list") + " " +
           (names == 1 ? std::string("1 person who was") : std::to_string(names) + " people who were") +
           " on the episode in " + conjunctionList(labels) + ".";
}

std::string dropsDialogTitle(std::int64_t episodes, std::int64_t names) {
    return "Remove " + count(names, "name") + " from " + count(episodes, "analyzed episode") + "?";
}

std::string dropsButton(std::int64_t names) { return "Remove " + count(names, "Name"); }

// ---- Episode types section

std::optional<std::vector<EpisodeTypeRule>> changedRules(const std::vector<EpisodeTypeRule>& stored,
                                                         std::string_view draft) {
    auto parsed = EpisodeTypeClassifier::parseRules(draft);
    const auto same = std::equal(parsed.begin(), parsed.end(), stored.begin(), stored.end(),
                                 [](const EpisodeTypeRule& a, const EpisodeTypeRule& b) {
                                     return a.label == b.label && a.contains == b.contains;
                                 });
    if (same) return std::nullopt;
    return parsed;
}

std::string describe(const EpisodeTypeClassifier::RuleUse& use, const EpisodeTypeRule& rule) {
    if (use.episodes == 1) return "1 episode";
    if (use.episodes >= 2) return std::to_string(use.episodes) + " episodes";
    if (use.titles == 0) {
        if (rule.label == rule.contains) return "no episodes: no title contains this";
        return "no episodes: no title contains “" + rule.contains + "”";
    }
    return "no episodes: a rule above takes the " +
           (use.titles == 1 ? std::string("title") : std::to_string(use.titles) + " titles") + " with this text";
}

bool typeKeyTaken(const AnalyzerConfig& config) {
    return config.dimension(EpisodeTypeClassifier::dimensionKey) != nullptr;
}

// ---- Prompt section

namespace {

// The length of a quote character at `at` (straight double or single quote,
// curly double quotes), 0 for anything else.
std::size_t quoteAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '"' || text[at] == '\'') return 1;
    if (text.substr(at, 3) == "\u201C" || text.substr(at, 3) == "\u201D") return 3;
    return 0;
}

// The length of a white-space character at `at`, line breaks included.
std::size_t spaceAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    switch (text[at]) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r': return 1;
    default: break;
    }
    for (std::string_view wide : {"\u0085", "\u00A0", "\u2028", "\u2029"})
        if (text.substr(at, wide.size()) == wide) return wide.size();
    return 0;
}

bool keyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' ' ||
           c == '-';
}

// A quoted name followed by a colon and "[" at `at`: the name and where the
// match ends.
std::optional<std::pair<std::string, std::size_t>> listKeyAt(std::string_view text, std::size_t at) {
    auto quote = quoteAt(text, at);
    if (quote == 0) return std::nullopt;
    std::size_t end = at + quote;
    const std::size_t nameStart = end;
    while (end < text.size() && keyCharacter(text[end])) ++end;
    if (end == nameStart) return std::nullopt;
    const std::size_t nameEnd = end;
    quote = quoteAt(text, end);
    if (quote == 0) return std::nullopt;
    end += quote;
    while (const auto space = spaceAt(text, end)) end += space;
    if (end >= text.size() || text[end] != ':') return std::nullopt;
    ++end;
    while (const auto space = spaceAt(text, end)) end += space;
    if (end >= text.size() || text[end] != '[') return std::nullopt;
    return std::pair{std::string(text.substr(nameStart, nameEnd - nameStart)), end + 1};
}

}  // namespace

std::vector<std::string> unknownKeys(const AnalyzerConfig& config) {
    if (!config.promptOverride) return {};
    const std::string_view text = *config.promptOverride;
    std::vector<std::string> keys;
    for (const auto& dimension : config.dimensions) keys.push_back(dimension.key());
    const auto known = [&](const std::string& name) { return std::find(keys.begin(), keys.end(), name) != keys.end(); };
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto match = listKeyAt(text, at);
        if (!match) {
            ++at;
            continue;
        }
        const auto& name = match->first;
        if (!known(name) && !known(AnalyzerDimension::normalizeKey(name)) &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        at = match->second;
    }
    return names;
}

std::string unknownKeysWarning(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return "The prompt mentions " + joined +
           " but there is no such dimension. The model can only return the dimensions above; add one instead of "
           "editing the JSON shape.";
}

bool overrideMissesType(const AnalyzerConfig& config) {
    return config.promptOverride && config.asksEpisodeType() &&
           config.promptOverride->find(EpisodeTypeClassifier::dimensionKey) == std::string::npos;
}

// ---- Run section

Counts counts(const std::vector<EpisodeRef>& episodes, const AnalyzerIdentity& identity) {
    Counts counts;
    for (const auto& episode : episodes) {
        if (episode.analysisState == AnalysisState::done) {
            ++counts.analyzed;
            switch (identity.standing(episode.promptFingerprint, episode.analysisModel)) {
            case AnalysisStanding::oldPrompt: ++counts.stale; break;
            case AnalysisStanding::otherModel: ++counts.otherModel; break;
            case AnalysisStanding::current: break;
            }
        }
        if (episode.transcriptState == TranscriptState::done) {
            if (episode.analysisState != AnalysisState::done) ++counts.needing;
        } else {
            ++counts.untranscribed;
        }
    }
    return counts;
}

Rows rows(const std::vector<EpisodeRef>& episodes, const AnalyzerIdentity& identity) {
    Rows rows;
    for (const auto& episode : episodes) {
        if (episode.analysisState == AnalysisState::done) {
            rows.analyzed.push_back(AnalysisEstimate::Row::from(episode));
            if (identity.standing(episode.promptFingerprint, episode.analysisModel) == AnalysisStanding::oldPrompt)
                rows.stale.push_back(AnalysisEstimate::Row::from(episode));
        } else if (episode.transcriptState == TranscriptState::done) {
            rows.waiting.push_back(AnalysisEstimate::Row::from(episode));
        }
    }
    return rows;
}

std::vector<StatusPart> statusLine(const Counts& counts) {
    std::vector<StatusPart> parts{{std::to_string(counts.analyzed) + " analyzed", ""}};
    const auto add = [&](std::int64_t number, const char* words, const char* tone) {
        parts.push_back({"·", ""});
        parts.push_back({std::to_string(number) + words, tone});
    };
    if (counts.otherModel >= 1) add(counts.otherModel, " by another model", "blue");
    if (counts.stale >= 1) add(counts.stale, " stale", "orange");
    add(counts.needing, " waiting", "");
    if (counts.untranscribed >= 1) add(counts.untranscribed, " not transcribed yet", "secondary");
    return parts;
}

std::string analyzeButton(std::int64_t needing) {
    return "Analyze " + (needing == 1 ? std::string("1 Episode") : std::to_string(needing) + " Episodes");
}

std::string reanalyzeButton(std::int64_t stale) {
    return "Re-analyze " + (stale == 1 ? std::string("1 Stale Episode…") : std::to_string(stale) + " Stale Episodes…");
}

std::string staleDialogTitle(std::size_t stale) { return "Re-analyze " + std::to_string(stale) + " episodes?"; }

std::string staleConfirmButton(std::size_t stale) { return "Re-analyze " + std::to_string(stale) + " Episodes"; }

std::string staleMessage(const AnalysisEstimate& estimate, const AnalyzerConfig& config) {
    return "They were analyzed with an older prompt, provider, or model. Sending them again is " +
           estimate.line(config.model, config.provider) + ".";
}

}  // namespace velmarin::app::AnalyzerTabRules
