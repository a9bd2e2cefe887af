/*
 * Builds catalogs from small in-memory analyses and checks how they count, order, present and
 * filter values. Two helpers make the input: one fills an analysis with an episode key and its
 * values, the other makes a dimension, which decides how stored strings become a column value. The
 * tests then follow those strings from counting, through sorting by count or by name, to column
 * values, display text and selections. No state is shared between tests, and no file is read.
 */
#include "analysis/AnalysisCatalog.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

using Values = std::vector<std::string>;
using Counts = std::vector<AnalysisCatalog::ValueCount>;

Analysis analysis(std::string key, DimensionValueMap values) {
    Analysis result;
    result.episodeKey = std::move(key);
    result.values = std::move(values);
    return result;
}

// The marks differ from the stored strings "Yes" and "no", so a text of "yes!" can only have come
// from the dimension and not from the analysis.
AnalyzerDimension dimension(std::string key, AnalyzerDimension::Kind kind) {
    AnalyzerDimension::Fields fields;
    fields.key = std::move(key);
    fields.label = "Label";
    fields.kind = kind;
    fields.trueMark = "yes!";
    fields.falseMark = "no!";
    return AnalyzerDimension(fields);
}

// Drops the counts, so that a comparison checks order alone.
Values names(const Counts& counts) {
    Values result;
    for (const auto& entry : counts) result.push_back(entry.value);
    return result;
}

TEST(AnalysisCatalogTest, CountsEachValueOncePerAnalysisAndKeepsTheLaterEpisode) {
    const AnalysisCatalog catalog({
        analysis("a", {{"topics", {"AI", "AI", "ai"}}, {"hosts", {}}}),
        analysis("b", {{"topics", {"AI"}}, {"hidden_key", {"x"}}}),
        analysis("a", {{"topics", {"Music"}}}),
    });
    // Three analyses went in, but "a" occurs twice, so two distinct episodes remain.
    EXPECT_EQ(catalog.analyzedCount(), 2u);
    // The later analysis of "a" replaces the earlier one for lookups by episode, although both
    // still add to the counts below.
    EXPECT_EQ(catalog.values("topics", "a"), Values{"Music"});
    EXPECT_EQ(catalog.values("topics", "b"), Values{"AI"});
    // Both analyses of "a" counted; "AI" twice in one list counts once; case is not folded.
    EXPECT_EQ(catalog.counts().at("topics"), (std::map<std::string, std::int64_t>{{"AI", 2}, {"ai", 1}, {"Music", 1}}));
    // A key is counted because an analysis holds it; the catalog was given no list of dimensions.
    EXPECT_EQ(catalog.values("hidden_key"), (Counts{{"x", 1}}));
    // Unknown keys and episodes give an empty list and do not throw.
    EXPECT_TRUE(catalog.values("absent").empty());
    EXPECT_TRUE(catalog.values("topics", "nobody").empty());
    EXPECT_TRUE(catalog.values("absent", "a").empty());
    EXPECT_EQ(AnalysisCatalog::empty().analyzedCount(), 0u);

    // Repeats collapse in the counts only; the list of a single episode comes back as it was
    // stored.
    const AnalysisCatalog repeated({analysis("c", {{"topics", {"AI", "AI"}}})});
    EXPECT_EQ(repeated.values("topics", "c"), (Values{"AI", "AI"}));
}

TEST(AnalysisCatalogTest, CountOrderThenNameWithoutRegardToCase) {
    std::vector<Analysis> analyses;
    for (int i = 0; i < 5; ++i) {
        Values fruit{"cherry"};
        // i = 0, 1, 2 get apple and i = 2, 3, 4 get Banana, so both reach 3 and the name has to
        // break the tie.
        if (i < 3) fruit.push_back("apple");
        if (i >= 2) fruit.push_back("Banana");
        analyses.push_back(analysis("e" + std::to_string(i), {{"fruit", fruit}}));
    }
    const AnalysisCatalog catalog(analyses);
    // In byte order "Banana" would come before "apple", since capitals sort first. The tie is
    // broken without regard to case, which puts apple ahead.
    EXPECT_EQ(catalog.values("fruit"), (Counts{{"cherry", 5}, {"apple", 3}, {"Banana", 3}}));
}

