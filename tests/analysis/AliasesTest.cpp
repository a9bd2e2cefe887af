#include "analysis/AliasKey.h"
#include "analysis/AnalyzerConfig.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

using Kind = AnalyzerDimension::Kind;
using Values = std::vector<std::string>;

AnalyzerDimension people(std::string key, bool suggestsSpeakers, bool dropsParticipants = false) {
    return AnalyzerDimension({.key = std::move(key),
                              .label = "People",
                              .kind = Kind::people,
                              .instruction = "who",
                              .suggestsSpeakers = suggestsSpeakers,
                              .dropsParticipants = dropsParticipants});
}

TEST(AliasKeyTest, FoldsCaseDiacriticsAndWhiteSpace) {
    EXPECT_EQ(AliasKey::normalize("Jos\u00e9  Garc\u00eda"), AliasKey::normalize("jose garcia"));
    EXPECT_EQ(AliasKey::normalize(" \u00c9mile\n\tZola\u00a0"), "emile zola");
    EXPECT_NE(AliasKey::normalize("Ann"), AliasKey::normalize("Anne"));
}

TEST(AliasesTest, ApplyAliases) {
    AnalyzerConfig config;
    config.aliases["hosts"] = {{"Bob", "Robert"}};
    struct Case {
        const char* name;
        DimensionValueMap values;
        DimensionValueMap expected;
    };
    const Case cases[] = {
        {"aliases and spellings of the canonical collapse into it",
         {{"hosts", {"bob", "Robert", "ROBERT "}}},
         {{"hosts", {"Robert"}}}},
        {"a canonical text maps its own key", {{"hosts", {"robert"}}}, {{"hosts", {"Robert"}}}},
        {"unknown values keep their exact spelling", {{"hosts", {" Ann ", "Carl"}}}, {{"hosts", {" Ann ", "Carl"}}}},
        {"duplicates of unknown values go in an aliased dimension", {{"hosts", {"Ann", "ann"}}}, {{"hosts", {"Ann"}}}},
        {"a dimension without a table keeps duplicates",
         {{"guests", {"Ann", "ann", "bob"}}},
         {{"guests", {"Ann", "ann", "bob"}}}},
        {"empty values stay empty", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(config.applyAliases(c.values), c.expected) << c.name;
}

TEST(AliasesTest, DroppingParticipants) {
    AnalyzerConfig config;
    config.dimensions = {people("hosts", true), people("guests", true), people("mentioned", false, true),
                         people("cited", true, true)};
    struct Case {
        const char* name;
        DimensionValueMap values;
        DimensionValueMap expected;
    };
    const Case cases[] = {
        {"names of participants leave the dropping dimension",
         {{"hosts", {"Jane Doe"}}, {"guests", {"J\u00f3n Smith"}}, {"mentioned", {"jane   doe", "Jon Smith", "Jane"}}},
         {{"hosts", {"Jane Doe"}}, {"guests", {"J\u00f3n Smith"}}, {"mentioned", {"Jane"}}}},
        {"no participant values: untouched",
         {{"hosts", {}}, {"mentioned", {"Jane Doe"}}},
         {{"hosts", {}}, {"mentioned", {"Jane Doe"}}}},
        {"a participant dimension never loses values, even one marked for dropping",
         {{"hosts", {"Ann"}}, {"cited", {"Ann"}}},
         {{"hosts", {"Ann"}}, {"cited", {"Ann"}}}},
        {"an absent dropping dimension stays absent", {{"hosts", {"Ann"}}}, {{"hosts", {"Ann"}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(config.droppingParticipants(c.values), c.expected) << c.name;

    // Aliases first, then dropping: an alias of a host is dropped too.
    config.aliases["mentioned"] = {{"Janie", "Jane Doe"}};
    EXPECT_EQ(config.finished({{"hosts", {"Jane Doe"}}, {"mentioned", {"Janie", "Max"}}}),
              (DimensionValueMap{{"hosts", {"Jane Doe"}}, {"mentioned", {"Max"}}}));
}

TEST(AliasesTest, AddAlias) {
    AnalyzerConfig config;
    config.aliases["hosts"] = {{"Rob", "Bob"}};
    config.addAlias("hosts", {"Bob", "Bobby"}, " Robert ");
    EXPECT_EQ(config.aliases["hosts"], (AliasTable{{"Bob", "Robert"}, {"Bobby", "Robert"}, {"Rob", "Robert"}}));

    config.aliases["hosts"] = {{"Bob", "Robert"}};
    config.addAlias("hosts", {"Robert"}, "Bob");
    EXPECT_EQ(config.aliases["hosts"], (AliasTable{{"Robert", "Bob"}}));

    config.addAlias("hosts", {"Robert"}, " \n");
    EXPECT_EQ(config.aliases["hosts"], (AliasTable{{"Robert", "Bob"}}));

    // A rename onto itself leaves nothing and the table goes.
    config.aliases.clear();
    config.addAlias("guests", {"Ann"}, "Ann");
    EXPECT_FALSE(config.aliases.contains("guests"));
}

TEST(AliasesTest, SetAliasRules) {
    struct Case {
        const char* name;
        std::vector<AliasRule> rules;
        std::optional<AliasTable> expected;
    };
    const Case cases[] = {
        {"the key of a canonical text is never an alias",
         {{"Robert", {"Bob", "bob"}}, {"Bob", {"Bobby"}}},
         AliasTable{{"Bobby", "Bob"}}},
        {"the first rule claims a spelling",
         {{"Robert", {"Rob"}}, {"Roberta", {"rob"}}},
         AliasTable{{"Rob", "Robert"}}},
        {"texts are trimmed, blank ones skipped",
         {{" Robert ", {" Rob ", " ", "ROBERT"}}, {"  ", {"Ghost"}}},
         AliasTable{{"Rob", "Robert"}}},
        {"no rules remove the table", {}, std::nullopt},
        {"only blank rules remove the table", {{" ", {"x"}}, {"Ann", {}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        AnalyzerConfig config;
        config.aliases["hosts"] = {{"Old", "Table"}};
        config.aliases["guests"] = {{"Keep", "Me"}};
        config.setAliasRules(c.rules, "hosts");
        if (c.expected) {
            EXPECT_EQ(config.aliases["hosts"], *c.expected) << c.name;
        } else {
            EXPECT_FALSE(config.aliases.contains("hosts")) << c.name;
        }
        EXPECT_EQ(config.aliases["guests"], (AliasTable{{"Keep", "Me"}})) << c.name;
    }
}

TEST(AliasesTest, AliasRulesAreSortedCaseInsensitively) {
    AnalyzerConfig config;
    config.aliases["hosts"] = {{"zed", "carl"}, {"Anne", "Anna"}, {"bobby", "bob"}, {"Carlo", "carl"}, {"alf", "carl"}};
    const auto rules = config.aliasRules("hosts");
    EXPECT_EQ(rules,
              (std::vector<AliasRule>{{"Anna", {"Anne"}}, {"bob", {"bobby"}}, {"carl", {"alf", "Carlo", "zed"}}}));
    EXPECT_TRUE(config.aliasRules("guests").empty());

    // Rules read back through setAliasRules give the same table.
    AnalyzerConfig copy;
    copy.setAliasRules(rules, "hosts");
    EXPECT_EQ(copy.aliases, config.aliases);
}

TEST(AliasesTest, CanonicalLookupPrefersCanonicalTexts) {
    // "bob" is an alias of Robert, but also a canonical text of its own.
    const auto lookup = AnalyzerConfig::canonicalLookup({{"bob", "Robert"}, {"Bobby", "Bob"}});
    EXPECT_EQ(lookup.at("bob"), "Bob");
    EXPECT_EQ(lookup.at("robert"), "Robert");
    EXPECT_EQ(lookup.at("bobby"), "Bob");
}

}  // namespace
}  // namespace velmarin
