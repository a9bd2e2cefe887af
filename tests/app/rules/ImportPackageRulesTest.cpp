/*
 * Checks what ImportPackageRules tells and decides around importing a package: the line of counts,
 * the analyzer's name, the preselected solution, the prompt shown, the settings kept afterwards
 * and the report. Each test builds plain values, hands them to one or two of the rules and
 * compares the text, id or settings that come back, so no files are read and no state passes
 * between tests. Where a rule offers a choice, the tests follow it from a solution list with a
 * known default and from an AnalyzerConfig that may carry a prompt override. Table rows run under
 * SCOPED_TRACE, so a failure names its row.
 */
#include "rules/ImportPackageRules.h"

#include <gtest/gtest.h>

#include "analysis/AISolution.h"
#include "analysis/PromptAssembler.h"

namespace velmarin::app {
namespace {

// Episodes, transcripts and analyses are named even at zero, and zero takes the plural.
// Diarizations and named speakers drop out at zero, each independently of the other.
TEST(ImportPackageRulesTest, ContentsNameEveryCountWithItsPluralAndLeaveOutEmptyExtras) {
    struct Case {
        const char* name;
        std::int64_t episodes, transcripts, analyses, diarizations, speakers;
        const char* text;
    };
    // The numbers follow the field order of Case. In {4, 3, 2, 1, 0} the 1 gives the singular "1
    // diarization" and the 0 leaves the speakers out. The last row uses five different numbers, so
    // two swapped counts would show.
    const Case cases[] = {
        {"one episode", 1, 0, 0, 0, 0, "1 episode · 0 transcripts · 0 analyses"},
        {"one of each", 1, 1, 1, 1, 1, "1 episode · 1 transcript · 1 analysis · 1 diarization · 1 named speaker"},
        {"diarizations only above zero", 4, 3, 2, 1, 0, "4 episodes · 3 transcripts · 2 analyses · 1 diarization"},
        {"named speakers without diarizations", 2, 2, 2, 0, 5,
         "2 episodes · 2 transcripts · 2 analyses · 5 named speakers"},
        {"everything", 10, 9, 8, 7, 6, "10 episodes · 9 transcripts · 8 analyses · 7 diarizations · 6 named speakers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageManifest manifest;
        manifest.episodeCount = c.episodes;
        manifest.transcriptCount = c.transcripts;
        manifest.analysisCount = c.analyses;
        manifest.diarizationCount = c.diarizations;
        manifest.speakerCount = c.speakers;
        EXPECT_EQ(ImportPackageRules::contents(manifest), c.text);
    }
}

// The model comes first and the provider's display name follows in parentheses. Ollama's display
// name has parentheses of its own, hence the double closing one.
TEST(ImportPackageRulesTest, AnalyzedByNamesTheModelAndItsProvider) {
    AnalyzerConfig config;
    config.provider = LLMProviderKind::ollama;
    config.model = "llama3";
    EXPECT_EQ(ImportPackageRules::analyzedBy(config), "llama3 (Ollama (local))");
    config.provider = LLMProviderKind::manual;
    config.model = "chat";
    EXPECT_EQ(ImportPackageRules::analyzedBy(config), "chat (Copy & Paste)");
}

TEST(ImportPackageRulesTest, PreselectionPrefersAnAddedMatchingSolutionOverTheDefault) {
    const AISolution claude(Uuid::random(), "Claude", LLMProviderKind::anthropic, "claude-x", "high");
    const AISolution local(Uuid::random(), "Local", LLMProviderKind::ollama, "llama3");
    // The default is the second entry on purpose: a result of local.id then cannot come from
    // simply taking the first solution.
    const AISolutionList list({claude, local}, local.id);

    AnalyzerConfig matched;
    matched.provider = LLMProviderKind::anthropic;
    matched.model = "claude-x";
    matched.effort = "high";
    // Differs from the match in the model alone. The same provider and effort are not enough to
    // preselect a solution.
    AnalyzerConfig unmatched = matched;
    unmatched.model = "claude-other";
    // The manual provider belongs to the built-in solution whatever its model is called. That
    // match does not count as an added one, so the user's default wins over it.
    AnalyzerConfig manual;
    manual.provider = LLMProviderKind::manual;
    manual.model = "whatever";

    struct Case {
        const char* name;
        AnalyzerConfig settings;
        Uuid expected;
    };
    const Case cases[] = {
        {"an added solution matches", matched, claude.id},
        {"nothing matches: the default", unmatched, local.id},
        {"the built-in solution matches: the default", manual, local.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImportPackageRules::preselectedSolution(list, c.settings), c.expected);
    }
    // With no added solution the list's default is the built-in one, so even settings that name a
    // real provider end there.
    EXPECT_EQ(ImportPackageRules::preselectedSolution(AISolutionList(), matched), AISolution::copyAndPasteID())
        << "a list with only the built-in solution";
}

TEST(ImportPackageRulesTest, PromptOverrideCountsOnlyWithTextAndFollowsTheSwitch) {
    auto settings = AnalyzerConfig::standard("Package Show");
    EXPECT_FALSE(ImportPackageRules::hasPromptOverride(settings));
    // An override made of blanks, tabs and line breaks counts as none, just like one that was
    // never set.
    settings.promptOverride = " \n\t\n ";
    EXPECT_FALSE(ImportPackageRules::hasPromptOverride(settings)) << "blanks and line breaks only";
    settings.promptOverride = "Be brief.";
    EXPECT_TRUE(ImportPackageRules::hasPromptOverride(settings));

    // The expected text for the switched-off case: the same settings without their override, put
    // through PromptAssembler directly. Switching off must give the same prompt as never having
    // had an override. The typed title is empty, so both sides use the package's title.
    auto assembled = settings;
    assembled.promptOverride.reset();
    EXPECT_EQ(ImportPackageRules::prompt(settings, true, "", "Package Show"), "Be brief.");
    EXPECT_EQ(ImportPackageRules::prompt(settings, false, "", "Package Show"),
              PromptAssembler::systemPrompt(assembled, "Package Show"));
}

TEST(ImportPackageRulesTest, PromptTitleIsTheTypedOneElseThePackages) {
    struct Case {
        const char* name;
        const char* typed;
        const char* title;
    };
    // Only spaces and tabs are trimmed, and the package's title steps in when nothing is left: "
    // Mine\t" becomes "Mine", while " \t " becomes "Package Show". A lone line break stays and
    // counts as typed, unlike in hasPromptOverride, where it is blank.
    const Case cases[] = {
        {"empty", "", "Package Show"},
        {"spaces and tabs", " \t ", "Package Show"},
        {"typed, trimmed", "  Mine\t", "Mine"},
        {"a line break is no blank here", "\n", "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImportPackageRules::promptTitle(c.typed, "Package Show"), c.title);
    }
    const auto settings = AnalyzerConfig::standard("x");
    // The two calls differ in the typed title alone, so unequal prompts show that it reaches the
    // assembled text. The wording itself is left open here.
    EXPECT_NE(ImportPackageRules::prompt(settings, false, "Typed Title", "Package Show"),
              ImportPackageRules::prompt(settings, false, "", "Package Show"))
        << "the typed title changes the shown prompt";
}

TEST(ImportPackageRulesTest, SettingsAfterImportUseTheChosenOrDefaultSolutionAndDropTheOverrideUnlessKept) {
    const AISolution claude(Uuid::random(), "Claude", LLMProviderKind::anthropic, "claude-x", "high");
    const AISolution local(Uuid::random(), "Local", LLMProviderKind::ollama, "llama3");
    const AISolutionList list({claude, local}, local.id);
    // Starts from a provider and model that neither listed solution has, so whatever replaces them
    // must come from the solution picked by the rule.
    auto installed = AnalyzerConfig::standard("Show");
    installed.provider = LLMProviderKind::openAI;
    installed.model = "package-model";
    installed.promptOverride = "The maker's prompt.";

    struct Case {
        const char* name;
        Uuid chosen;
        bool useOverride;
        Uuid solution;
        std::optional<std::string> promptOverride;
    };
    // The random id in the last row is not in the list, as when the solution was removed while the
    // choice was open. The rule then falls back to the list's default instead of keeping a dead
    // id.
    const Case cases[] = {
        {"the chosen solution, override dropped", claude.id, false, claude.id, std::nullopt},
        {"the chosen solution, override kept", claude.id, true, claude.id, "The maker's prompt."},
        {"a solution removed since: the default", Uuid::random(), false, local.id, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = ImportPackageRules::settingsAfterImport(installed, list, c.chosen, c.useOverride);
        EXPECT_EQ(settings.solutionID, c.solution);
        EXPECT_EQ(settings.promptOverride, c.promptOverride);
        EXPECT_EQ(settings.dimensions, installed.dimensions) << "the package's dimensions stay";
    }
    // Choosing a solution does more than set its id: provider and model are taken from it too, so
    // openAI with package-model becomes anthropic with claude-x.
    const auto switched = ImportPackageRules::settingsAfterImport(installed, list, claude.id, false);
    EXPECT_EQ(switched.provider, LLMProviderKind::anthropic);
    EXPECT_EQ(switched.model, "claude-x");
}

TEST(ImportPackageRulesTest, ReportRowsShowOnlyWhatHappened) {
    using Row = ImportPackageRules::ReportRow;
    // The counters not set here stay at zero and give no row: nothing about created episodes,
    // diarizations, speakers, skipped or unmatched files.
    PackageImportReport quiet;
    quiet.episodesWithFiles = 3;
    quiet.matched = 3;
    quiet.transcriptsImported = 3;
    quiet.analysesImported = 2;
    EXPECT_EQ(ImportPackageRules::reportRows(quiet),
              (std::vector<Row>{{"Episodes recognized", "3 of 3"}, {"Transcripts", "3"}, {"Analyses", "2"}}));

    // Starts as a copy, so the 3 transcripts and 2 analyses carry over into the longer list below.
    // The numbers appear without grouping, 11999 rather than 11,999, and the units stay plural at
    // 1.
    PackageImportReport busy = quiet;
    busy.episodesWithFiles = 12000;
    busy.matched = 11999;
    busy.episodesCreated = 1;
    busy.diarizationsImported = 2;
    busy.speakersAdded = 4;
    busy.skippedExisting = 1;
    busy.unmatched = 1;
    EXPECT_EQ(ImportPackageRules::reportRows(busy), (std::vector<Row>{
                                                        {"Episodes recognized", "11999 of 12000"},
                                                        {"Episodes created", "1"},
                                                        {"Transcripts", "3"},
                                                        {"Analyses", "2"},
                                                        {"Diarizations", "2"},
                                                        {"Named speakers added", "4"},
                                                        {"Kept your own", "1 files"},
                                                        {"Not recognized", "1 episodes", false},
                                                    }));
    // The last row could not be revealed before, because episodes were unmatched but no folder was
    // known. Setting the folder changes that; back() relies on "Not recognized" being the last
    // row.
    busy.unmatchedFolder = "/podcasts/Show/import-unmatched";
    EXPECT_TRUE(ImportPackageRules::reportRows(busy).back().revealable) << "Reveal once the folder is there";
}

// Unlike the rows, the description also names the fields that are zero, and a folder that is not
// set reads as nil.
TEST(ImportPackageRulesTest, ReportDescriptionListsEveryFieldInOrder) {
    PackageImportReport report;
    report.episodesWithFiles = 2;
    report.episodesCreated = 1;
    report.matched = 2;
    report.transcriptsImported = 2;
    report.analysesImported = 1;
    report.skippedExisting = 3;
    EXPECT_EQ(ImportPackageRules::reportDescription(report),
              "PackageImportReport(episodesWithFiles: 2, episodesCreated: 1, matched: 2, transcriptsImported: 2, "
              "analysesImported: 1, diarizationsImported: 0, speakersAdded: 0, skippedExisting: 3, unmatched: 0, "
              "unmatchedFolder: nil)");
    report.unmatched = 1;
    report.unmatchedFolder = "/p/Show/import-unmatched";
    // Looks only for the end of the text, where the two changed fields stand. The folder path
    // appears as a file URL with a slash added at its end, wrapped in Optional(...); the last
    // parenthesis closes the report itself.
    EXPECT_NE(ImportPackageRules::reportDescription(report).find(
                  "unmatched: 1, unmatchedFolder: Optional(file:///p/Show/import-unmatched/))"),
              std::string::npos);
}

}  // namespace
}  // namespace velmarin::app
