/*
 * Fixes the rules behind the list of AI solutions and the sheet that edits one: which buttons and
 * badges a row gets, when a draft may be saved, what is stored, and how a provider's list of
 * models changes the form. The rules are plain functions from values to values, so most tests are
 * tables of inputs and expected results that need no window and no network. On saving, canSave
 * judges the draft, solutionToSave turns it into a solution, and listAfterSave puts that into the
 * list and settles the default. Solutions are matched by id throughout.
 */
#include "rules/AISolutionRules.h"

#include <gtest/gtest.h>

#include "rules/ModelRules.h"

namespace velmarin::app {
namespace {
namespace aiSolutionRulesTest {

using namespace AISolutionRules;

const Url defaultOllama = *Url::parse("http://localhost:11434");

// The sample solutions have fixed ids, so each call builds an equal one and a list made from one
// call can be checked against another.
AISolution anthropic() {
    return AISolution(*Uuid::parse("11111111-1111-1111-1111-111111111111"), "Haiku", LLMProviderKind::anthropic,
                      "claude-haiku-4-5", "low");
}
AISolution openAI() {
    return AISolution(*Uuid::parse("22222222-2222-2222-2222-222222222222"), "Luna", LLMProviderKind::openAI,
                      "gpt-6-luna");
}
// Has neither a name nor an effort, unlike the sample for Anthropic, which has both.
AISolution ollama() {
    return AISolution(*Uuid::parse("33333333-3333-3333-3333-333333333333"), "", LLMProviderKind::ollama, "llama3.1");
}

TEST(AISolutionSectionRules, ButtonsFollowTheSelection) {
    const AISolutionList builtInOnly;
    const AISolutionList addedDefault({anthropic(), ollama()}, anthropic().id);
    const auto builtIn = AISolution::copyAndPasteID();
    struct Case {
        const char* what;
        // Held by reference, so the two lists above have to live as long as the table.
        const AISolutionList& list;
        std::optional<Uuid> selected;
        SectionButtons buttons;
    };
    // The first flag is true when something other than the default is selected; the other two are
    // true just for a solution that was added to the list. The built-in one therefore gets at most
    // the first, and the added default gets only the last two.
    const Case cases[] = {
        {"nothing selected", builtInOnly, std::nullopt, {false, false, false}},
        {"built-in and default", builtInOnly, builtIn, {false, false, false}},
        {"built-in, not default", addedDefault, builtIn, {true, false, false}},
        {"the added default", addedDefault, anthropic().id, {false, true, true}},
        {"an added one", addedDefault, ollama().id, {true, true, true}},
        // A removed solution's id may linger as the selection.
        {"gone from the list", addedDefault, openAI().id, {true, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(sectionButtons(c.list, c.selected), c.buttons) << c.what;
}

TEST(AISolutionSectionRules, BadgesAndSymbols) {
    const AISolutionList list({anthropic(), openAI(), ollama()}, openAI().id);
    using Ready = std::map<LLMProviderKind, bool>;
    struct Case {
        const char* what;
        AISolution solution;
        Ready readiness;
        RowMarks marks;
    };
    // The first flag marks the default and the second a missing key. A provider absent from the
    // readiness map counts as having no key, so the badge shows until readiness is known. Ollama
    // gets no such badge whatever the map says.
    const Case cases[] = {
        {"built-in", AISolution::copyAndPaste(), {}, {false, false, "doc.on.clipboard"}},
        {"anthropic before readiness is known", anthropic(), {}, {false, true, "cloud"}},
        {"anthropic without key", anthropic(), {{LLMProviderKind::anthropic, false}}, {false, true, "cloud"}},
        {"anthropic with key", anthropic(), {{LLMProviderKind::anthropic, true}}, {false, false, "cloud"}},
        {"another provider's key counts for nothing",
         anthropic(),
         {{LLMProviderKind::openAI, true}},
         {false, true, "cloud"}},
        {"openAI default without key", openAI(), {{LLMProviderKind::anthropic, true}}, {true, true, "cloud"}},
        {"ollama never lacks a key", ollama(), {}, {false, false, "desktopcomputer"}},
    };
    for (const auto& c : cases) EXPECT_EQ(rowMarks(c.solution, list, c.readiness), c.marks) << c.what;

    // Removing the default moves the badge to the built-in row.
    auto removed = list;
    // Works on a copy and removes the default itself, which leaves the built-in solution to take
    // its place.
    removed.remove(openAI().id);
    EXPECT_TRUE(rowMarks(AISolution::copyAndPaste(), removed, {}).isDefault);
}

// Two readings of one stored number. The picker holds it within 1 to 6 and shows 4 when it is
// absent. The slot rule takes 0 and below as 4, caps at 6 and runs one at a time for Ollama. So a
// stored 0 shows 1 but runs 4, and 6 with Ollama shows 6 but runs 1.
TEST(AISolutionSectionRules, PickerShowsTheStoredValueHeldWhileTheSlotRuleRuns) {
    struct Case {
        std::optional<std::int64_t> stored;
        LLMProviderKind provider;
        int shown;
        int runs;
    };
    const Case cases[] = {
        {0, LLMProviderKind::anthropic, 1, 4}, {-2, LLMProviderKind::openAI, 1, 4},
        {9, LLMProviderKind::openAI, 6, 6},    {std::nullopt, LLMProviderKind::anthropic, 4, 4},
        {3, LLMProviderKind::anthropic, 3, 3}, {1, LLMProviderKind::openAI, 1, 1},
        {6, LLMProviderKind::ollama, 6, 1},    {std::nullopt, LLMProviderKind::ollama, 4, 1},
    };
    for (const auto& c : cases) {
        // Absent gets its own word in the message, since printing it as 0 would mix it up with a
        // stored 0.
        const auto what = (c.stored ? std::to_string(*c.stored) : std::string("absent")) + " " +
                          std::string(rawValue(c.provider));
        EXPECT_EQ(shownAnalysesAtOnce(c.stored), c.shown) << what;
        // The model reads an absent key as 0.
        EXPECT_EQ(ModelRules::localSlots(c.provider, c.stored.value_or(0)), c.runs) << what;
    }
}

TEST(AISolutionSheetRules, SaveNeedsAModelAndForKeyedProvidersAKey) {
    struct Case {
        LLMProviderKind provider;
        std::string model;
        bool hasKey;
        bool canSave;
    };
    // A model made of blanks counts as none, key or no key. Only Ollama can be saved without a
    // key.
    const Case cases[] = {
        {LLMProviderKind::openAI, "gpt-5", true, true},     {LLMProviderKind::openAI, "gpt-5", false, false},
        {LLMProviderKind::openAI, " \t ", true, false},     {LLMProviderKind::anthropic, "", true, false},
        {LLMProviderKind::ollama, "llama3.1", false, true}, {LLMProviderKind::ollama, "  ", false, false},
    };
    for (const auto& c : cases) {
        Draft draft;
        draft.provider = c.provider;
        draft.modelName = c.model;
        EXPECT_EQ(canSave(draft, c.hasKey), c.canSave) << rawValue(c.provider) << " '" << c.model << "'";
    }
}

TEST(AISolutionSheetRules, SaveTable) {
    // The id meant for a new solution. The last case shows that an edited solution keeps its own
    // id and leaves this one unused.
    const auto fresh = *Uuid::parse("44444444-4444-4444-4444-444444444444");
    struct Case {
        const char* what;
        Draft draft;
        std::string name;
        std::string model;
        std::optional<std::string> effort;
        std::optional<std::string> endpoint;
        Uuid id;
    };
    // The name is the typed one without outer blanks or, when that is empty, made from the rest: "
    // gpt-5 " with "low" gives "gpt-5 low", and an Ollama model gets " (local)" in place of an
    // effort. An empty effort is stored as none, and so is any effort given with Ollama.
    const Case cases[] = {
        {"empty name: model and effort",
         {std::nullopt, LLMProviderKind::openAI, " gpt-5 ", "low", "", "", false},
         "gpt-5 low",
         "gpt-5",
         "low",
         std::nullopt,
         fresh},
        {"provider default effort: model alone",
         {std::nullopt, LLMProviderKind::anthropic, "claude-haiku-4-5", "", "  \n", "", false},
         "claude-haiku-4-5",
         "claude-haiku-4-5",
         std::nullopt,
         std::nullopt,
         fresh},
        {"typed name is trimmed",
         {std::nullopt, LLMProviderKind::openAI, "gpt-5", "high", "  Mine \n", "", false},
         "Mine",
         "gpt-5",
         "high",
         std::nullopt,
         fresh},
        {"ollama: empty server stores none",
         {std::nullopt, LLMProviderKind::ollama, "llama3.1", "low", "", "", false},
         "llama3.1 (local)",
         "llama3.1",
         std::nullopt,
         std::nullopt,
         fresh},
        {"ollama: the default address stores none",
         {std::nullopt, LLMProviderKind::ollama, "llama3.1", "", "", " http://localhost:11434\t", false},
         "llama3.1 (local)",
         "llama3.1",
         std::nullopt,
         std::nullopt,
         fresh},
        {"ollama: another address kept trimmed, usable or not",
         {std::nullopt, LLMProviderKind::ollama, "qwen3", "", "", "  not an address ", false},
         "qwen3 (local)",
         "qwen3",
         std::nullopt,
         "not an address",
         fresh},
        {"an endpoint never goes with a cloud provider",
         {std::nullopt, LLMProviderKind::openAI, "gpt-5", "", "", "http://elsewhere:1", false},
         "gpt-5",
         "gpt-5",
         std::nullopt,
         std::nullopt,
         fresh},
        {"edited keeps its id",
         {anthropic(), LLMProviderKind::anthropic, "claude-sonnet-5", "max", "", "", false},
         "claude-sonnet-5 max",
         "claude-sonnet-5",
         "max",
         std::nullopt,
         anthropic().id},
    };
    for (const auto& c : cases) {
        // The default address is passed in, so a draft that spells it out, even with blanks around
        // it, is stored without an endpoint like one that leaves it empty.
        const auto saved = solutionToSave(c.draft, fresh, defaultOllama);
        EXPECT_EQ(saved.name, c.name) << c.what;
        EXPECT_EQ(saved.model, c.model) << c.what;
        EXPECT_EQ(saved.effort, c.effort) << c.what;
        EXPECT_EQ(saved.endpoint, c.endpoint) << c.what;
        EXPECT_EQ(saved.id, c.id) << c.what;
        EXPECT_EQ(saved.provider, c.draft.provider) << c.what;
    }
}

TEST(AISolutionSheetRules, SavedListKeepsPlaceAndMovesTheDefaultOnlyWhenAsked) {
    const AISolutionList list({anthropic(), openAI(), ollama()}, openAI().id);
    // The same id with another model, which is how an edited solution reaches the list.
    auto edited = openAI();
    edited.model = "gpt-6-luna-mini";

    // Editing the default with the switch off leaves it the default, in place.
    const auto kept = listAfterSave(list, edited, false);
    ASSERT_EQ(kept.added().size(), 3u);
    // Still in the second place, between the other two: saving replaces the entry with that id and
    // does not move it to the end.
    EXPECT_EQ(kept.added()[1], edited);
    EXPECT_EQ(kept.defaultID(), openAI().id);

    // This id is not in the list yet, so the solution is added at the end and the default stays
    // where it was.
    const auto other = AISolution(Uuid::random(), "", LLMProviderKind::ollama, "qwen3");
    const auto appended = listAfterSave(list, other, false);
    ASSERT_EQ(appended.added().size(), 4u);
    EXPECT_EQ(appended.added().back(), other);
    EXPECT_EQ(appended.defaultID(), openAI().id);

    // The same save with the switch on; the default moves to the solution just saved.
    const auto moved = listAfterSave(list, other, true);
    EXPECT_EQ(moved.defaultID(), other.id);
}

TEST(AISolutionSheetRules, ListingOutcome) {
    struct Case {
        const char* what;
        std::vector<std::string> listed;
        LLMProviderKind provider;
        std::string typed;
        bool editing;
        Listed outcome;
    };
    // Names are sorted as text, which puts "claude-haiku-4-10" before "claude-haiku-4-9", while
    // the recommended model is picked by number, so 10 beats 9. A new solution takes the
    // recommended model unless the typed one is listed; an edited one keeps its model even when it
    // is not listed. If nothing usable is left, the typed model stays and a message comes with it,
    // one for Ollama and another for providers with a key.
    const Case cases[] = {
        {"anthropic: greatest haiku by number",
         {"claude-opus-5", "claude-haiku-4-10", "claude-haiku-4-9"},
         LLMProviderKind::anthropic,
         "",
         false,
         {{"claude-haiku-4-10", "claude-haiku-4-9", "claude-opus-5"}, "claude-haiku-4-10", std::nullopt}},
        {"openAI: non-text models dropped, luna recommended",
         {"whisper-1", "gpt-6-luna", "gpt-5", "dall-e-3"},
         LLMProviderKind::openAI,
         "",
         false,
         {{"gpt-5", "gpt-6-luna"}, "gpt-6-luna", std::nullopt}},
        {"new solution: an unlisted typed model is replaced",
         {"llama3.1", "qwen3"},
         LLMProviderKind::ollama,
         "mistral",
         false,
         {{"llama3.1", "qwen3"}, "llama3.1", std::nullopt}},
        {"new solution: a listed typed model stays",
         {"llama3.1", "qwen3"},
         LLMProviderKind::ollama,
         "qwen3",
         false,
         {{"llama3.1", "qwen3"}, "qwen3", std::nullopt}},
        {"edited: an unlisted model stays",
         {"gpt-5"},
         LLMProviderKind::openAI,
         "gpt-4-old",
         true,
         {{"gpt-5"}, "gpt-4-old", std::nullopt}},
        {"nothing usable from a key provider",
         {"whisper-1", "tts-1"},
         LLMProviderKind::openAI,
         "gpt-5",
         false,
         {{}, "gpt-5", std::string(noModelsText)}},
        {"ollama without models", {}, LLMProviderKind::ollama, "", false, {{}, "", std::string(noOllamaModelsText)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(afterListing(c.listed, c.provider, c.typed, c.editing), c.outcome) << c.what;
    }
}

TEST(AISolutionSheetRules, ModelBoxChoicesAndEfforts) {
    // The box stays hidden only when there are no models, no typed name and no error; any one of
    // the three brings it up.
    EXPECT_FALSE(showsModelBox({}, "", std::nullopt));
    EXPECT_TRUE(showsModelBox({}, "gpt-5", std::nullopt));  // after Remove Key, with a model left
    EXPECT_TRUE(showsModelBox({}, "", std::string("refused")));
    EXPECT_TRUE(showsModelBox({"a"}, "", std::nullopt));

    // A current model that is not listed goes in front, so that the box can still show it. One
    // that is listed is not repeated, and an empty one adds nothing.
    EXPECT_EQ(modelChoices({"a", "b"}, "old"), (std::vector<std::string>{"old", "a", "b"}));
    EXPECT_EQ(modelChoices({"a", "b"}, "b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(modelChoices({"a", "b"}, ""), (std::vector<std::string>{"a", "b"}));

    // The empty first entry stands for the provider's default effort, which is stored as none. The
    // choices differ by provider, and Ollama has none at all.
    EXPECT_EQ(effortChoices(LLMProviderKind::anthropic),
              (std::vector<std::string>{"", "low", "medium", "high", "xhigh", "max"}));
    EXPECT_EQ(effortChoices(LLMProviderKind::openAI), (std::vector<std::string>{"", "low", "medium", "high"}));
    EXPECT_TRUE(effortChoices(LLMProviderKind::ollama).empty());
    EXPECT_EQ(initialEffort(LLMProviderKind::openAI), "low");
    EXPECT_EQ(initialEffort(LLMProviderKind::ollama), "");

    Draft draft;
    draft.provider = LLMProviderKind::anthropic;
    draft.effort = "low";
    // The suggestion updates with the draft: a typed model replaces the default one, and an empty
    // effort drops out without leaving a blank at the end.
    EXPECT_EQ(suggestedName(draft), "claude-opus-5 low");  // the provider's default model while none is typed
    draft.modelName = "claude-haiku-4-5";
    draft.effort = "";
    EXPECT_EQ(suggestedName(draft), "claude-haiku-4-5");
}

TEST(AISolutionSheetRules, ListingEndpointNeedsAHost) {
    // Blanks and tabs around the address are removed before it is parsed.
    EXPECT_EQ(listingEndpoint("  http://studio.local:11434 \t")->text(), "http://studio.local:11434");
    EXPECT_FALSE(listingEndpoint(""));
    EXPECT_FALSE(listingEndpoint("not an address"));
    // This is a well-formed URL but has no host to ask for models, so it is turned down like the
    // text that is no address.
    EXPECT_FALSE(listingEndpoint("file:///tmp/x"));
}

}  // namespace aiSolutionRulesTest
}  // namespace
}  // namespace velmarin::app
