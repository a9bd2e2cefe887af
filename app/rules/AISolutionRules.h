#pragma once

// Qt-free rules of the AI Solutions section and of the sheet that adds or
// edits a solution: which buttons may be pressed, which badges a row shows,
// the analyses-at-once value shown, what Save stores and what a model listing
// leaves behind.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AISolutionList.h"
#include "analysis/LLMProviderKind.h"
#include "support/Url.h"
#include "support/Uuid.h"

namespace velmarin::app::AISolutionRules {

// ---- Section --------------------------------------------------------------

inline constexpr std::string_view sectionFooter =
    "New podcasts use the default; change selection in its Analyzer tab. Changing the default, or removing a "
    "solution, doesn't change a podcast that already has one. Keys live in your login keyring only, and are not "
    "included in an exported package. Every error from a provider (a rate limit, an overload) is kept in the "
    "provider log.";
inline constexpr std::string_view pickerTitle = "How many analyze jobs should run at once?";
inline constexpr std::string_view pickerHelp =
    "How many episodes Anthropic or OpenAI analyze at the same time; lower it if the provider answers with "
    "rate-limit errors. A local Ollama model runs one at a time.";

struct SectionButtons {
    bool makeDefault = false;
    bool edit = false;
    bool remove = false;  // the same rule as edit
    bool operator==(const SectionButtons&) const = default;
};
// Make Default needs a selection other than the default; Edit and Remove a
// selection that is in the list and not the built-in solution.
SectionButtons sectionButtons(const AISolutionList& list, const std::optional<Uuid>& selected);

struct RowMarks {
    bool isDefault = false;
    bool noKey = false;  // a keyed provider whose readiness isn't true
    std::string symbol;  // "cloud", "desktopcomputer", "doc.on.clipboard"
    bool operator==(const RowMarks&) const = default;
};
// A kind missing from `readiness` counts as not ready.
RowMarks rowMarks(const AISolution& solution, const AISolutionList& list,
                  const std::map<LLMProviderKind, bool>& readiness);

// The picker's value for what is stored: held to 1...6, 4 when nothing is.
// What runs is ModelRules::localSlots, which reads a stored value below 1 as 4.
int shownAnalysesAtOnce(std::optional<std::int64_t> stored);

// ---- Solution sheet -----------------------------------------------------

// What the set-up page holds when Save is pressed.
struct Draft {
    std::optional<AISolution> editing;  // none: a new solution
    LLMProviderKind provider = LLMProviderKind::openAI;
    std::string modelName;
    std::string effort;    // empty: the provider's default
    std::string name;      // empty: the suggested name
    std::string endpoint;  // the server field, as typed
    bool makeDefault = false;
};

// A model other than blanks and tabs, and for a keyed provider a stored key.
bool canSave(const Draft& draft, bool hasKey);
// The name field's placeholder: from the typed model (else the provider's
// default model) and the effort.
std::string suggestedName(const Draft& draft);
// The record Save stores: the edited solution's id, else `newID`; an effort
// only for keyed providers; an endpoint only for Ollama and only when the
// field holds something other than the default address.
AISolution solutionToSave(const Draft& draft, const Uuid& newID, const Url& defaultEndpoint);
// The list after Save: replaced in place or appended; the default moves only
// when the switch is on.
AISolutionList listAfterSave(AISolutionList list, const AISolution& saved, bool makeDefault);

// The server field as a listing address: trimmed of blanks and tabs, kept
// only when it parses and has a host.
std::optional<Url> listingEndpoint(std::string_view endpointText);

// The set-up page's state after a listing came back.
struct Listed {
    std::vector<std::string> models;
    std::string modelName;
    std::optional<std::string> error;
    bool operator==(const Listed&) const = default;
};
// `listed`: what the service offers. An empty or new-solution model not
// listed becomes the recommendation; an edited solution keeps its model.
Listed afterListing(const std::vector<std::string>& listed, LLMProviderKind provider, std::string modelName,
                    bool editing);
inline constexpr std::string_view noModelsText = "The key works, but lists no models.";
inline constexpr std::string_view noOllamaModelsText =
    "Ollama answered, but no models are downloaded yet: `ollama pull` one.";
inline constexpr std::string_view keyringRefusedText = "The keyring refused the key.";

// The model box shows unless models, model and error are all empty.
bool showsModelBox(const std::vector<std::string>& models, std::string_view modelName,
                   const std::optional<std::string>& error);
// The Model choice: the chosen model first when it isn't listed, then the list.
std::vector<std::string> modelChoices(const std::vector<std::string>& models, std::string_view modelName);
// "" (the provider's default) first, then the provider's levels; none for
// providers without a key.
std::vector<std::string> effortChoices(LLMProviderKind provider);
// What a new set-up page starts with: "low" for keyed providers.
std::string initialEffort(LLMProviderKind provider);

// Texts of the set-up page that depend on the provider.
std::string pageTitle(const std::optional<AISolution>& editing, LLMProviderKind provider);
std::string pasteKeyText(LLMProviderKind provider);
std::string keyPlaceholder(LLMProviderKind provider);
std::string savedKeyText(LLMProviderKind provider);
std::string oneKeyText(LLMProviderKind provider);
std::string modelHint(LLMProviderKind provider);
std::string helpTitle(LLMProviderKind provider);

}  // namespace velmarin::app::AISolutionRules
