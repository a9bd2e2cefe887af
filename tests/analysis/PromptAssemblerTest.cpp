/*
 * Pins the exact text PromptAssembler produces: the system prompt, the JSON skeleton and schema
 * for the answer, the input for one episode, and the fingerprint of the settings. Tests take a
 * configuration by value from fixture() or build a small one, change what they need and compare
 * whole strings, so a changed word, blank line or member order fails here. The prompt, its
 * skeleton and the schema come from the same dimension list and have to agree on keys and order.
 */
#include "analysis/PromptAssembler.h"

#include "support/IsoDate.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using Kind = AnalyzerDimension::Kind;
using PromptAssembler::EpisodeInput;

// A fixed locale and time zone keep "March 5, 2024" and "1,000" the same on every machine that
// runs the tests.
const PromptAssembler::InputFormat english{"en_US", "UTC"};

// The label is the same for every dimension, and the expected prompts contain no trace of it: they
// go by the key. Leaving out the allowlist and passing an empty one are different inputs, and
// PlainSettingsLeaveOutOptionalBlocks covers the empty one.
AnalyzerDimension dimension(std::string key, Kind kind, std::string instruction,
                            std::optional<std::vector<AnalyzerDimension::AllowedValue>> allowlist = std::nullopt) {
    return AnalyzerDimension({.key = std::move(key),
                              .label = "Label",
                              .kind = kind,
                              .instruction = std::move(instruction),
                              .allowlist = std::move(allowlist)});
}

// Every kind, an allowlist (one blank description, one value with a slash), an
// empty instruction and the episode-type question.
AnalyzerConfig fixture() {
    AnalyzerConfig config;
    // The spaces and the line break around the text are there to be trimmed; the expected prompt
    // has the bare sentence.
    config.showDescription = "  A show about work at night.\n";
    // The order counts: the prompt's list, the skeleton and the schema's "required" array all
    // follow it.
    config.dimensions = {
        dimension("hosts", Kind::people, "the regular hosts"),
        dimension("topics", Kind::term, "  main subjects  "),
        dimension("format", Kind::term, "the format",
                  std::vector<AnalyzerDimension::AllowedValue>{{"Interview", " one guest "}, {"Q/A", "  "}}),
        dimension("rating", Kind::number, "the rating given"),
        dimension("explicit", Kind::boolean, ""),
    };
    // Setting this adds episode_type after the configured dimensions in the prompt, the skeleton
    // and the schema, along with the "Episode type" block.
    config.episodeTypeInstruction = "\nBonus when the title starts with Bonus.\n";
    return config;
}

TEST(PromptAssemblerTest, AssembledPromptForEveryKind) {
    // Each kind brings its own suffix, and people, number and boolean also bring a rule; a term
    // adds no suffix. An empty instruction still leaves its place, hence the two spaces in
    // "explicit:  (true or false". A blank description drops the colon as well, so Q/A stands
    // alone while Interview is followed by ": one guest". List-valued dimensions start as [] in
    // the skeleton, number and boolean as null, and the episode type as an empty string.
    const std::string expected =
        "You are analyzing episodes of the podcast \"Night Shift\".\n"
        "A show about work at night.\n"
        "\n"
        "From the episode information provided, identify:\n"
        "- hosts: the regular hosts (people, by full name)\n"
        "- topics: main subjects\n"
        "- format: the format\n"
        "- rating: the rating given (one number, or null when the episode gives none)\n"
        "- explicit:  (true or false, or null when the episode does not say)\n"
        "- episode_type: the type of this episode, one short label (see \"Episode type\" below)\n"
        "\n"
        "Rules:\n"
        "- Use people's full names, spelled the same way in every episode.\n"
        "- Values are short: a name or a noun phrase, never a sentence.\n"
        "- Return an empty list for a dimension when nothing applies. Never invent.\n"
        "- A number dimension takes a bare number (3.5, not \"3.5 stars\"), or null when the episode gives none.\n"
        "- A true/false dimension takes true or false, or null when the episode does not say.\n"
        "- Values for format come ONLY from this list; include one only when you are confident it applies:\n"
        "    - Interview: one guest\n"
        "    - Q/A\n"
        "\n"
        "Episode type:\n"
        "Look in the episode title, the show notes, and the transcript to discern the episode's type. Directions "
        "below that go by the title or the show notes carry the most weight: when one of them applies, it settles "
        "the type. Infer the type from the transcript only as a last resort, when neither the title nor the show "
        "notes decide it. Return exactly one type, spelled the way the directions spell it, or an empty string when "
        "none fits.\n"
        "Bonus when the title starts with Bonus.\n"
        "\n"
        "Respond with JSON in exactly this shape and nothing else:\n"
        "{\"hosts\": [], \"topics\": [], \"format\": [], \"rating\": null, \"explicit\": null, \"episode_type\": \"\"}";
    EXPECT_EQ(PromptAssembler::systemPrompt(fixture(), "Night Shift"), expected);
}

