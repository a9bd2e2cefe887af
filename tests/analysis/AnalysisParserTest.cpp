/*
 * Checks how a model's free-form answer becomes a list of values for each dimension. parse cuts a
 * JSON object out of the answer, reads it against the configured dimensions and returns an entry
 * for each of them, empty when nothing usable was found. jsonObject, clean and mend are also
 * called on their own, for cutting out the object, tidying values and repairing damaged
 * characters. An answer without readable JSON fails with an AnalysisParseError that carries its
 * beginning, while a member of the wrong form merely yields no values.
 */
#include "analysis/AnalysisParser.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using Kind = AnalyzerDimension::Kind;
using Values = std::vector<std::string>;
using nlohmann::json;

AnalyzerDimension parserDimension(
    std::string key, Kind kind, std::optional<std::vector<AnalyzerDimension::AllowedValue>> allowlist = std::nullopt) {
    AnalyzerDimension::Fields fields;
    fields.key = std::move(key);
    // Copied from the field, not from the parameter, because key has already been moved from at
    // this point.
    fields.label = fields.key;
    fields.kind = kind;
    fields.instruction = "anything";
    fields.allowlist = std::move(allowlist);
    return AnalyzerDimension(std::move(fields));
}

// Covers the four kinds used here plus an allowlist. The expected maps in ReadsValuesOfEveryKind
// name all five keys, so a dimension added here needs an entry in every row there.
// episodeTypeInstruction is left at its default, which keeps episode_type out of the results until
// a test sets it.
AnalyzerConfig fixtureConfig() {
    AnalyzerConfig config;
    config.dimensions = {
        parserDimension("hosts", Kind::people),
        parserDimension("topics", Kind::term),
        parserDimension("format", Kind::term,
                        std::vector<AnalyzerDimension::AllowedValue>{{"Interview", "one guest"}, {"Panel", "several"}}),
        parserDimension("rating", Kind::number),
        parserDimension("explicit", Kind::boolean),
    };
    return config;
}

TEST(AnalysisParserTest, ReadsValuesOfEveryKind) {
    struct Case {
        const char* name;
        std::string answer;
        DimensionValueMap expected;
    };
    // Some rows hinge on small differences. "about 3,5 stars" gives "3.5", so a decimal comma is
    // read as a point. A bare 4 is accepted for the number dimension, but a bare 7 gives nothing
    // for a term. "Unknown." counts as a null word despite its period, while "Dr. Smith..." loses
    // only the periods at its end. A carriage return with its line feed does not split; each of
    // the two turns into a space, hence the two spaces in "Anna  Ben".
    const Case cases[] = {
        {"prose and a code fence around the object",
         "Here is the analysis:\n```json\n{\"hosts\": [\"Anna Berg\"], \"rating\": 4}\n```\nHope that helps.",
         {{"hosts", {"Anna Berg"}}, {"topics", {}}, {"format", {}}, {"rating", {"4"}}, {"explicit", {}}}},
        {"empty object gives an entry for every dimension",
         "{}",
         {{"hosts", {}}, {"topics", {}}, {"format", {}}, {"rating", {}}, {"explicit", {}}}},
        {"one string split at commas, semicolons and line feeds, each trimmed",
         R"({"hosts": "Anna, Ben; Carla\nDora"})",
         {{"hosts", {"Anna", "Ben", "Carla", "Dora"}},
          {"topics", {}},
          {"format", {}},
          {"rating", {}},
          {"explicit", {}}}},
        {"duplicates folded for case and diacritics, first spelling kept",
         R"({"hosts": ["Anna", "anna", "Änna", "Ben"]})",
         {{"hosts", {"Anna", "Ben"}}, {"topics", {}}, {"format", {}}, {"rating", {}}, {"explicit", {}}}},
        {"null words and trailing periods",
         R"({"hosts": ["N/A", "Unknown.", "-", "", "none", "Dr. Smith..."], "topics": ["NULL", "na"]})",
         {{"hosts", {"Dr. Smith"}}, {"topics", {}}, {"format", {}}, {"rating", {}}, {"explicit", {}}}},
        {"allowlist gives its own spelling and drops other values",
         R"({"format": ["interview", "Solo", "PANEL"]})",
         {{"hosts", {}}, {"topics", {}}, {"format", {"Interview", "Panel"}}, {"rating", {}}, {"explicit", {}}}},
        {"number and boolean from texts",
         R"({"rating": "about 3,5 stars", "explicit": "yes"})",
         {{"hosts", {}}, {"topics", {}}, {"format", {}}, {"rating", {"3.5"}}, {"explicit", {"true"}}}},
        {"number without digits and boolean of another word",
         R"({"rating": "great", "explicit": "maybe"})",
         {{"hosts", {}}, {"topics", {}}, {"format", {}}, {"rating", {}}, {"explicit", {}}}},
        {"array elements: strings, numbers, booleans, objects with name or value",
         R"({"topics": ["AI", 12, 2.5, true, {"name": "Chess"}, {"value": "Go"}, {"name": 3}, null, ["x"]]})",
         {{"hosts", {}},
          {"topics", {"AI", "12", "2.5", "1", "Chess", "Go"}},
          {"format", {}},
          {"rating", {}},
          {"explicit", {}}}},
        {"a member of the wrong form gives nothing",
         R"({"hosts": {"name": "Anna"}, "topics": 7, "explicit": null})",
         {{"hosts", {}}, {"topics", {}}, {"format", {}}, {"rating", {}}, {"explicit", {}}}},
        {"carriage return and line feed do not split a string",
         "{\"hosts\": \"Anna\\r\\nBen\"}",
         {{"hosts", {"Anna  Ben"}}, {"topics", {}}, {"format", {}}, {"rating", {}}, {"explicit", {}}}},
    };
    const auto config = fixtureConfig();
    for (const auto& c : cases) {
        EXPECT_EQ(AnalysisParser::parse(c.answer, config), c.expected) << c.name;
    }
}

