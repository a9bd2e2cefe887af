/*
 * Checks both sides of the exchange with the model: the prompt, message and schema that go out,
 * and the reading of the answer that comes back. The input tests compare the full message, because
 * a block with nothing to say must vanish together with its heading and blank line. The count and
 * flag returned with the message describe the transcript as sent, after any cut. parse() accepts
 * JSON, fenced text or plain prose, and throws emptyAnswer when no words are left.
 */
#include "analysis/SummaryPrompt.h"

#include <gtest/gtest.h>

#include <string>

namespace velmarin {
namespace {

using namespace std::chrono;

// A fixed locale and zone keep the "Published" line the same on every machine.
const PromptAssembler::InputFormat kFormat{"en_US", "UTC"};

AnalyzerDimension summaryDimension(std::string key, std::string label, bool hidden = false) {
    AnalyzerDimension::Fields fields;
    fields.key = std::move(key);
    fields.label = std::move(label);
    fields.isHidden = hidden;
    return AnalyzerDimension(fields);
}

// The default limit is far above the transcripts used here, so a cut happens only in the tests
// that pass their own.
AnalyzerConfig summaryConfig(std::vector<AnalyzerDimension> dimensions, std::int64_t maxTranscriptChars = 300000) {
    AnalyzerConfig config;
    config.dimensions = std::move(dimensions);
    config.maxTranscriptChars = maxTranscriptChars;
    return config;
}

// Counts units, not bytes, so a unit may be a character of several bytes.
std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(SummaryPrompt, SystemPromptText) {
    // The text is spelled out in full, so a change of wording has to be made here as well. The
    // reply it asks for is the object that schemaData() describes and parse() reads.
    EXPECT_EQ(SummaryPrompt::systemPrompt("The Long Table"),
              "You write the summary of one episode of the podcast \"The Long Table\", to be read aloud to its "
              "fans. It must take about one minute to say: 130 to 170 words.\n"
              "\n"
              "Write for the ear: plain sentences in the present tense, in one or two short paragraphs. No lists, "
              "headings, markdown, emoji, links, or timestamps. Say what the episode is about, who takes part, and "
              "what happens in it, with the moments, opinions, and running jokes a fan would want to hear of. Use "
              "people's names as the analysis and show notes give them; a label like \"Speaker 2\" is an unnamed "
              "voice and is never named. Don't open with \"In this episode\" and don't end with a call to listen.\n"
              "\n"
              "Reply with JSON: {\"summary\": \"<the summary>\"}.");
}

TEST(SummaryPrompt, InputWithEverything) {
    // The episode_type values come out first and under "Type", although the dimension is third and
    // labelled otherwise; the others keep the order of the configuration. Guests has no values and
    // gets no line, while the hidden mood is still listed.
    auto settings = summaryConfig({summaryDimension("hosts", "Hosts"), summaryDimension("guests", "Guests"),
                                   summaryDimension("episode_type", "Episode type"),
                                   summaryDimension("mood", "Mood", true), summaryDimension("topics", "Topics")});
    settings.includeShowNotes = false;  // governs analyses only
    Analysis analysis;
    analysis.values = {{"hosts", {"Ana", "Ben"}},
                       {"guests", {}},
                       {"episode_type", {"Interview", "Live"}},
                       {"mood", {"cheerful"}},
                       {"topics", {"bread"}}};
    // The notes lose the white space around them. The true says that the transcript carries
    // speaker labels, which changes its heading.
    const auto input = SummaryPrompt::input("Pilot", sys_days{2026y / December / 16} + 19h,
                                            "\n  Notes about bread.  \n", analysis, settings, "Ana: hello\nBen: hi",
                                            true, kFormat);
    EXPECT_EQ(input.text, "Episode title: Pilot\n"
                          "Published: December 16, 2026\n"
                          "\n"
                          "Show notes:\n"
                          "Notes about bread.\n"
                          "\n"
                          "What the analysis found:\n"
                          "- Type: Interview, Live\n"
                          "- Hosts: Ana, Ben\n"
                          "- Mood: cheerful\n"
                          "- Topics: bread\n"
                          "\n"
                          "Transcript, one line per speaker turn:\n"
                          "Ana: hello\n"
                          "Ben: hi");
    // 10 characters for Ana's line, 1 for the line break and 7 for Ben's.
    EXPECT_EQ(input.transcriptChars, 18);
    EXPECT_FALSE(input.transcriptTruncated);
}

TEST(SummaryPrompt, InputWithoutAnalysisValuesOrNotes) {
    // Notes of white space only, a missing date and a dimension without values each leave no
    // trace. The title line stays even with an empty title.
    const auto input = SummaryPrompt::input("", std::nullopt, " \n", Analysis{},
                                            summaryConfig({summaryDimension("hosts", "Hosts")}), "plain words", false,
                                            kFormat);
    EXPECT_EQ(input.text, "Episode title: \n\nTranscript:\nplain words");
    // An empty transcript drops its heading too, and the message ends without a line break.
    const auto empty = SummaryPrompt::input("Pilot", std::nullopt, "", Analysis{}, summaryConfig({}), "", false,
                                            kFormat);
    EXPECT_EQ(empty.text, "Episode title: Pilot");
    EXPECT_EQ(empty.transcriptChars, 0);
    EXPECT_FALSE(empty.transcriptTruncated);
}

TEST(SummaryPrompt, TranscriptLimit) {
    // The limit is never below 1,000 characters.
    const std::string long1500 = repeated("é", 1500);
    // The configured 500 is raised to 1,000. The cut counts characters, so 1,000 of the two-byte
    // letters remain, and the heading gives both counts with thousands separators.
    const auto cut = SummaryPrompt::input("T", std::nullopt, "", Analysis{}, summaryConfig({}, 500), long1500, false,
                                          kFormat);
    EXPECT_EQ(cut.text,
              "Episode title: T\n\nTranscript (the first 1,000 of 1,500 characters; the rest was cut off):\n" +
                  repeated("é", 1000));
    EXPECT_EQ(cut.transcriptChars, 1000);
    EXPECT_TRUE(cut.transcriptTruncated);

    // Exactly at the limit: nothing is cut and the heading mentions no cut.
    const std::string exact = repeated("a", 2000);
    const auto whole = SummaryPrompt::input("T", std::nullopt, "", Analysis{}, summaryConfig({}, 2000), exact, true,
                                            kFormat);
    EXPECT_EQ(whole.text, "Episode title: T\n\nTranscript, one line per speaker turn:\n" + exact);
    EXPECT_EQ(whole.transcriptChars, 2000);
    EXPECT_FALSE(whole.transcriptTruncated);

    // One character more is enough for a cut. It brings back the same 2,000 characters, and the
    // note about it follows the words on speaker turns.
    const auto labelledCut = SummaryPrompt::input("T", std::nullopt, "", Analysis{}, summaryConfig({}, 2000),
                                                  exact + "b", true, kFormat);
    EXPECT_EQ(labelledCut.text, "Episode title: T\n\nTranscript, one line per speaker turn (the first 2,000 of 2,001 "
                                "characters; the rest was cut off):\n" +
                                    exact);
}

TEST(SummaryPrompt, SchemaText) {
    // Compared as text and not as parsed JSON, so the sorted keys and the absence of spaces
    // matter.
    EXPECT_EQ(
        SummaryPrompt::schemaData(),
        R"({"additionalProperties":false,"properties":{"summary":{"type":"string"}},"required":["summary"],"type":"object"})");
}

TEST(SummaryPrompt, ReadsTheAnswer) {
    struct Row {
        const char* name;
        std::string answer;
        std::optional<std::string> summary;  // none: emptyAnswer
    };
    // White space inside a paragraph shrinks to one space, and several blank lines to one
    // paragraph break. When no summary string can be read, as with the number 5 or the
    // unterminated JSON, the whole answer counts as prose. A readable but blank summary does not
    // fall back that way: it is an empty answer. Control and direction characters vanish without a
    // space in their place, hence "Leftto".
    const Row rows[] = {
        {"jsonWithParagraphs", "{\"summary\": \"First part here.\\n\\nSecond   part\\there.\"}",
         "First part here.\n\nSecond part here."},
        {"fencedJson", "```json\n{\"summary\": \"Inside the fence.\"}\n```", "Inside the fence."},
        {"fencedProse", "```\nJust words\n```\n", "Just words"},
        {"jsonInsideProse", "Sure! {\"summary\": \"The real one.\"} Hope it helps.", "The real one."},
        {"prose", "  A plain answer,\nover two lines.\n\n\n\nAnd a second paragraph.  ",
         "A plain answer, over two lines.\n\nAnd a second paragraph."},
        {"braceOrderReversed", "} odd {", "} odd {"},
        {"summaryNotAString", "{\"summary\": 5}", "{\"summary\": 5}"},
        {"brokenJson", "{\"summary\": \"unterminated}", "{\"summary\": \"unterminated}"},
        {"invisibleCharactersMended", "{\"summary\": \"Left\\u202Eto right\\u0007.\"}", "Leftto right."},
        {"emptySummary", "{\"summary\": \"\"}", std::nullopt},
        {"onlyWhiteSpaceSummary", "{\"summary\": \" \\n\\n \"}", std::nullopt},
        {"emptyAnswer", "", std::nullopt},
        {"singleFenceLine", "```json", std::nullopt},
    };
    for (const auto& row : rows) {
        // Stays empty when parse() throws, so the comparison after the catch covers both outcomes:
        // a row expecting text fails if parse() throws, and a row expecting none fails if it
        // returns.
        std::optional<std::string> summary;
        try {
            summary = SummaryPrompt::parse(row.answer);
        } catch (const SummaryError& error) {
            EXPECT_EQ(error, SummaryError::emptyAnswer()) << row.name;
            EXPECT_STREQ(error.what(), "The model answered with no summary.") << row.name;
        }
        EXPECT_EQ(summary, row.summary) << row.name;
    }
    // Only the wording is checked here; none of the rows leads to this error.
    EXPECT_STREQ(SummaryError::noAnalysis().what(),
                 "Analyze the episode first; the summary reads what the analysis found.");
}

}  // namespace
}  // namespace velmarin
