/*
 * Checks the rules behind a sheet that leads through a queue of episodes, where a prompt is copied
 * out and a chatbot's answer is pasted back. They turn a queue position into the sheet's texts and
 * switches, recognize a blank clipboard, word a failed apply and sum up what was kept. Each is
 * called directly with plain values, so no window is needed.
 */
#include "rules/ManualAnalysisRules.h"

#include <gtest/gtest.h>

#include "analysis/AnalysisParser.h"
#include "analysis/ManualAnalysis.h"

namespace velmarin::app {
namespace {
namespace manualAnalysisRulesTest {

using namespace ManualAnalysisRules;

TEST(ManualAnalysisSheetRules, StateAlongQueuesOfZeroOneAndThree) {
    struct Case {
        const char* what;
        Position position;
        SheetState state;
    };
    // A position holds the queue length, the zero-based index, the number kept, then whether the
    // episode is loaded, being applied and copied. {3, 1, 1, ...} therefore reads "2 of 3
    // episodes" with 1 done. The closing button says "Cancel" while nothing is kept and more
    // episodes follow, otherwise "Done".
    const Case cases[] = {
        {"empty queue", {0, 0, 0, false, false, false}, {"", false, "Done", "Copy Prompt", false, false}},
        {"one episode, loaded", {1, 0, 0, true, false, false}, {"", false, "Done", "Copy Prompt", true, true}},
        {"one episode, copied and applying", {1, 0, 0, true, true, true}, {"", false, "Done", "Copied", true, false}},
        {"three, first",
         {3, 0, 0, true, false, false},
         {"1 of 3 episodes \u00B7 0 done", true, "Cancel", "Copy Prompt", true, true}},
        {"three, first not loadable",
         {3, 0, 0, false, false, false},
         {"1 of 3 episodes \u00B7 0 done", true, "Cancel", "Copy Prompt", false, false}},
        {"three, second after one kept",
         {3, 1, 1, true, false, false},
         {"2 of 3 episodes \u00B7 1 done", true, "Done", "Copy Prompt", true, true}},
        {"three, second after a skip",
         {3, 1, 0, true, false, false},
         {"2 of 3 episodes \u00B7 0 done", true, "Cancel", "Copy Prompt", true, true}},
        {"three, last",
         {3, 2, 0, true, false, true},
         {"3 of 3 episodes \u00B7 0 done", false, "Done", "Copied", true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(sheetState(c.position), c.state) << c.what;
}

TEST(ManualAnalysisSheetRules, BlankClipboards) {
    // A missing clipboard text counts as blank just like an empty one.
    EXPECT_TRUE(isBlankAnswer(std::nullopt));
    EXPECT_TRUE(isBlankAnswer(std::string()));
    EXPECT_TRUE(isBlankAnswer(std::string(" \n\t\r\n ")));
    EXPECT_FALSE(isBlankAnswer(std::string("\n\n{}\n")));
}

TEST(ManualAnalysisSheetRules, ApplyProblems) {
    // The exception's type picks the wording: ManualAnalysisError gives a fixed text, while the
    // runtime_error has its own message set into the sentence.
    EXPECT_EQ(applyProblem(std::make_exception_ptr(ManualAnalysisError())), promptPastedProblem);
    EXPECT_EQ(applyProblem(std::make_exception_ptr(std::runtime_error("No JSON object in the answer."))),
              "That doesn't read as the answer the prompt asked for: No JSON object in the answer. Copy the "
              "chatbot's whole reply, the JSON with its braces, and paste again.");
}

AnalyzerDimension dimension(std::string key, std::string label, AnalyzerDimension::Kind kind) {
    AnalyzerDimension::Fields fields;
    fields.key = std::move(key);
    fields.label = std::move(label);
    fields.kind = kind;
    return AnalyzerDimension(std::move(fields));
}

TEST(ManualAnalysisSheetRules, SummaryFollowsTheDimensionsInOrder) {
    AnalyzerConfig config;
    config.dimensions = {dimension("guests", "Guests", AnalyzerDimension::Kind::people),
                         dimension("rating", "Rating", AnalyzerDimension::Kind::number),
                         dimension("topics", "Main Topics", AnalyzerDimension::Kind::term),
                         dimension("live", "Live", AnalyzerDimension::Kind::boolean)};
    Analysis analysis;
    analysis.values = {{"guests", {"Ada", "Grace"}}, {"rating", {"7", "8"}}, {"unrelated", {"x"}}};
    // People and terms are counted under a lowercased label, so two guests give "2 guests" and the
    // absent topics give 0. A number shows its first value, 7 and not 8, and a boolean without
    // values reads "none". "unrelated" matches no dimension and is left out.
    EXPECT_EQ(summary(analysis, config), "Kept: 2 guests, Rating: 7, 0 main topics, Live: none");

    // The values are still there, but without dimensions nothing follows the prefix.
    config.dimensions.clear();
    EXPECT_EQ(summary(analysis, config), "Kept: ");
}

}  // namespace manualAnalysisRulesTest
}  // namespace
}  // namespace velmarin::app
