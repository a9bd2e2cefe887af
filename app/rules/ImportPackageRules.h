#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AISolutionList.h"
#include "analysis/AnalyzerConfig.h"
#include "packages/PackageImporter.h"
#include "packages/PackageManifest.h"

// What the import package sheet shows of a package and of a finished import,
// and the analyzer settings an import leaves behind.
namespace velmarin::app::ImportPackageRules {

// "3 episodes · 2 transcripts · 1 analyses", then diarizations and named
// speakers only when there are any. The plural words stand for every count.
std::string contents(const PackageManifest& manifest);

// "claude-x (Anthropic)": the model and its provider's name.
std::string analyzedBy(const AnalyzerConfig& config);

// A prompt override counts only when something is left after trimming.
bool hasPromptOverride(const AnalyzerConfig& config);

// The solution the sheet starts on for the package's settings: the added
// solution that matches them, else the list's default.
Uuid preselectedSolution(const AISolutionList& solutions, const AnalyzerConfig& packageSettings);

// The title the shown prompt is assembled for: the typed one trimmed of
// spaces and tabs, else the package's.
std::string promptTitle(std::string_view typed, std::string_view packageTitle);

// The prompt analyses of new episodes would send with these settings.
std::string prompt(AnalyzerConfig settings, bool useOverride, std::string_view typedTitle,
                   std::string_view packageTitle);

// The settings saved after the import: the podcast's current settings (the
// package's, just installed) switched to the chosen solution, or to the
// default one when the choice is gone, without the package's own prompt
// unless it was asked for.
AnalyzerConfig settingsAfterImport(const AnalyzerConfig& current, const AISolutionList& solutions, const Uuid& chosen,
                                   bool useOverride);

// One label-and-value row of the "Imported" section.
struct ReportRow {
    std::string label;
    std::string value;
    bool revealable = false;  // "Reveal" beside it: the unmatched files' folder exists
    bool operator==(const ReportRow&) const = default;
};
std::vector<ReportRow> reportRows(const PackageImportReport& report);

// Every field of the report by name, in order, as the launch flag logs it:
// "PackageImportReport(episodesWithFiles: 2, ..., unmatchedFolder: nil)".
std::string reportDescription(const PackageImportReport& report);

}  // namespace velmarin::app::ImportPackageRules
