#include "analysis/EpisodeTypeClassifier.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

namespace Types = EpisodeTypeClassifier;

EpisodeTypeRule rule(std::string label, std::string contains) {
    EpisodeTypeRule result;
    result.label = std::move(label);
    result.contains = std::move(contains);
    return result;
}

TEST(EpisodeTypeClassifierTest, ClassifyFromRulesAndDeclaredType) {
    struct Case {
        const char* name;
        std::string title;
        std::optional<std::string> declared;
        std::vector<EpisodeTypeRule> rules;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing", "Ep 1", std::nullopt, {}, "Episode"},
        {"declared bonus in capitals", "Ep 1", "BONUS", {}, "Bonus"},
        {"declared trailer", "Ep 1", "trailer", {}, "Trailer"},
        {"declared full", "Ep 1", "full", {}, "Episode"},
        {"case-insensitive rule", "Weekly q&a #12", std::nullopt, {rule("Q&A", "Q&A")}, "Q&A"},
        {"diacritic-insensitive rule", "Live at the Café", std::nullopt, {rule("Live", "Cafe")}, "Live"},
        {"rule text trimmed", "A bonus round", "trailer", {rule("Extra", "  bonus\t")}, "Extra"},
        {"blank rule text never matches", "Ep 1", std::nullopt, {rule("Blank", "  ")}, "Episode"},
        {"empty label never matches", "Ep 1", "bonus", {rule("", "Ep")}, "Bonus"},
        {"first rule wins", "Bonus Q&A", std::nullopt, {rule("One", "q&a"), rule("Two", "bonus")}, "One"},
        {"label returned as stored", "x", std::nullopt, {rule(" Mixed Case ", "x")}, " Mixed Case "},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Types::classify(row.title, row.declared, row.rules), row.expected);
    }
}

TEST(EpisodeTypeClassifierTest, TypePrecedenceAndAliases) {
    auto config = AnalyzerConfig::standard("Show");
    config.episodeTypeRules = {rule("Special", "special")};
    EXPECT_EQ(Types::type("A special", "bonus", {"interview"}, config), "Special");
    EXPECT_EQ(Types::type("Ep 1", "bonus", {"", "interview"}, config), "interview");
    EXPECT_EQ(Types::type("Ep 1", "bonus", {""}, config), "Bonus");
    EXPECT_EQ(Types::type("Ep 1", std::nullopt, {}, config), "Episode");
    EXPECT_EQ(Types::type("Ep 1", std::nullopt, {"Bonus episode"}, config), "Bonus episode");

    config.aliases["episode_type"] = {{"Bonus episode", "Bonus"}};
    EXPECT_EQ(Types::type("Ep 1", std::nullopt, {"bonus  EPISODE"}, config), "Bonus");
    // Aliases apply to whichever source won.
    config.aliases["episode_type"] = {{"Special", "Extra"}};
    EXPECT_EQ(Types::type("A special", std::nullopt, {}, config), "Extra");
}

TEST(EpisodeTypeClassifierTest, RuleUseCountsFirstMatchAndAllMatches) {
    const std::vector<EpisodeTypeRule> rules = {rule("Bonus", "bonus"), rule("Extra", "extra"), rule("Blank", " "),
                                                rule("", "bonus")};
    const auto uses = Types::use(rules, {"Bonus extra", "An EXTRA", "Plain", "bónus"});
    ASSERT_EQ(uses.size(), 4u);
    EXPECT_EQ(uses[0], (Types::RuleUse{2, 2}));
    EXPECT_EQ(uses[1], (Types::RuleUse{1, 2}));
    EXPECT_EQ(uses[2], (Types::RuleUse{0, 0}));
    EXPECT_EQ(uses[3], (Types::RuleUse{0, 0}));
}

TEST(EpisodeTypeClassifierTest, ParseRules) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> expected;  // label, contains
    };
    const std::vector<Case> cases = {
        {"label and text", "Bonus: bonus episode", {{"Bonus", "bonus episode"}}},
        {"label alone", "Trailer", {{"Trailer", "Trailer"}}},
        {"empty text", "Bonus:", {{"Bonus", "Bonus"}}},
        {"empty label", ": Special", {{"Special", "Special"}}},
        {"lone colon and blanks", ":\n   \n\t", {}},
        {"first colon only", "A: x: y", {{"A", "x: y"}}},
        {"empty lines dropped", "A: x\n\n\nB", {{"A", "x"}, {"B", "B"}}},
        {"every line break",
         "A\r\nB\rC\vD\fE\u0085F\u2028G\u2029H",
         {{"A", "A"}, {"B", "B"}, {"C", "C"}, {"D", "D"}, {"E", "E"}, {"F", "F"}, {"G", "G"}, {"H", "H"}}},
        {"horizontal blanks trimmed", " \tLive\u00A0:  at home ", {{"Live", "at home"}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto rules = Types::parseRules(row.text);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& parsed : rules) got.emplace_back(parsed.label, parsed.contains);
        EXPECT_EQ(got, row.expected);
    }
    const auto twice = Types::parseRules("A\nA");
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_NE(twice[0].id, twice[1].id);
}

TEST(EpisodeTypeClassifierTest, FormatRulesAndBack) {
    EXPECT_EQ(Types::formatRules({rule("Bonus", "Bonus")}), "Bonus");
    EXPECT_EQ(Types::formatRules({rule("Bonus", "bonus")}), "Bonus: bonus");
    EXPECT_EQ(Types::formatRules({rule("A:B", "A:B"), rule("C", "C")}), "A:B: A:B\nC");
    EXPECT_EQ(Types::formatRules({}), "");

    const std::vector<EpisodeTypeRule> rules = {rule("Bonus", "bonus ep"), rule("Trailer", "Trailer")};
    const auto back = Types::parseRules(Types::formatRules(rules));
    ASSERT_EQ(back.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].label, rules[i].label);
        EXPECT_EQ(back[i].contains, rules[i].contains);
    }
}

}  // namespace
}  // namespace velmarin
