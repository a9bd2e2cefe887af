/*
 * Checks how edited alias rules turn back into saved ones: adding and removing aliases, the hint
 * shown on a rename, and the final conversion. Drafts made from stored rules remember the name
 * they were loaded with, which is what the rename checks rely on. Names are compared without
 * regard to case, accents or outer spaces when adding, but by exact text when removing.
 */
#include "rules/AliasesSheetRules.h"

#include <gtest/gtest.h>

#include "support/Text.h"

#include <string>
#include <vector>

namespace velmarin::app {
namespace {
namespace aliasesSheetRulesTest {

using namespace AliasesSheetRules;

// Goes through drafts() rather than filling in a Draft by hand, so that the draft knows its old
// name.
Draft loaded(std::string canonical, std::vector<std::string> aliases = {}) {
    return drafts({AliasRule{std::move(canonical), std::move(aliases)}}).front();
}

TEST(AliasesSheetRules, AnAliasIsAddedOnceAndNeverAsTheRulesOwnName) {
    Draft draft = loaded("Robert", {"Rob"});
    const struct {
        const char* name;
        std::string typed;
        std::vector<std::string> aliases;
        std::string fieldAfter;
    } steps[] = {
        {"trimmed and added", "  Bob  ", {"Rob", "Bob"}, ""},
        {"same name in lower case", "bob", {"Rob", "Bob"}, ""},
        {"same name with an accent",
         "B\xC3\x93"
         "B",
         {"Rob", "Bob"},
         ""},
        {"same name with a trailing space", "Bob ", {"Rob", "Bob"}, ""},
        {"the rule's own name", "  ROBERT", {"Rob", "Bob"}, ""},
        {"spaces only stay in the field", "   ", {"Rob", "Bob"}, "   "},
        {"a new name", "Bobby", {"Rob", "Bob", "Bobby"}, ""},
    };
    // The steps share one draft, so their order matters: "bob" is a duplicate because "Bob" was
    // added before it. A duplicate still counts as addable and empties the field, while blank
    // input is left in place.
    for (const auto& step : steps) {
        draft.newAlias = step.typed;
        EXPECT_EQ(canAdd(draft), step.typed != "   ") << step.name;
        addAlias(draft);
        EXPECT_EQ(draft.aliases, step.aliases) << step.name;
        EXPECT_EQ(draft.newAlias, step.fieldAfter) << step.name;
    }
    draft.aliases = {"Bob", "bob", "Bob"};
    // Removal takes out both exact matches and leaves "bob".
    removeAlias(draft, "Bob");
    EXPECT_EQ(draft.aliases, std::vector<std::string>{"bob"});
}

TEST(AliasesSheetRules, ARenamedRuleKeepsItsOldNameAsAnAlias) {
    const struct {
        const char* name;
        std::string canonical;
        std::optional<std::string> hint;
        std::vector<std::string> aliases;
    } cases[] = {
        {"new name", "John", "\u201CJon\u201D will become an alias of the new name.", {"Jonny", "Jon"}},
        {"case only", "jon", std::nullopt, {"Jonny"}},
        {"case and spacing only", " JON ", std::nullopt, {"Jonny"}},
        {"blank name", " \t", std::nullopt, {}},
    };
    for (const auto& test : cases) {
        Draft draft = loaded("Jon", {"Jonny"});
        draft.canonical = test.canonical;
        EXPECT_EQ(renameHint(draft), test.hint) << test.name;
        const auto built = rules({draft});
        // An empty alias list in the table stands for a rule that is dropped altogether, because
        // its name is blank.
        if (test.aliases.empty()) {
            EXPECT_TRUE(built.empty()) << test.name;
        } else {
            ASSERT_EQ(built.size(), 1U) << test.name;
            EXPECT_EQ(built[0].canonical, text::trimmed(test.canonical)) << test.name;
            EXPECT_EQ(built[0].aliases, test.aliases) << test.name;
        }
    }
    // A rule added in the sheet has no old name.
    Draft added;
    added.canonical = "Ann";
    EXPECT_EQ(renameHint(added), std::nullopt);
}

TEST(AliasesSheetRules, SavingCountsTheTypedAliasAndKeepsTheDraftsOrder) {
    Draft first = loaded("Ann", {"Anne"});
    first.newAlias = "  Annie ";
    Draft nameless;
    nameless.aliases = {"x"};
    Draft second;
    second.canonical = " Bob\n";
    second.aliases = {"Anne"};
    // "Annie" was typed but not yet added and is still saved, trimmed. The nameless draft
    // disappears together with its alias, and "Anne" may stand under two rules.
    EXPECT_EQ(rules({first, nameless, second}),
              (std::vector<AliasRule>{{"Ann", {"Anne", "Annie"}}, {"Bob", {"Anne"}}}));
}

}  // namespace aliasesSheetRulesTest
}  // namespace
}  // namespace velmarin::app