TEST(PromptAssemblerTest, PlainSettingsLeaveOutOptionalBlocks) {
    AnalyzerConfig config;
    // An empty allowlist counts as no restriction: the prompt gets no "come ONLY from this list"
    // rule and the schema no "enum". With no number or boolean dimension, their rules are left out
    // too.
    config.dimensions = {dimension("guests", Kind::people, ""),
                         dimension("format", Kind::term, "the format", std::vector<AnalyzerDimension::AllowedValue>{})};
    const std::string expected = "You are analyzing episodes of the podcast \"Show\".\n"
                                 "\n"
                                 "From the episode information provided, identify:\n"
                                 "- guests:  (people, by full name)\n"
                                 "- format: the format\n"
                                 "\n"
                                 "Rules:\n"
                                 "- Use people's full names, spelled the same way in every episode.\n"
                                 "- Values are short: a name or a noun phrase, never a sentence.\n"
                                 "- Return an empty list for a dimension when nothing applies. Never invent.\n"
                                 "\n"
                                 "Respond with JSON in exactly this shape and nothing else:\n"
                                 "{\"guests\": [], \"format\": []}";
    EXPECT_EQ(PromptAssembler::assembledPrompt(config, "Show"), expected);
    // Members inside the schema's objects are in alphabetical order, so "format" precedes
    // "guests", while "required" keeps the configured order.
    EXPECT_EQ(
        PromptAssembler::schemaData(config),
        R"({"additionalProperties":false,"properties":{"format":{"items":{"type":"string"},"type":"array"},)"
        R"("guests":{"items":{"type":"string"},"type":"array"}},"required":["guests","format"],"type":"object"})");
}

TEST(PromptAssemblerTest, HandEditedPrompt) {
    auto config = fixture();
    // An override made of nothing but whitespace counts as no override, so the assembled prompt is
    // used.
    config.promptOverride = " \n\t ";
    EXPECT_EQ(PromptAssembler::systemPrompt(config, "Night Shift"),
              PromptAssembler::assembledPrompt(config, "Night Shift"));
    config.promptOverride = "\n\nBe brief.\n\n";
    // A real override is trimmed and replaces the whole prompt, including the description of the
    // JSON shape.
    EXPECT_EQ(PromptAssembler::systemPrompt(config, "Night Shift"), "Be brief.");
    // assembledPrompt ignores the override, so the generated text can still be obtained while a
    // hand-edited one is in force.
    EXPECT_NE(PromptAssembler::assembledPrompt(config, "Night Shift").find("Respond with JSON"), std::string::npos);
}