TEST(AnalysisParserTest, FailsWithTheTrimmedAnswersExcerpt) {
    const std::string longProse(200, 'x');
    struct Case {
        const char* name;
        std::string answer;
        AnalysisParseError expected;
    };
    // The candidate text runs from the first opening brace to the last closing one. In "} oops {"
    // that range is empty, and in the remark row it stretches to the end of {names}, so it no
    // longer parses. The excerpt is taken from the whole trimmed answer, not from the cut-out
    // range, which is why the remark appears in full.
    const Case cases[] = {
        {"no brace at all", "  \nSorry, I can't help with that.\n",
         AnalysisParseError::notJSON("Sorry, I can't help with that.")},
        {"excerpt is 120 characters", longProse, AnalysisParseError::notJSON(std::string(120, 'x'))},
        {"closing brace before the opening one", "} oops {", AnalysisParseError::notJSON("} oops {")},
        {"brace in a closing remark", "{\"hosts\": []}\nNote: use {names}.",
         AnalysisParseError::notJSON("{\"hosts\": []}\nNote: use {names}.")},
        {"braced text that is not strict JSON", "{hosts: ['Anna'],}",
         AnalysisParseError::notJSON("{hosts: ['Anna'],}")},
    };
    const auto config = fixtureConfig();
    for (const auto& c : cases) {
        try {
            AnalysisParser::parse(c.answer, config);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << c.name << ": parsed";
        } catch (const AnalysisParseError& error) {
            EXPECT_EQ(error, c.expected) << c.name << ": " << error.what();
        }
    }
}

TEST(AnalysisParserTest, ExcerptCountsUserPerceivedCharacters) {
    std::string answer;
    for (int i = 0; i < 130; ++i) answer += "e\u0301";  // e + combining acute: one character, 3 bytes
    try {
        AnalysisParser::jsonObject(answer);
        FAIL() << "parsed";
    } catch (const AnalysisParseError& error) {
        // The answer holds 130 characters in 390 bytes. Cutting at 120 characters leaves 360
        // bytes; a limit counted in bytes would leave 120 and could split an accent from its
        // letter.
        EXPECT_EQ(error.excerpt().size(), 120u * 3);
        EXPECT_EQ(std::string(error.what()), "The model did not return JSON: " + error.excerpt());
    }
}

TEST(AnalysisParserTest, TwoObjectsAreNotOneAndAnArrayAroundAnObjectIsCut) {
    // The range covers both objects and the word between them, which is not valid JSON. The parser
    // fails here instead of choosing one of the two.
    EXPECT_THROW(AnalysisParser::jsonObject("Result: {\"a\": 1} and {\"b\": 2}"), AnalysisParseError);
    // The text from the first "{" to the last "}" is read, whatever surrounds it.
    EXPECT_EQ(AnalysisParser::jsonObject("[{\"hosts\": []}]"), json({{"hosts", json::array()}}));
    EXPECT_EQ(std::string(AnalysisParseError::notAnObject().what()),
              "The model's JSON is not an object keyed by dimension.");
}

