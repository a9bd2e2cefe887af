#include "rules/AISolutionRules.h"

#include <algorithm>

#include "analysis/AISolutionModels.h"
#include "analysis/AnthropicProvider.h"
#include "analysis/OpenAIProvider.h"
#include "support/Text.h"

namespace velmarin::app::AISolutionRules {

namespace {

// The sheet trims model and endpoint of blanks and tabs only.
std::string blanksTrimmed(std::string_view typed) { return text::trimmedHorizontally(typed); }

std::string display(LLMProviderKind provider) { return std::string(displayName(provider)); }

}  // namespace

SectionButtons sectionButtons(const AISolutionList& list, const std::optional<Uuid>& selected) {
    SectionButtons buttons;
    buttons.makeDefault = selected.has_value() && *selected != list.defaultID();
    const auto found = list.solution(selected);
    buttons.edit = found.has_value() && !found->isBuiltIn();
    buttons.remove = buttons.edit;
    return buttons;
}

RowMarks rowMarks(const AISolution& solution, const AISolutionList& list,
                  const std::map<LLMProviderKind, bool>& readiness) {
    RowMarks marks;
    marks.isDefault = solution.id == list.defaultID();
    if (needsAPIKey(solution.provider)) {
        const auto ready = readiness.find(solution.provider);
        marks.noKey = ready == readiness.end() || !ready->second;
    }
    switch (solution.provider) {
    case LLMProviderKind::anthropic:
    case LLMProviderKind::openAI: marks.symbol = "cloud"; break;
    case LLMProviderKind::ollama: marks.symbol = "desktopcomputer"; break;
    case LLMProviderKind::manual: marks.symbol = "doc.on.clipboard"; break;
    }
    return marks;
}

int shownAnalysesAtOnce(std::optional<std::int64_t> stored) {
    if (!stored) return 4;
    return static_cast<int>(std::clamp<std::int64_t>(*stored, 1, 6));
}

bool canSave(const Draft& draft, bool hasKey) {
    if (blanksTrimmed(draft.modelName).empty()) return false;
    return !needsAPIKey(draft.provider) || hasKey;
}

std::string suggestedName(const Draft& draft) {
    const auto model = draft.modelName.empty() ? std::string(defaultModel(draft.provider)) : draft.modelName;
    return AISolution::suggestedName(draft.provider, model,
                                     draft.effort.empty() ? std::nullopt : std::optional<std::string>(draft.effort));
}

AISolution solutionToSave(const Draft& draft, const Uuid& newID, const Url& defaultEndpoint) {
    const auto id = draft.editing ? draft.editing->id : newID;
    std::optional<std::string> effort;
    if (needsAPIKey(draft.provider) && !draft.effort.empty()) effort = draft.effort;
    std::optional<std::string> endpoint;
    if (draft.provider == LLMProviderKind::ollama) {
        auto typed = blanksTrimmed(draft.endpoint);
        if (!typed.empty() && typed != defaultEndpoint.text()) endpoint = std::move(typed);
    }
    // The record trims the name and falls back to the suggestion itself.
    return AISolution(id, draft.name, draft.provider, blanksTrimmed(draft.modelName), std::move(effort),
                      std::move(endpoint));
}

AISolutionList listAfterSave(AISolutionList list, const AISolution& saved, bool makeDefault) {
    list.save(saved);
    if (makeDefault) list.makeDefault(saved.id);
    return list;
}

std::optional<Url> listingEndpoint(std::string_view endpointText) {
    auto url = Url::parse(blanksTrimmed(endpointText));
    if (!url || url->host().empty()) return std::nullopt;
    return url;
}

Listed afterListing(const std::vector<std::string>& listed, LLMProviderKind provider, std::string modelName,
                    bool editing) {
    Listed result;
    result.models = AISolutionModels::forAnalysis(listed, provider);
    result.modelName = std::move(modelName);
    if (result.models.empty()) {
        result.error = std::string(provider == LLMProviderKind::ollama ? noOllamaModelsText : noModelsText);
        return result;
    }
    const bool listedHere = std::find(result.models.begin(), result.models.end(), result.modelName) !=
                            result.models.end();
    if (result.modelName.empty() || (!listedHere && !editing)) {
        result.modelName = AISolutionModels::recommended(result.models, provider).value_or("");
    }
    return result;
}

bool showsModelBox(const std::vector<std::string>& models, std::string_view modelName,
                   const std::optional<std::string>& error) {
    return !(models.empty() && modelName.empty() && !error);
}

std::vector<std::string> modelChoices(const std::vector<std::string>& models, std::string_view modelName) {
    std::vector<std::string> choices;
    if (!modelName.empty() && std::find(models.begin(), models.end(), modelName) == models.end()) {
        choices.emplace_back(modelName);
    }
    choices.insert(choices.end(), models.begin(), models.end());
    return choices;
}

std::vector<std::string> effortChoices(LLMProviderKind provider) {
    std::vector<std::string> choices;
    const auto add = [&](const auto& levels) {
        choices.emplace_back();
        for (const auto level : levels) choices.emplace_back(level);
    };
    if (provider == LLMProviderKind::anthropic) add(AnthropicProvider::effortLevels);
    if (provider == LLMProviderKind::openAI) add(OpenAIProvider::effortLevels);
    return choices;
}

std::string initialEffort(LLMProviderKind provider) {
    return needsAPIKey(provider) ? std::string(AISolutionModels::recommendedEffort) : std::string();
}

std::string pageTitle(const std::optional<AISolution>& editing, LLMProviderKind provider) {
    return editing ? "Edit " + editing->name : "Set Up " + display(provider);
}

std::string pasteKeyText(LLMProviderKind provider) {
    const std::string console = provider == LLMProviderKind::anthropic ? "console.anthropic.com/settings/keys"
                                                                       : "platform.openai.com/api-keys";
    return "Paste your " + display(provider) + " API key. Get one at " + console + ".";
}

std::string keyPlaceholder(LLMProviderKind provider) {
    return provider == LLMProviderKind::anthropic ? "sk-ant-\u2026" : "sk-\u2026";
}

std::string savedKeyText(LLMProviderKind provider) {
    return "Your " + display(provider) + " key is saved in the keyring.";
}

std::string oneKeyText(LLMProviderKind provider) {
    return "Every " + display(provider) + " solution uses this one key.";
}

std::string modelHint(LLMProviderKind provider) {
    switch (provider) {
    case LLMProviderKind::anthropic:
        return "Haiku is a good start and costs least; Sonnet and Opus weigh complicated rules more carefully, at "
               "several times the price.";
    case LLMProviderKind::openAI:
        return "Luna is a good start: very good at extracting dimensions, for fractions of a penny an episode.";
    default: return "Try a small model on a few episodes first, and compare its tags with what you expect.";
    }
}

std::string helpTitle(LLMProviderKind provider) {
    return needsAPIKey(provider) ? "How do I get an API key?" : "How do I set up Ollama on my computer?";
}

}  // namespace velmarin::app::AISolutionRules
