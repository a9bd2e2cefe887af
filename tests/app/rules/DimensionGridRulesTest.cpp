/*
 * Checks how the grid of a dimension's values is filtered, sorted, captioned and renamed. The
 * value lists carry episode counts and are handed over in the order the grid should fall back on.
 * Filtering comes before sorting, so the visible values decide whether names compare as numbers or
 * as text. The rename tests follow one action through its steps: a proposed name, the check on the
 * typed one, the name that is committed, and the selection afterwards.
 */
#include "rules/DimensionGridRules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmarin::app {
namespace {
namespace dimensionGridRulesTest {

using namespace DimensionGridRules;
using Selection = AnalysisCatalog::Selection;

// Keeps the entries in the order given and doesn't sort them, so each case has to list its values
// in count order itself. The binding is a non-const reference so that the strings can be moved
// out.
ValueCounts counts(std::vector<std::pair<std::string, std::int64_t>> entries) {
    ValueCounts result;
    for (auto& [value, count] : entries) result.push_back({std::move(value), count});
    return result;
}

// Leaves the counts out, so a comparison looks at which values are shown and in what order.
std::vector<std::string> texts(const ValueCounts& values) {
    std::vector<std::string> result;
    for (const auto& each : values) result.push_back(each.value);
    return result;
}

// Query and values are both folded, so "é" becomes "e" and finds "Tea" as well. By name, the
// values sort as numbers only if each one shown is a number: " 7" comes before "1e3" because 7 is
// less than 1000. With "x2" visible, "100" sorts before "20" as text; the query "0" hides "x2" and
// the order turns to 20, 100.
TEST(DimensionGridRules, TheFilterIgnoresCaseAndAccentsAndTheOrderByNameFollowsIt) {
    const auto values = counts({{"Café", 3}, {"CAFÉ", 2}, {"e", 2}, {"Tea", 1}});
    const struct {
        const char* name;
        ValueCounts values;
        std::string query;
        // False keeps the incoming order. Even when true, that order still settles names that fold
        // to the same text.
        bool byName;
        std::vector<std::string> expected;
    } cases[] = {
        {"spaces and tabs only show everything", values, " \t ", false, {"Café", "CAFÉ", "e", "Tea"}},
        {"folded match", values, "cafe", false, {"Café", "CAFÉ"}},
        {"an accented query finds the plain letter", values, "é", false, {"Café", "CAFÉ", "e", "Tea"}},
        {"query trimmed of spaces", values, "  tea\t", false, {"Tea"}},
        {"nothing matches", values, "coffee", false, {}},
        {"numbers by value", counts({{"10", 5}, {"9", 4}, {"100", 3}}), "", true, {"9", "10", "100"}},
        {"one text makes all texts", counts({{"10", 5}, {"9", 4}, {"x", 3}}), "", true, {"10", "9", "x"}},
        {"blank-led and exponent numbers", counts({{"1e3", 5}, {" 7", 4}}), "", true, {" 7", "1e3"}},
        {"inf reads as text", counts({{"inf", 5}, {"2", 4}, {"10", 3}}), "", true, {"10", "2", "inf"}},
        {"equal names keep the count order", counts({{"apple", 5}, {"Apple", 4}}), "", true, {"apple", "Apple"}},
        {"texts while a text shows", counts({{"x2", 9}, {"100", 5}, {"20", 4}}), "", true, {"100", "20", "x2"}},
        {"numbers once the filter leaves only numbers",
         counts({{"x2", 9}, {"100", 5}, {"20", 4}}),
         "0",
         true,
         {"20", "100"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(texts(shownValues(test.values, test.query, test.byName)), test.expected) << test.name;
    }
}

// Only the names passed in compete, so "Boston" with 12 episodes is never proposed here. "New
// York" and "new york city" tie at 9, and the one listed earlier in the counts wins.
TEST(DimensionGridRules, ARenameProposesTheValueWithTheMostEpisodes) {
    const auto values = counts({{"New York", 9}, {"new york city", 9}, {"NYC", 5}, {"Boston", 12}});
    EXPECT_EQ(suggestedName(values, {"NYC", "New York", "new york city"}), "New York");
    EXPECT_EQ(suggestedName(values, {"NYC", "new york city"}), "new york city");
    EXPECT_EQ(suggestedName(values, {"NYC"}), "NYC");
    // Gone from the dimension: the first in code-point order.
    EXPECT_EQ(suggestedName(values, {"zeta", "Alpha", "beta"}), "Alpha");
    EXPECT_EQ(suggestedName(values, {}), "");
}

// The second member of a selection says whether an episode must have all selected values. The old
// names are taken out and the new one put in, even if none of the old was selected. The flag
// survives only while more than one value remains: {Ann, Bob} merged leaves one, so it goes off.
TEST(DimensionGridRules, TheSelectionTakesTheNewNameInPlaceOfTheOld) {
    const struct {
        const char* name;
        Selection before;
        std::set<std::string> from;
        Selection expected;
    } cases[] = {
        {"merge of the selected values", {{"Ann", "Bob"}, true}, {"Ann", "Bob"}, {{"Ann Berg"}, false}},
        {"only selected value under All", {{"Ann"}, true}, {"Ann"}, {{"Ann Berg"}, false}},
        {"unselected value joins the others", {{"Cy", "Di"}, true}, {"Ann"}, {{"Cy", "Di", "Ann Berg"}, true}},
        {"nothing selected", {{}, false}, {"Ann"}, {{"Ann Berg"}, false}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(renamed(test.before, test.from, "Ann Berg"), test.expected) << test.name;
    }
}

// Any and all mean the same for a single value, so the wording ignores requireAll until two are
// selected. Episode and value counts use the singular only for 1; zero takes the plural.
TEST(DimensionGridRules, TheCaptionAndButtonsCountTheSelectedValues) {
    const struct {
        std::int64_t episodes;
        std::size_t selected;
        bool requireAll;
        std::string expected;
    } captions[] = {
        {42, 0, false, "42 episodes"},
        {1, 0, true, "1 episode"},
        {1, 2, true, "1 episode with all of 2 selected values"},
        {7, 1, false, "7 episodes with the selected value"},
        {7, 1, true, "7 episodes with the selected value"},
        {5, 2, false, "5 episodes with any of 2 selected values"},
        {3, 2, true, "3 episodes with all of 2 selected values"},
    };
    for (const auto& test : captions) {
        EXPECT_EQ(episodesCaption(test.episodes, test.selected, test.requireAll), test.expected);
    }
    // The button shows a number only from two values on, as fewer give nothing to merge.
    EXPECT_EQ(mergeTitle(0), "Merge…");
    EXPECT_EQ(mergeTitle(1), "Merge…");
    EXPECT_EQ(mergeTitle(3), "Merge 3…");
    EXPECT_EQ(valueCountText(30), "30 values");
    EXPECT_EQ(valueCountText(1), "1 value");
    EXPECT_EQ(valueCountText(0), "0 values");
}

TEST(DimensionGridRules, TheRenameSheetTakesANameThatIsNotBlank) {
    EXPECT_EQ(renameTitle(1), "Rename value");
    EXPECT_EQ(renameButton(1), "Rename");
    EXPECT_EQ(renameTitle(3), "Merge 3 values");
    EXPECT_EQ(renameButton(3), "Merge");
    // Plain code-point order, unlike the folded order of the grid: capitals come before small
    // letters, and "Ä" follows "b".
    EXPECT_EQ(listedValues({"b", "a", "B", "Ä"}), (std::vector<std::string>{"B", "a", "b", "Ä"}));

    // The two functions treat line breaks differently: "\n\n" enables the button, yet the
    // committed name is empty. A caller therefore can't take an enabled button as proof of a name
    // and has to handle an empty one.
    const struct {
        const char* name;
        std::string typed;
        bool enabled;
        std::string committed;
    } names[] = {
        {"spaces only", "   ", false, ""},
        {"line breaks only enable but commit nothing", "\n\n", true, ""},
        {"surrounding spaces dropped", "  Ann Berg \t", true, "Ann Berg"},
    };
    for (const auto& test : names) {
        EXPECT_EQ(canConfirmName(test.typed), test.enabled) << test.name;
        EXPECT_EQ(committedName(test.typed), test.committed) << test.name;
    }
}

}  // namespace dimensionGridRulesTest
}  // namespace
}  // namespace velmarin::app