TEST(AnalysisParserTest, EpisodeTypeOnlyWhenAskedFor) {
    auto config = fixtureConfig();
    const std::string answer = R"({"episode_type": "Bonus episode.", "hosts": []})";
    // The answer does contain the member, but without an instruction in the settings it is
    // ignored.
    EXPECT_FALSE(AnalysisParser::parse(answer, config).contains("episode_type"));

    config.episodeTypeInstruction = "Bonus when the title says so.";
    EXPECT_EQ(AnalysisParser::parse(answer, config).at("episode_type"), Values{"Bonus episode"});
    // A string is kept whole, not split at commas.
    EXPECT_EQ(AnalysisParser::parse(R"({"episode_type": "Q, and A"})", config).at("episode_type"), Values{"Q, and A"});
    // An episode has one type, so only the first element of an array is taken.
    EXPECT_EQ(AnalysisParser::parse(R"({"episode_type": ["Live", "Bonus"]})", config).at("episode_type"),
              Values{"Live"});
    // Once asked for, the entry exists even when the answer lacks it; at() would throw otherwise.
    EXPECT_EQ(AnalysisParser::parse("{}", config).at("episode_type"), Values{});

    // The dimensions-only form never asks.
    EXPECT_FALSE(AnalysisParser::parse(answer, config.dimensions).contains("episode_type"));
}

TEST(AnalysisParserTest, AllowlistWithEntriesDifferingInCaseUsesTheFirstSpelling) {
    const std::vector<AnalyzerDimension::AllowedValue> allowed{{"Q&A", "first"}, {"q&a", "second"}};
    // "Q&a" equals both entries when letter case is ignored, so the order of the allowlist
    // decides.
    EXPECT_EQ(AnalysisParser::clean({"Q&a"}, allowed), Values{"Q&A"});
    // Diacritics must match for the allowlist.
    EXPECT_EQ(AnalysisParser::clean({"Cafe"}, std::vector<AnalyzerDimension::AllowedValue>{{"Café", ""}}), Values{});
    // An empty allowlist permits nothing. That differs from std::nullopt, which means no
    // restriction.
    EXPECT_EQ(AnalysisParser::clean({"anything"}, std::vector<AnalyzerDimension::AllowedValue>{}), Values{});
}

TEST(AnalysisParserTest, MendRepairsControlAndInvisibleCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"control and hex digits of a Latin-1 letter",
         "Caf\x01"
         "e9 Ol\x02"
         "E9",
         "Caf\u00e9 Ol\u00e9"},
        {"control and digits below A0",
         "x\x01"
         "41y",
         "x41y"},
        {"tab before a word not starting with two hex digits is removed", "Anna\tSmith", "AnnaSmith"},
        {"tab before B and e becomes three quarters", "Anna\tBerg", "Anna\u00berg"},
        {"tab followed by Be", "\tBeta", "\u00beta"},
        {"control at the end", "Anna\x03", "Anna"},
        {"control with one hex digit left",
         "Anna\x03"
         "e",
         "Annae"},
        {"line breaks become spaces", "a\nb\rc\u2028d\u2029e", "a b c d e"},
        {"right-to-left override removed", "An\u202Ena", "Anna"},
        {"isolates, delete and C1 removed", "\u2066A\u2069\x7F\u0085B", "AB"},
        {"private use and tags removed", "A\uE000B\U000F0000C\U000E0041D", "ABCD"},
        {"other scalars stay, nothing trimmed", "  Jos\u00e9 \u00a0", "  Jos\u00e9 \u00a0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnalysisParser::mend(c.text), c.expected) << c.name;
    }
}

TEST(AnalysisParserTest, CleanMendsBeforeTrimmingAndDeduplicating) {
    // Mending turns the line feed into a space, which makes the first two values equal once case
    // is folded. The lone override character mends to an empty string and is dropped.
    EXPECT_EQ(AnalysisParser::clean({"  Anna\nBerg. ", "ANNA BERG", "\u202E"}, std::nullopt), Values{"Anna Berg"});
}

}  // namespace
}  // namespace velmarin
