/*
 * Tests the decisions and texts behind the analyzer's settings: choosing a model, editing
 * dimensions, title rules, checks on a hand-edited prompt, and the counts of analyzed, stale and
 * waiting episodes. The rule functions take a configuration and either return a value or change
 * the configuration passed in, so the tests build a small one, call a rule and compare keys,
 * labels or sentences. Dimensions are selected by id but compared by key, because the ids are not
 * fixed by the tests. Two fixtures supply a solution list and an analyzer identity, and GoogleTest
 * builds them afresh for each test.
 */
#include "rules/AnalyzerTabRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis/PromptAssembler.h"
#include "feeds/ParsedFeed.h"
#include "store/Episode.h"

namespace velmarin::app {
namespace {

namespace rules = AnalyzerTabRules;
using Kind = AnalyzerDimension::Kind;

// The speaker setting defaults to an explicit false, not to an unset optional, so tests that
// depend on it must pass true themselves.
AnalyzerDimension dimension(const std::string& key, const std::string& label = "", Kind kind = Kind::term,
                            std::optional<bool> suggestsSpeakers = false, bool dropsParticipants = false) {
    return AnalyzerDimension(AnalyzerDimension::Fields{.key = key,
                                                       .label = label,
                                                       .kind = kind,
                                                       .suggestsSpeakers = suggestsSpeakers,
                                                       .dropsParticipants = dropsParticipants});
}

// Label and key are the same text here, so these dimensions suit tests about order and selection
// and not those that tell a label from a key.
AnalyzerConfig withDimensions(const std::vector<std::string>& keys) {
    AnalyzerConfig config;
    for (const auto& key : keys) config.dimensions.push_back(dimension(key, key));
    return config;
}

std::vector<std::string> keysOf(const AnalyzerConfig& config) {
    std::vector<std::string> keys;
    for (const auto& each : config.dimensions) keys.push_back(each.key());
    return keys;
}

TEST(AnalyzerTabRulesTest, CountsNameTheirNounsInTheSingularOnlyForOne) {
    // The s is added to the end of the whole phrase, and zero takes the plural.
    EXPECT_EQ(rules::count(1, "analyzed episode"), "1 analyzed episode");
    EXPECT_EQ(rules::count(0, "name"), "0 names");
    EXPECT_EQ(rules::count(3, "analyzed episode"), "3 analyzed episodes");
}

TEST(AnalyzerTabRulesTest, TheTranscriptLimitIsShownInTokensAtFourCharactersEach) {
    // Tokens are the limit divided by 4, rounded down, so 3 characters give 0. The format is
    // chosen before rounding for display: 39999 gives 9999 tokens, still below ten thousand, so it
    // gets one decimal and reads 10.0k. 40000 gives 10000 tokens and drops the decimal.
    const std::pair<std::int64_t, const char*> cases[] = {
        {3996, "characters · ~999 tokens"},    {4000, "characters · ~1.0k tokens"},
        {39999, "characters · ~10.0k tokens"}, {40000, "characters · ~10k tokens"},
        {300000, "characters · ~75k tokens"},  {3, "characters · ~0 tokens"},
    };
    for (const auto& [limit, text] : cases) EXPECT_EQ(rules::transcriptLimitText(limit), text) << limit;
}

TEST(AnalyzerTabRulesTest, TheKeyWarningShowsUntilTheProviderIsKnownToBeReady) {
    // A provider missing from the map is treated like one marked false, so the warning shows
    // before any check has finished. The manual provider needs no key and never warns here.
    const std::map<LLMProviderKind, bool> unchecked;
    for (const auto kind : {LLMProviderKind::anthropic, LLMProviderKind::openAI, LLMProviderKind::ollama})
        EXPECT_TRUE(rules::keyWarning(kind, unchecked).has_value());
    EXPECT_EQ(rules::keyWarning(LLMProviderKind::manual, unchecked), std::nullopt);
    EXPECT_EQ(rules::keyWarning(LLMProviderKind::anthropic, {{LLMProviderKind::anthropic, false}}),
              "No Anthropic API key. Add one in Settings › AI Solutions.");
    EXPECT_EQ(rules::keyWarning(LLMProviderKind::anthropic, {{LLMProviderKind::anthropic, true}}), std::nullopt);
}

class SolutionPickerTest : public ::testing::Test {
protected:
    AISolution haiku{Uuid::random(), "Quick", LLMProviderKind::anthropic, "claude-haiku", std::string("low")};
    AISolution local{Uuid::random(), "Local",      LLMProviderKind::ollama,
                     "llama3",       std::nullopt, std::string("http://box:11434")};
    // Built from the two solutions above, so it has to be declared after them: members are
    // initialised in the order of their declaration.
    AISolutionList list{{haiku, local}};
};

TEST_F(SolutionPickerTest, SettingsThatMatchNoSolutionShowTheirOwnModelAsNotOnTheList) {
    AnalyzerConfig config;
    config.provider = LLMProviderKind::anthropic;
    config.model = "claude-opus";
    config.effort = "high";
    const auto picker = rules::solutionPicker(list, config);
    // The picker puts the copy-and-paste entry in front of the two listed solutions, which makes
    // three.
    ASSERT_EQ(picker.solutions.size(), 3U);
    EXPECT_EQ(picker.solutions[0].name, "Copy & Paste with your chatbot");
    EXPECT_EQ(picker.current, std::nullopt);
    EXPECT_EQ(picker.notOnList, "claude-opus (not on your list)");
    EXPECT_EQ(picker.detail, "Anthropic · claude-opus · high effort");

    // The same model with another effort matches the listed solution.
    config.model = "claude-haiku";
    config.effort = "low";
    // The index counts within the picker's own list, where copy and paste is 0, so the first
    // listed solution is 1.
    EXPECT_EQ(rules::solutionPicker(list, config).current, 1U);
    EXPECT_EQ(rules::solutionPicker(list, config).notOnList, "");
}

TEST_F(SolutionPickerTest, PickingASolutionSetsProviderModelAndEffort) {
    AnalyzerConfig paid;
    paid.provider = LLMProviderKind::anthropic;
    paid.model = "claude-opus";
    paid.effort = "high";
    paid.showDescription = "A show";

    // The result is a changed configuration, and paid serves as the starting point again further
    // down. Fields that have nothing to do with the solution, such as the show description, carry
    // over.
    const auto manual = rules::pickSolution(paid, list, AISolution::copyAndPasteID());
    EXPECT_EQ(manual.provider, LLMProviderKind::manual);
    EXPECT_EQ(manual.model, "chatbot");
    EXPECT_EQ(manual.effort, std::nullopt);
    EXPECT_EQ(manual.solutionID, AISolution::copyAndPasteID());
    EXPECT_EQ(manual.showDescription, "A show");
    EXPECT_EQ(rules::keyWarning(manual.provider, {}), std::nullopt);

    // The chatbot's name stays when the settings are copy and paste already.
    auto claude = manual;
    claude.model = "Claude";
    // The default name "chatbot" is filled in when switching from another provider. Picking copy
    // and paste again must not overwrite a name the user has set.
    EXPECT_EQ(rules::pickSolution(claude, list, AISolution::copyAndPasteID()).model, "Claude");

    // A local solution takes no effort.
    const auto ollama = rules::pickSolution(paid, list, local.id);
    EXPECT_EQ(ollama.provider, LLMProviderKind::ollama);
    EXPECT_EQ(ollama.model, "llama3");
    // The starting configuration had "high", so an empty effort proves that the old value is
    // cleared and not carried over to a provider that takes none.
    EXPECT_EQ(ollama.effort, std::nullopt);

    // An id the list no longer holds changes nothing.
    EXPECT_EQ(rules::pickSolution(paid, list, Uuid::random()), paid);
}

TEST(AnalyzerTabRulesTest, RemovingTheSelectedDimensionSelectsItsNeighbour) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        // This is an index into the keys, whereas the expected selection afterwards is given as a
        // key, since positions shift on removal.
        std::optional<std::size_t> selected;
        std::vector<std::string> left;
        std::optional<std::string> selectedAfter;
    };
    // The selection moves to whatever now stands at the removed position, or to the new last one
    // if that position is gone. Removing index 1 of a, b, c leaves a, c and selects c; removing
    // index 2 leaves a, b and selects b.
    const Case cases[] = {
        {"the last of three", {"a", "b", "c"}, 2, {"a", "b"}, "b"},
        {"the first of three", {"a", "b", "c"}, 0, {"b", "c"}, "b"},
        {"the middle one", {"a", "b", "c"}, 1, {"a", "c"}, "c"},
        {"the only one", {"a"}, 0, {}, std::nullopt},
        {"nothing selected", {"a", "b"}, std::nullopt, {"a", "b"}, std::nullopt},
        {"an empty list", {}, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = withDimensions(c.keys);
        // The id has to be read before the removal, because removeSelected changes the
        // configuration in place.
        const auto selected = c.selected ? std::optional(config.dimensions[*c.selected].id) : std::nullopt;
        const auto after = rules::removeSelected(config, selected);
        EXPECT_EQ(keysOf(config), c.left);
        if (c.selectedAfter) {
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(config.dimension(*c.selectedAfter)->id, *after);
        } else {
            EXPECT_EQ(after, std::nullopt);
        }
    }

    // A selection naming no dimension changes nothing and stays.
    auto config = withDimensions({"a"});
    const auto stray = Uuid::random();
    EXPECT_EQ(rules::removeSelected(config, stray), stray);
    EXPECT_EQ(keysOf(config), std::vector<std::string>{"a"});
}

TEST(AnalyzerTabRulesTest, MovingSwapsWithTheNeighbourInsideTheList) {
    auto config = withDimensions({"a", "b", "c"});
    // The id stays with the dimension as it moves, so the same value keeps naming "a" in the calls
    // below.
    const auto first = config.dimensions[0].id;
    EXPECT_FALSE(rules::canMove(config, first, -1));
    // A positive step moves towards the end. "a" goes from position 0 to 1 and then 2, and a third
    // step at the end of the list does nothing.
    rules::move(config, first, 1);
    rules::move(config, first, 1);
    EXPECT_EQ(keysOf(config), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_FALSE(rules::canMove(config, first, 1));
    rules::move(config, first, 1);
    EXPECT_EQ(keysOf(config), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(rules::canMove(config, first, -1));

    const auto single = withDimensions({"a"});
    EXPECT_FALSE(rules::canMove(single, single.dimensions[0].id, -1));
    EXPECT_FALSE(rules::canMove(single, single.dimensions[0].id, 1));
    // Without a selection, or with an id the list does not hold, there is nothing to move in
    // either direction.
    EXPECT_FALSE(rules::canMove(config, std::nullopt, 1));
    EXPECT_FALSE(rules::canMove(config, Uuid::random(), 1));
    EXPECT_FALSE(rules::canMove(AnalyzerConfig{}, std::nullopt, -1));
}

TEST(AnalyzerTabRulesTest, AnEditedDimensionKeepsItsPlaceAndANewOneGoesLast) {
    auto config = withDimensions({"a", "b", "c", "d", "e"});
    // The copy keeps the id of the original, which lets apply find the place to put it back.
    auto edited = config.dimensions[2];
    edited.label = "Changed";
    rules::apply(config, edited, false);
    EXPECT_EQ(keysOf(config), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(config.dimensions[2].label, "Changed");

    // The last argument marks the dimension as new, so it is appended.
    rules::apply(config, dimension("f"), true);
    EXPECT_EQ(keysOf(config).back(), "f");
    EXPECT_EQ(config.dimensions.size(), 6U);

    // An edit of a dimension removed meanwhile is appended rather than lost.
    rules::apply(config, dimension("g"), false);
    EXPECT_EQ(keysOf(config).back(), "g");
}

TEST(AnalyzerTabRulesTest, TheEditorIsNotToldTheEditedDimensionsOwnKeyOrLabel) {
    AnalyzerConfig config;
    config.dimensions = {dimension("hosts", "Hosts", Kind::people, true),
                         dimension("guests", "Guests", Kind::people, true), dimension("topics", "Topics")};
    // What is left out is decided by id. The edited dimension would otherwise find its own key
    // among the taken ones and clash with itself.
    const auto hosts = config.dimensions[0].id;
    EXPECT_EQ(rules::takenKeys(config, hosts), (std::vector<std::string>{"guests", "topics"}));
    // "Topics" is missing because it does not suggest speakers; the other two were built with that
    // setting on.
    EXPECT_EQ(rules::participantLabels(config, hosts), std::vector<std::string>{"Guests"});
    const auto fresh = rules::newDimension();
    // The fresh dimension is not part of the configuration yet, so nothing is left out and all
    // three keys count as taken.
    EXPECT_EQ(rules::takenKeys(config, fresh.id).size(), 3U);
    EXPECT_EQ(rules::participantLabels(config, fresh.id), (std::vector<std::string>{"Hosts", "Guests"}));
    EXPECT_EQ(fresh.kind, Kind::term);
    EXPECT_EQ(fresh.key(), "");
    // The allowlist is an optional, so this checks that there is none, not that it is empty.
    EXPECT_FALSE(fresh.showsColumn || fresh.isHidden || fresh.dropsParticipants || fresh.allowlist);
}

TEST(AnalyzerTabRulesTest, DimensionRowsShowWhatSetsEachApart) {
    AnalyzerConfig config;
    auto unlabelled = dimension("mood");
    // An allowlist that is present but empty must read like no allowlist, with no "0 allowed" in
    // the row. This dimension has no label either, so its key serves as the title.
    unlabelled.allowlist = std::vector<AnalyzerDimension::AllowedValue>{};
    auto allowed = dimension("genre", "Genre", Kind::term);
    allowed.allowlist = std::vector<AnalyzerDimension::AllowedValue>{{"jazz", ""}};
    allowed.showsColumn = true;
    allowed.isHidden = true;
    config.dimensions = {unlabelled,
                         allowed,
                         dimension("guests", "Guests", Kind::people, false, true),
                         dimension("hosts", "Hosts", Kind::people, true, true),
                         dimension("rating", "", Kind::number),
                         dimension("live", "Live", Kind::boolean)};
    // Rows come in the order of the dimensions, so the indexes below follow the list above. Row 3
    // was built with both speaker settings on, and suggesting speakers wins.
    const auto rows = rules::dimensionRows(config);
    ASSERT_EQ(rows.size(), 6U);
    EXPECT_EQ(rows[0].title, "mood");
    EXPECT_EQ(rows[0].key, "mood");
    EXPECT_EQ(rows[0].allowed, "");
    EXPECT_EQ(rows[1].allowed, "1 allowed");
    EXPECT_TRUE(rows[1].showsColumn && rows[1].isHidden);
    EXPECT_TRUE(rows[2].dropsParticipants);
    // A dimension that suggests speakers never drops them.
    EXPECT_FALSE(rows[3].dropsParticipants);
    std::vector<std::string> kinds;
    for (const auto& row : rows) kinds.push_back(row.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"terms", "terms", "people", "people", "number", "true/false"}));
}

TEST(AnalyzerTabRulesTest, ThePendingDropsSentenceAndDialogCountNamesAndEpisodes) {
    AnalyzerConfig config;
    config.dimensions = {dimension("guests", "Guests", Kind::people, false, true)};
    // The episode count comes first and the number of people second, in this function and in the
    // dialog title, even though the title names them the other way round. The counts are passed
    // in; the configuration supplies the labels. Verb, noun and "was" or "were" each follow their
    // own count.
    EXPECT_EQ(rules::pendingDropsText(1, 1, config),
              "1 analyzed episode still lists 1 person who was on the episode in Guests.");
    EXPECT_EQ(rules::dropsDialogTitle(1, 1), "Remove 1 name from 1 analyzed episode?");
    EXPECT_EQ(rules::dropsButton(1), "Remove 1 Name");

    // The way labels are joined depends on their number: one stands alone, two take "and", and
    // three take commas with one before the "and" as well.
    config.dimensions.push_back(dimension("topics", "Topics", Kind::people, false, true));
    EXPECT_EQ(rules::pendingDropsText(3, 5, config),
              "3 analyzed episodes still list 5 people who were on the episode in Guests and Topics.");
    config.dimensions.push_back(dimension("terms", "Terms", Kind::people, false, true));
    EXPECT_EQ(rules::pendingDropsText(3, 5, config),
              "3 analyzed episodes still list 5 people who were on the episode in Guests, Topics, and Terms.");
    EXPECT_EQ(rules::dropsDialogTitle(3, 5), "Remove 5 names from 3 analyzed episodes?");
    EXPECT_EQ(rules::dropsButton(5), "Remove 5 Names");
}

TEST(AnalyzerTabRulesTest, TitleRulesChangeOnlyWhenTheirLabelsOrTextsDo) {
    // A line without a colon gives a rule whose label and text are the same, so "Bonus" becomes
    // the pair Bonus, Bonus.
    const auto stored = EpisodeTypeClassifier::parseRules("Mini: FH Mini\nBonus");
    struct Case {
        const char* name;
        const char* draft;
        std::optional<std::vector<std::pair<std::string, std::string>>> rules;  // none: unchanged
    };
    // The draft is parsed and compared with the stored rules as a list of pairs, so spacing, blank
    // lines and a lone colon make no difference. Order does, because the first matching rule takes
    // a title. A cleared draft gives a present but empty list, which means remove the rules, while
    // no value means leave them alone.
    const Case cases[] = {
        {"as formatted", "Mini: FH Mini\nBonus", std::nullopt},
        {"spaces around the colon", "  Mini :FH Mini\nBonus", std::nullopt},
        {"a blank line", "Mini: FH Mini\n\n\nBonus\n", std::nullopt},
        {"a line that gives no rule", "Mini: FH Mini\n:\nBonus", std::nullopt},
        {"a new text", "Mini: FH Minis\nBonus",
         std::vector<std::pair<std::string, std::string>>{{"Mini", "FH Minis"}, {"Bonus", "Bonus"}}},
        {"reordered", "Bonus\nMini: FH Mini",
         std::vector<std::pair<std::string, std::string>>{{"Bonus", "Bonus"}, {"Mini", "FH Mini"}}},
        {"cleared", "", std::vector<std::pair<std::string, std::string>>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto changed = rules::changedRules(stored, c.draft);
        // After this check both sides have a value or neither does, so once the loop has skipped
        // the unchanged cases, both can be dereferenced. A mismatch ends the test at this case.
        ASSERT_EQ(changed.has_value(), c.rules.has_value());
        if (!changed) continue;
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& rule : *changed) pairs.emplace_back(rule.label, rule.contains);
        EXPECT_EQ(pairs, *c.rules);
    }
}

TEST(AnalyzerTabRulesTest, RuleUsesTellWhyARuleTypesNothing) {
    const auto rule = [](const char* label, const char* contains) {
        return EpisodeTypeRule{.label = label, .contains = contains};
    };
    struct Case {
        EpisodeTypeClassifier::RuleUse use;
        EpisodeTypeRule rule;
        const char* text;
    };
    // The first number is the episodes the rule types, the second the titles that contain its
    // text. {12, 15} reads "12 episodes", as the second number matters only when the first is 0:
    // {0, 0} means no title matches, and {0, 4} means rules above took all four. The text is
    // quoted only where it differs from the label.
    const Case cases[] = {
        {{1, 1}, rule("Bonus", "Bonus"), "1 episode"},
        {{12, 15}, rule("Bonus", "Bonus"), "12 episodes"},
        {{1000, 1000}, rule("Bonus", "Bonus"), "1000 episodes"},
        {{0, 0}, rule("Bonus", "Bonus"), "no episodes: no title contains this"},
        {{0, 0}, rule("Mini", "FH Mini"), "no episodes: no title contains “FH Mini”"},
        {{0, 1}, rule("Mini", "FH Mini"), "no episodes: a rule above takes the title with this text"},
        {{0, 4}, rule("Mini", "FH Mini"), "no episodes: a rule above takes the 4 titles with this text"},
    };
    for (const auto& c : cases) EXPECT_EQ(rules::describe(c.use, c.rule), c.text);

    // Two rules that both match the one title: the first takes it.
    const auto both = EpisodeTypeClassifier::parseRules("Mini: FH\nShort: Mini");
    // The uses stand in the order of the rules. "FH Mini 3" contains both "FH" and "Mini", so the
    // first rule gets {1, 1} and the second {0, 1}.
    const auto uses = EpisodeTypeClassifier::use(both, {"FH Mini 3"});
    EXPECT_EQ(rules::describe(uses[0], both[0]), "1 episode");
    EXPECT_EQ(rules::describe(uses[1], both[1]), "no episodes: a rule above takes the title with this text");
}

TEST(AnalyzerTabRulesTest, TheTypeKeyWarningFollowsAnExactDimensionKey) {
    AnalyzerConfig config;
    EXPECT_FALSE(rules::typeKeyTaken(config));
    config.dimensions.push_back(dimension("episode_type", "Kind"));
    EXPECT_TRUE(rules::typeKeyTaken(config));
    // One letter more and the key is free again, so a search for part of the key would not do
    // here.
    config.dimensions.back().setKey("episode_types");
    EXPECT_FALSE(rules::typeKeyTaken(config));
}

TEST(AnalyzerTabRulesTest, UnknownListKeysOfAHandEditedPrompt) {
    AnalyzerConfig config;
    config.dimensions = {dimension("guest_names", "Guests"), dimension("rating", "Rating", Kind::number)};
    EXPECT_TRUE(rules::unknownKeys(config).empty()) << "no hand-edited prompt";

    // The assembled prompt's own answer shape names only known keys.
    config.episodeTypeInstruction = "Bonus when the title says so";
    // The prompt is assembled while no override is set yet and then stored as the override, so it
    // stands for a hand-edited prompt in which nothing has been changed.
    config.promptOverride = PromptAssembler::assembledPrompt(config, "Show");
    EXPECT_TRUE(rules::unknownKeys(config).empty());
    EXPECT_FALSE(rules::overrideMissesType(config));

    struct Case {
        const char* name;
        const char* prompt;
        std::vector<std::string> unknown;
    };
    // A quoted name counts as a list key only if a colon and an opening bracket follow, with white
    // space allowed between them. Keys the configuration knows are left out, even when written
    // like "Guest Names" for guest_names. A repeated key is reported once, at its first place.
    // Most prompts are raw strings so that their quotes need no escapes; the single-quoted one is
    // an ordinary string because it needs a real line break.
    const Case cases[] = {
        {"a key written as its label", R"({"Guest Names": []})", {}},
        {"two unknown keys, the first twice", R"({"topics": [], "moods": [], "topics": ["x"]})", {"topics", "moods"}},
        {"single quotes and a line break before the colon", "{'places'\n  :\n [", {"places"}},
        {"curly quotes, mixed", "“places”: [", {"places"}},
        {"not trimmed", R"({" places ": []})", {" places "}},
        {"null, a number, a string or a brace", R"({"a": null, "b": 3, "c": "x", "d": {}})", {}},
        {"an empty name", R"({"": []})", {}},
        {"a dot in the name", R"({"a.b": []})", {}},
        {"an empty prompt", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.promptOverride = c.prompt;
        EXPECT_EQ(rules::unknownKeys(config), c.unknown);
    }
    EXPECT_EQ(rules::unknownKeysWarning({"topics", "moods"}),
              "The prompt mentions topics, moods but there is no such dimension. The model can only return the "
              "dimensions above; add one instead of editing the JSON shape.");
    // With no unknown keys the warning is an empty text, not a sentence with a gap in it.
    EXPECT_EQ(rules::unknownKeysWarning({}), "");
}

TEST(AnalyzerTabRulesTest, TheTypeWarningAsksForTheLiteralKeyInTheHandEditedPrompt) {
    struct Case {
        const char* name;
        const char* instruction;
        // No value means there is no hand-edited prompt and so nothing to warn about. An empty
        // text is a hand-edited prompt that lacks the key, and it does warn.
        std::optional<std::string> prompt;
        bool typeDimension;
        bool warns;
    };
    // The prompt is searched for the key as plain text, so "my_episode_types" satisfies it. The
    // warning also needs directions that are not blank, and no dimension that has taken the key
    // for itself.
    const Case cases[] = {
        {"the key is missing", "Bonus: the title says so", "Analyse it.", false, true},
        {"the key inside another word", "Bonus: the title says so", "my_episode_types", false, false},
        {"an empty prompt", "Bonus: the title says so", "", false, true},
        {"no directions", "  \n", "Analyse it.", false, false},
        {"a dimension takes the key", "Bonus: the title says so", "Analyse it.", true, false},
        {"the assembled prompt", "Bonus: the title says so", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyzerConfig config;
        config.episodeTypeInstruction = c.instruction;
        config.promptOverride = c.prompt;
        if (c.typeDimension) config.dimensions.push_back(dimension("episode_type"));
        EXPECT_EQ(rules::overrideMissesType(config), c.warns);
    }
}

class StandingTest : public ::testing::Test {
protected:
    using Edit = std::function<void(Episode&)>;
    // The states are given as raw texts. No fingerprint and an empty fingerprint are different
    // inputs, and the counting test uses both.
    EpisodeRef episode(const std::string& key, const char* transcript, const char* analysis,
                       std::optional<std::string> fingerprint = std::nullopt,
                       std::optional<std::string> model = std::nullopt) {
        ParsedEpisode item;
        item.title = "Episode " + key;
        Episode record(item, Instant{});
        record.key = key;
        record.transcriptStateRaw = transcript;
        record.analysisStateRaw = analysis;
        record.promptFingerprint = std::move(fingerprint);
        record.analysisModel = std::move(model);
        return EpisodeRef(record);
    }
    // The order of these three members matters: the identity is built from this configuration, and
    // the other fingerprint from the identity's prompt.
    AnalyzerConfig config = [] {
        AnalyzerConfig settings;
        settings.provider = LLMProviderKind::anthropic;
        settings.model = "claude-haiku";
        return settings;
    }();
    AnalyzerIdentity identity{config, "Show"};
    // The same prompt under another provider and model. This lets the rules tell an episode
    // analyzed by another model from one whose prompt is out of date.
    std::string otherModel = PromptAssembler::fingerprint(identity.prompt(), "ollama", "llama3");
};

TEST_F(StandingTest, EpisodesAreCountedByTheirStatesAndStanding) {
    const std::vector<EpisodeRef> episodes = {
        episode("current", "done", "done", identity.fingerprint(), "claude-haiku"),
        episode("other", "done", "done", otherModel, "llama3"),
        episode("old", "done", "done", "0123456789abcdef", "claude-haiku"),
        episode("empty", "done", "done", "", "claude-haiku"),
        episode("none", "done", "done"),
        episode("failed-analysis", "done", "failed"),
        episode("waiting", "done", "none"),
        episode("untranscribed", "none", "none"),
        episode("transcription-failed", "failed", "failed"),
        // Analysed from a package without its transcript: analysed, and never waiting.
        episode("package", "none", "done", identity.fingerprint(), "claude-haiku"),
    };
    const auto counts = rules::counts(episodes, identity);
    // Six episodes have a finished analysis: current, other, old, empty, none and package. Of
    // these, old, empty and none are stale, and other counts separately. The two that need
    // analysis have a transcript but no finished analysis, whether it failed or never ran. The
    // package counts as analyzed and as untranscribed, so the figures add up to 11 for ten
    // episodes.
    EXPECT_EQ(counts, (rules::Counts{.analyzed = 6, .stale = 3, .otherModel = 1, .needing = 2, .untranscribed = 3}));

    const auto rows = rules::rows(episodes, identity);
    const auto titles = [](const std::vector<AnalysisEstimate::Row>& list) {
        std::vector<std::string> out;
        for (const auto& row : list) out.push_back(row.title);
        return out;
    };
    // Rows keep the order of the episodes passed in. The episode done by another model is not
    // among the stale ones, though it is one of the six analyzed rows.
    EXPECT_EQ(titles(rows.stale), (std::vector<std::string>{"Episode old", "Episode empty", "Episode none"}));
    EXPECT_EQ(titles(rows.waiting), (std::vector<std::string>{"Episode failed-analysis", "Episode waiting"}));
    EXPECT_EQ(rows.analyzed.size(), 6U);
}

TEST(AnalyzerTabRulesTest, TheStatusLineAndButtonsNameTheCounts) {
    using Parts = std::vector<rules::StatusPart>;
    // Analyzed and waiting are shown even at zero, whereas the other counts vanish together with
    // their separator. The second text of a part is its colour, empty for the default.
    EXPECT_EQ(rules::statusLine({.analyzed = 5}), (Parts{{"5 analyzed", ""}, {"·", ""}, {"0 waiting", ""}}));
    EXPECT_EQ(rules::statusLine({.analyzed = 4, .stale = 2, .otherModel = 1, .needing = 3, .untranscribed = 7}),
              (Parts{{"4 analyzed", ""},
                     {"·", ""},
                     {"1 by another model", "blue"},
                     {"·", ""},
                     {"2 stale", "orange"},
                     {"·", ""},
                     {"3 waiting", ""},
                     {"·", ""},
                     {"7 not transcribed yet", "secondary"}}));

    EXPECT_EQ(rules::analyzeButton(1), "Analyze 1 Episode");
    // Zero takes the plural here too, so just the count of 1 drops the s.
    EXPECT_EQ(rules::analyzeButton(0), "Analyze 0 Episodes");
    EXPECT_EQ(rules::reanalyzeButton(1), "Re-analyze 1 Stale Episode…");
    EXPECT_EQ(rules::reanalyzeButton(3), "Re-analyze 3 Stale Episodes…");
    EXPECT_EQ(rules::staleDialogTitle(0), "Re-analyze 0 episodes?");
    EXPECT_EQ(rules::staleConfirmButton(3), "Re-analyze 3 Episodes");

    AnalyzerConfig local;
    local.provider = LLMProviderKind::ollama;
    local.model = "llama3";
    AnalysisEstimate estimate;
    estimate.chars = 2000;
    estimate.inputTokens = 500;
    estimate.cost = 0;
    // The expected text takes its middle from estimate.line itself, so this pins the sentence
    // around it and the use of the configuration's own model and provider, not the wording of the
    // estimate.
    EXPECT_EQ(rules::staleMessage(estimate, local),
              "They were analyzed with an older prompt, provider, or model. Sending them again is " +
                  estimate.line("llama3", LLMProviderKind::ollama) + ".");
}

}  // namespace
}  // namespace velmarin::app
