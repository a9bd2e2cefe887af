/*
 * Builds, describes, stores and compares named set-ups of a language-model service, and applies
 * one to analyzer settings. The constructor replaces a blank name through suggestedName; fromJson
 * goes through the same constructor and then puts the stored name back. usingSolution and matches
 * are counterparts: settings produced by the first satisfy the second for the same solution. Both
 * treat the manual provider apart, because its model text carries no weight in a match.
 */
#include "analysis/AISolution.h"
#include "support/HashCombine.h"

#include "support/JsonFields.h"
#include "support/Text.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace velmarin {

namespace {

constexpr std::string_view copyAndPasteName = "Copy & Paste with your chatbot";

// An empty effort or endpoint counts as absent, so neither leaves a dangling space or separator in
// a label.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

AISolution::AISolution(Uuid id, std::string_view name, LLMProviderKind provider, std::string model,
                       std::optional<std::string> effort, std::optional<std::string> endpoint)
    : id(id), name(text::trimmed(name)), provider(provider), model(std::move(model)), effort(std::move(effort)),
      endpoint(std::move(endpoint)) {
    // The parameters hide the members of the same names, and model and effort have already been
    // moved from, so the body has to read them through this->.
    if (this->name.empty()) this->name = suggestedName(this->provider, this->model, this->effort);
}

const Uuid& AISolution::copyAndPasteID() {
    // Built on the first call, so copyAndPaste() can use it whatever the order of static
    // initialisation. The literal must stay a valid UUID, as the parse result is dereferenced
    // unchecked.
    static const Uuid id = *Uuid::parse("00000000-0000-0000-0000-00000000C0DE");
    return id;
}

const AISolution& AISolution::copyAndPaste() {
    static const AISolution solution(copyAndPasteID(), copyAndPasteName, LLMProviderKind::manual, "chatbot");
    return solution;
}

std::string AISolution::suggestedName(LLMProviderKind provider, std::string_view model,
                                      const std::optional<std::string>& effort) {
    switch (provider) {
    case LLMProviderKind::manual: return std::string(copyAndPasteName);
    case LLMProviderKind::ollama: return std::string(model) + " (local)";
    case LLMProviderKind::anthropic:
    case LLMProviderKind::openAI: break;
    }
    // Model "m" with effort "low" gives "m low"; with an absent or empty effort it gives "m".
    if (present(effort)) return std::string(model) + " " + *effort;
    return std::string(model);
}

std::string AISolution::detail() const {
    if (provider == LLMProviderKind::manual) return "No key needed: you paste each episode into a chatbot";
    std::vector<std::string> parts;
    switch (provider) {
    case LLMProviderKind::anthropic: parts.emplace_back("Anthropic"); break;
    case LLMProviderKind::openAI: parts.emplace_back("OpenAI"); break;
    // Stands for ollama alone, because manual has returned above.
    default: parts.emplace_back("Ollama (local)"); break;
    }
    parts.push_back(model);
    if (present(effort)) parts.push_back(*effort + " effort");
    if (provider == LLMProviderKind::ollama && present(endpoint)) parts.push_back(*endpoint);
    std::string joined;
    for (const auto& part : parts) {
        // The first part is never empty, so this test skips the separator just once: openAI, model
        // "m" and effort "low" give "OpenAI · m · low effort".
        if (!joined.empty()) joined += " \u00B7 ";
        joined += part;
    }
    return joined;
}

std::optional<Url> AISolution::endpointURL() const {
    if (!endpoint) return std::nullopt;
    auto url = Url::parse(*endpoint);
    if (!url || url->host().empty()) return std::nullopt;
    return url;
}

bool AISolution::matches(const AnalyzerConfig& config) const {
    if (provider == LLMProviderKind::manual) return config.provider == LLMProviderKind::manual;
    if (provider != config.provider || model != config.model) return false;
    // An absent effort equals an empty one here, though operator== tells them apart. The endpoint
    // is not compared, so two ollama solutions with one model and different addresses match the
    // same settings.
    if (needsAPIKey(provider)) return effort.value_or("") == config.effort.value_or("");
    return true;
}

nlohmann::json AISolution::toJson() const {
    nlohmann::json object = {
        {"id", id.text()}, {"name", name}, {"provider", std::string(rawValue(provider))}, {"model", model}};
    // Absent options get no key at all, while an empty string is written, which keeps the two
    // distinct in the file.
    if (effort) object["effort"] = *effort;
    if (endpoint) object["endpoint"] = *endpoint;
    return object;
}

AISolution AISolution::fromJson(const nlohmann::json& object) {
    jsonfields::requireObject(object, "solution");
    const auto idText = jsonfields::requiredString(object, "id");
    const auto id = Uuid::parse(idText);
    if (!id) throw RecordDecodingError("id", "not a UUID");
    auto name = jsonfields::requiredString(object, "name");
    const auto providerText = jsonfields::requiredString(object, "provider");
    const auto provider = llmProviderKind(providerText);
    if (!provider) throw RecordDecodingError("provider", "unknown provider \"" + providerText + "\"");
    AISolution solution(*id, "", *provider, jsonfields::requiredString(object, "model"),
                        jsonfields::optionalString(object, "effort"), jsonfields::optionalString(object, "endpoint"));
    // The stored name is kept as it is, even one that would not survive trimming.
    solution.name = std::move(name);
    return solution;
}

AnalyzerConfig usingSolution(const AnalyzerConfig& config, const AISolution& solution) {
    AnalyzerConfig result = config;
    const bool bothManual = solution.provider == LLMProviderKind::manual && config.provider == LLMProviderKind::manual;
    result.provider = solution.provider;
    // Between two manual set-ups the settings keep their own model text, which matches() ignores.
    // In other cases the model has to follow the provider, or matches() would fail for a
    // non-manual solution.
    if (!bothManual) result.model = solution.model;
    // Clears an effort left over from a keyed provider when the new one takes no key.
    result.effort = needsAPIKey(solution.provider) ? solution.effort : std::nullopt;
    result.solutionID = solution.id;
    return result;
}

}  // namespace velmarin

std::size_t std::hash<velmarin::AISolution>::operator()(const velmarin::AISolution& solution) const noexcept {
    std::size_t seed = std::hash<velmarin::Uuid>{}(solution.id);
    const auto mix = [&seed](std::size_t value) { velmarin::hashCombine(seed, value); };
    const std::hash<std::string_view> text;
    mix(text(solution.name));
    mix(text(velmarin::rawValue(solution.provider)));
    mix(text(solution.model));
    for (const auto* optional : {&solution.effort, &solution.endpoint}) {
        // The presence flag separates absent from empty, as operator== does, and keeps the two
        // fields apart: effort "low" alone mixes 1, text, 0, while endpoint "low" alone mixes 0,
        // 1, text.
        mix(optional->has_value() ? 1 : 0);
        if (*optional) mix(text(**optional));
    }
    return seed;
}