TEST(PromptAssemblerTest, SkeletonAndSchemaBytes) {
    // The schema is compared as text, not as parsed JSON, so its bytes are fixed, down to the
    // escaped slash in "Q\/A". Number and boolean allow null to match the prompt's "or null"
    // wording; the episode type is a plain string because its "none" is an empty string.
    EXPECT_EQ(PromptAssembler::schemaData(fixture()),
              R"({"additionalProperties":false,"properties":{"episode_type":{"type":"string"},)"
              R"("explicit":{"type":["boolean","null"]},)"
              R"("format":{"items":{"enum":["Interview","Q\/A"],"type":"string"},"type":"array"},)"
              R"("hosts":{"items":{"type":"string"},"type":"array"},"rating":{"type":["number","null"]},)"
              R"("topics":{"items":{"type":"string"},"type":"array"}},)"
              R"("required":["hosts","topics","format","rating","explicit","episode_type"],"type":"object"})");

    // With no dimensions the results are still valid JSON objects, with "required" present as an
    // empty array.
    const AnalyzerConfig empty;
    EXPECT_EQ(PromptAssembler::skeleton(empty), "{}");
    EXPECT_EQ(PromptAssembler::schemaData(empty),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");

    // A later dimension with the same key replaces the member; "required" keeps both.
    AnalyzerConfig twice;
    // Keys are lower-cased, so "X" collides with "x". The skeleton lists both in order, whereas
    // the schema's properties can hold one "x", the later number.
    twice.dimensions = {dimension("x", Kind::people, "a"), dimension("X", Kind::number, "b")};
    EXPECT_EQ(PromptAssembler::skeleton(twice), "{\"x\": [], \"x\": null}");
    EXPECT_EQ(PromptAssembler::schemaData(twice),
              R"({"additionalProperties":false,"properties":{"x":{"type":["number","null"]}},)"
              R"("required":["x","x"],"type":"object"})");
}

TEST(PromptAssemblerTest, SkeletonStaysValidJsonWhateverTheTypedKey) {
    AnalyzerConfig config;
    // Characters that would need escaping in JSON are turned into underscores. The space and quote
    // between the words of the first key give one underscore and its closing quote gives none:
    // guest_names. The second key is a, one backslash, b, and becomes a_b.
    config.dimensions = {dimension("Guest \"Names\"", Kind::people, "who"), dimension("a\\b", Kind::number, "n")};
    const auto skeleton = PromptAssembler::skeleton(config);
    EXPECT_EQ(skeleton, "{\"guest_names\": [], \"a_b\": null}");
    // Parsing the skeleton proves that the keys leave it well-formed, which the text comparison
    // alone would not.
    EXPECT_TRUE(nlohmann::json::parse(skeleton).is_object());
}

TEST(PromptAssemblerTest, EpisodeInputCutsTheTranscriptInUserPerceivedCharacters) {
    auto config = fixture();
    // This is below the floor of 1,000 characters, so the cut is made at 1,000, not at 500.
    config.maxTranscriptChars = 500;
    std::string transcript;
    for (int i = 0; i < 1500; ++i) transcript += "e\u0301";  // one character, three bytes
    const auto input = PromptAssembler::input("Bonus: Night Owls", parseIsoDate("2024-03-05T12:00:00Z"),
                                              "  Notes here.\n", transcript, config, false, english);
    // The heading counts user-perceived characters, 1,000 of 1,500, but substr counts bytes: 1,000
    // characters of three bytes each are the first 3,000 bytes. Cutting by bytes or code points
    // would keep fewer characters, or split a letter from its accent.
    const std::string expected = "Episode title: Bonus: Night Owls\n"
                                 "Published: March 5, 2024\n"
                                 "\n"
                                 "Show notes:\n"
                                 "Notes here.\n"
                                 "\n"
                                 "Transcript (the first 1,000 of 1,500 characters; the rest was cut off):\n" +
                                 transcript.substr(0, 3000);
    // The second value is the number of transcript characters kept, without title, notes or
    // headings; the third says whether the transcript was cut.
    EXPECT_EQ(input, (EpisodeInput{expected, 1000, true}));
}

TEST(PromptAssemblerTest, EpisodeInputVariants) {
    auto config = fixture();
    // This counts as 26 characters: 11 for Ann's line, 1 for the line break and 14 for the second
    // line.
    const std::string labelled = "Ann: Hello.\nSpeaker 2: Hi.";
    const std::string header = "Transcript, one line per speaker turn (a label like \"Speaker 2\" is an unnamed voice, "
                               "never a name to report)";
    struct Case {
        const char* name;
        std::int64_t limit;
        bool includeShowNotes;
        std::optional<std::string> transcript;
        bool speakerLabelled;
        EpisodeInput expected;
    };
    const std::string thousand(1000, 'x');
    // Without a publication date there is no "Published" line. A missing and an empty transcript
    // give the same input, with no transcript heading at all. A limit of 0 does not switch the
    // transcript off: the floor applies, so 1,000 characters go in whole. Above the floor the
    // limit holds as given, so 1,200 of 1,300 are kept and the heading says so.
    const Case cases[] = {
        {"labelled transcript, notes switched off",
         300000,
         false,
         labelled,
         true,
         {"Episode title: T\n\n" + header + ":\n" + labelled, 26, false}},
        {"no transcript", 300000, true, std::nullopt, false, {"Episode title: T\n\nShow notes:\nN", 0, false}},
        {"empty transcript", 300000, true, std::string(), false, {"Episode title: T\n\nShow notes:\nN", 0, false}},
        {"exactly the floor of 1000 is not cut",
         0,
         false,
         thousand,
         false,
         {"Episode title: T\n\nTranscript:\n" + thousand, 1000, false}},
        {"a limit above the floor cuts there",
         1200,
         false,
         std::string(1300, 'y'),
         false,
         {"Episode title: T\n\nTranscript (the first 1,200 of 1,300 characters; the rest was cut off):\n" +
              std::string(1200, 'y'),
          1200, true}},
    };
    for (const auto& c : cases) {
        // The configuration is shared by all rows, so each row sets both fields that vary;
        // otherwise a value would carry over from the row before.
        config.maxTranscriptChars = c.limit;
        config.includeShowNotes = c.includeShowNotes;
        EXPECT_EQ(PromptAssembler::input("T", std::nullopt, "N", c.transcript, config, c.speakerLabelled, english),
                  c.expected)
            << c.name;
    }
}

TEST(PromptAssemblerTest, Fingerprint) {
    // A literal hash catches a change in how the three parts are combined, which comparing two
    // computed fingerprints would miss.
    EXPECT_EQ(PromptAssembler::fingerprint("Be brief.", "anthropic", "claude-opus-5"), "f8a17fc36e02fba6");
    EXPECT_EQ(PromptAssembler::fingerprint("", "", ""), "75a11da44c802486");

    auto config = fixture();
    config.promptOverride = "Be brief.";
    // The overload that takes a configuration hashes the prompt in force together with the
    // provider and model. The fixture sets neither of those, so this equality also pins their
    // defaults to "anthropic" and "claude-opus-5".
    EXPECT_EQ(PromptAssembler::fingerprint(config, "Night Shift"), "f8a17fc36e02fba6");

    const auto base = PromptAssembler::fingerprint(fixture(), "Night Shift");
    auto limit = fixture();
    // The transcript limit and the show-notes switch shape the episode input, not the system
    // prompt, so changing them must leave the fingerprint alone.
    limit.maxTranscriptChars = 1234;
    limit.includeShowNotes = false;
    EXPECT_EQ(PromptAssembler::fingerprint(limit, "Night Shift"), base);
    auto model = fixture();
    model.model = "claude-other";
    EXPECT_NE(PromptAssembler::fingerprint(model, "Night Shift"), base);
    // The podcast name counts because it is part of the assembled prompt.
    EXPECT_NE(PromptAssembler::fingerprint(fixture(), "Day Shift"), base);

    // The two values sit on either side of a multiple of four: 7 / 4 gives 1 and 8 / 4 gives 2,
    // rounded down.
    EXPECT_EQ(PromptAssembler::estimatedTokens(7), 1);
    EXPECT_EQ(PromptAssembler::estimatedTokens(8), 2);
}

}  // namespace
}  // namespace velmarin