TEST(AnalysisCatalogTest, ByNameIsNumericOnlyWhenEveryValueIsANumber) {
    struct Case {
        const char* name;
        Counts given;
        Values expected;
    };
    // As text "10" sorts before "9", so the first two rows show which comparison was chosen: one
    // "x" among the values switches the whole list to text. The last two rows need a stable sort:
    // "A" and "a", or "2.0" and "2", compare equal and stay in the order given.
    const std::vector<Case> cases = {
        {"numbers", {{"10", 1}, {"9", 5}, {"9.5", 2}}, {"9", "9.5", "10"}},
        {"one word makes it text", {{"10", 1}, {"9", 5}, {"x", 2}}, {"10", "9", "x"}},
        {"case ignored", {{"banana", 1}, {"Apple", 1}, {"cherry", 1}}, {"Apple", "banana", "cherry"}},
        {"equal names keep count order", {{"b", 3}, {"A", 2}, {"a", 1}}, {"A", "a", "b"}},
        {"equal numbers keep given order", {{"2.0", 3}, {"2", 1}, {"1", 1}}, {"1", "2.0", "2"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(names(AnalysisCatalog::byName(row.given)), row.expected);
    }
}

// One analysis feeds all the checks, with a key for each way a stored list can turn into a column
// value or fail to.
TEST(AnalysisCatalogTest, ColumnValuesAndTexts) {
    const AnalysisCatalog catalog({
        analysis("e", {{"hosts", {"Ann", "Bob"}},
                       {"rating", {"no number", "4"}},
                       {"score", {"2.5", "x"}},
                       {"live", {"Yes"}},
                       {"paid", {"no"}},
                       {"odd", {"maybe"}}}),
    });
    using Kind = AnalyzerDimension::Kind;
    const auto hosts = dimension("hosts", Kind::people);
    const auto rating = dimension("rating", Kind::number);
    const auto score = dimension("score", Kind::number);
    const auto live = dimension("live", Kind::boolean);
    const auto paid = dimension("paid", Kind::boolean);
    const auto odd = dimension("odd", Kind::boolean);

    // A people dimension joins its whole list with a comma and a blank, unlike a number, which
    // takes the first value.
    EXPECT_EQ(catalog.columnValue(hosts, "e"), AnalysisCatalog::ColumnValue::text("Ann, Bob"));
    EXPECT_EQ(catalog.columnValue(rating, "e"), std::nullopt);  // only the first value counts
    // The "x" after "2.5" does no harm, because the second value is not looked at.
    EXPECT_EQ(catalog.columnValue(score, "e"), AnalysisCatalog::ColumnValue::number(2.5));
    // Booleans become 1 or 0 and so sort as numbers. "Yes" is accepted despite its capital.
    EXPECT_EQ(catalog.columnValue(live, "e"), AnalysisCatalog::ColumnValue::number(1));
    EXPECT_EQ(catalog.columnValue(paid, "e"), AnalysisCatalog::ColumnValue::number(0));
    // A word that is neither yes nor no gives no value, which keeps it apart from a plain no,
    // stored as 0.
    EXPECT_EQ(catalog.columnValue(odd, "e"), std::nullopt);
    // An episode without an analysis and a key missing from the analysis both give no value.
    EXPECT_EQ(catalog.columnValue(hosts, "other"), std::nullopt);
    EXPECT_EQ(catalog.columnValue(dimension("topics", Kind::term), "e"), std::nullopt);

    // The column value holds just 1 or 0, so the dimension has to be passed along to turn it back
    // into a mark.
    EXPECT_EQ(AnalysisCatalog::columnText(catalog.columnValue(live, "e"), live), "yes!");
    EXPECT_EQ(AnalysisCatalog::columnText(catalog.columnValue(paid, "e"), paid), "no!");
    // A missing value shows as empty text, not as the false mark.
    EXPECT_EQ(AnalysisCatalog::columnText(std::nullopt, live), "");
    EXPECT_EQ(AnalysisCatalog::columnText(catalog.columnValue(score, "e"), score), "2.5");
    EXPECT_EQ(AnalysisCatalog::columnText(catalog.columnValue(hosts, "e"), hosts), "Ann, Bob");
}

TEST(AnalysisCatalogTest, ColumnValueOrder) {
    using Column = AnalysisCatalog::ColumnValue;
    // Numbers sort before text whatever their contents: even a billion comes before the empty
    // string.
    EXPECT_LT(Column::number(1e9), Column::text(""));
    EXPECT_FALSE(Column::text("a") < Column::number(-1));
    EXPECT_LT(Column::number(-2), Column::number(1));
    // Digit runs compare as numbers; character by character, "Item 10" would come first.
    EXPECT_LT(Column::text("Item 2"), Column::text("Item 10"));
    EXPECT_LT(Column::text("apple"), Column::text("Banana"));
    // The kind is part of equality, so the number 1 and the text "1" stay distinct.
    EXPECT_NE(Column::number(1), Column::text("1"));
}

TEST(AnalysisCatalogTest, MatchesUnderAnyAndAll) {
    const AnalysisCatalog catalog({analysis("e", {{"hosts", {"Ann", "Bob"}}, {"topics", {"AI"}}})});
    using Selection = AnalysisCatalog::Selection;
    struct Case {
        const char* name;
        std::string episode;
        // Keyed by dimension. The flag in a selection is false when one held value is enough and
        // true when all its values must be held.
        std::map<std::string, Selection> selections;
        bool expected;
    };
    // Episode "e" holds Ann and Bob but not Cy. Asking for Ann and Cy therefore passes with the
    // flag false and fails with it true. An empty selection sets no condition, so even an episode
    // without an analysis passes it.
    const std::vector<Case> cases = {
        {"no selections", "e", {}, true},
        {"empty selections are ignored, also for an unanalysed episode", "none", {{"hosts", {}}}, true},
        {"unanalysed episode fails an active selection", "none", {{"hosts", {{"Ann"}, false}}}, false},
        {"any: one of two held", "e", {{"hosts", {{"Ann", "Cy"}, false}}}, true},
        {"all: one of two held", "e", {{"hosts", {{"Ann", "Cy"}, true}}}, false},
        {"all: both held", "e", {{"hosts", {{"Ann", "Bob"}, true}}}, true},
        {"compared exactly", "e", {{"hosts", {{"ann"}, false}}}, false},
        {"absent key", "e", {{"guests", {{"Ann"}, false}}}, false},
        {"every selection must hold", "e", {{"hosts", {{"Ann"}, false}}, {"topics", {{"Music"}, false}}}, false},
        {"an empty one beside an active one", "e", {{"hosts", {{"Bob"}, true}}, {"topics", {}}}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(catalog.matches(row.episode, row.selections), row.expected);
    }
}

}  // namespace
}  // namespace velmarin
