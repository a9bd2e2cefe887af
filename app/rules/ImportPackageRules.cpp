/*
 * Turns package manifests, analyzer settings and import reports into the texts, rows and choices
 * the import sheet needs. The functions keep no state of their own and work from their arguments,
 * so they can be called in any order; settings taken by value or const reference are changed only
 * in a copy. The prompt preview resolves its title through promptTitle and then leaves the
 * assembly to PromptAssembler. The preview and the saved settings drop an unwanted override in the
 * same way.
 */
#include "rules/ImportPackageRules.h"

#include "analysis/AISolution.h"
#include "analysis/LLMProviderKind.h"
#include "analysis/PromptAssembler.h"
#include "support/Text.h"

namespace velmarin::app::ImportPackageRules {

namespace {

// "1 episode", "2 episodes": `one` for a single item, `many` otherwise.
std::string count(std::int64_t value, std::string_view one, std::string_view many) {
    // Only a value of exactly 1 takes the singular, so zero reads "0 episodes".
    return std::to_string(value) + " " + std::string(value == 1 ? one : many);
}

}  // namespace

std::string contents(const PackageManifest& manifest) {
    // These three stay even at zero. With 3 episodes, 1 transcript, no analyses or diarizations
    // and 2 speakers the result is "3 episodes · 1 transcript · 0 analyses · 2 named speakers".
    std::vector<std::string> parts{count(manifest.episodeCount, "episode", "episodes"),
                                   count(manifest.transcriptCount, "transcript", "transcripts"),
                                   count(manifest.analysisCount, "analysis", "analyses")};
    if (manifest.diarizationCount > 0) parts.push_back(count(manifest.diarizationCount, "diarization", "diarizations"));
    if (manifest.speakerCount > 0) parts.push_back(count(manifest.speakerCount, "named speaker", "named speakers"));
    std::string text;
    for (const auto& part : parts) {
        // Every part starts with a number, so an empty text can only mean the first part, which
        // gets no separator before it.
        if (!text.empty()) text += " · ";
        text += part;
    }
    return text;
}

std::string analyzedBy(const AnalyzerConfig& config) {
    return config.model + " (" + std::string(displayName(config.provider)) + ")";
}

bool hasPromptOverride(const AnalyzerConfig& config) {
    // The presence test has to come first, because the right side dereferences the optional.
    return config.promptOverride && !text::trimmed(*config.promptOverride).empty();
}

Uuid preselectedSolution(const AISolutionList& solutions, const AnalyzerConfig& packageSettings) {
    const auto found = solutions.solutionFor(packageSettings);
    // A match that is built in is passed over too, and the list's default is taken even if it is
    // another solution than the match.
    if (found && !found->isBuiltIn()) return found->id;
    return solutions.defaultID();
}

std::string promptTitle(std::string_view typed, std::string_view packageTitle) {
    // Typed text of nothing but spaces and tabs trims to empty and falls back to the package's
    // title, which is used as it stands.
    auto title = text::trimmedHorizontally(typed);
    return title.empty() ? std::string(packageTitle) : title;
}

std::string prompt(AnalyzerConfig settings, bool useOverride, std::string_view typedTitle,
                   std::string_view packageTitle) {
    // The settings came by value, so this reset leaves the caller's override alone.
    if (!useOverride) settings.promptOverride.reset();
    return PromptAssembler::systemPrompt(settings, promptTitle(typedTitle, packageTitle));
}

AnalyzerConfig settingsAfterImport(const AnalyzerConfig& current, const AISolutionList& solutions, const Uuid& chosen,
                                   bool useOverride) {
    // The chosen id may no longer be in the list; the default then steps in, so there is a
    // solution to switch to.
    const auto solution = solutions.solution(chosen).value_or(solutions.defaultSolution());
    auto settings = usingSolution(current, solution);
    // Done after the switch, so it holds for the settings that are returned, whatever
    // usingSolution put in them.
    if (!useOverride) settings.promptOverride.reset();
    return settings;
}

std::vector<ReportRow> reportRows(const PackageImportReport& report) {
    std::vector<ReportRow> rows;
    // Recognized episodes, transcripts and analyses get a row even at zero; the other rows need a
    // count of at least 1.
    rows.push_back(
        {"Episodes recognized", std::to_string(report.matched) + " of " + std::to_string(report.episodesWithFiles)});
    if (report.episodesCreated >= 1) rows.push_back({"Episodes created", std::to_string(report.episodesCreated)});
    rows.push_back({"Transcripts", std::to_string(report.transcriptsImported)});
    rows.push_back({"Analyses", std::to_string(report.analysesImported)});
    if (report.diarizationsImported >= 1) {
        rows.push_back({"Diarizations", std::to_string(report.diarizationsImported)});
    }
    if (report.speakersAdded >= 1) rows.push_back({"Named speakers added", std::to_string(report.speakersAdded)});
    if (report.skippedExisting >= 1)
        rows.push_back({"Kept your own", std::to_string(report.skippedExisting) + " files"});
    if (report.unmatched >= 1) {
        // The third value is ReportRow's revealable flag, set only when the report names a folder
        // for the unmatched files.
        rows.push_back(
            {"Not recognized", std::to_string(report.unmatched) + " episodes", report.unmatchedFolder.has_value()});
    }
    return rows;
}

std::string reportDescription(const PackageImportReport& report) {
    const auto field = [](std::string_view name, std::int64_t value) {
        return std::string(name) + ": " + std::to_string(value) + ", ";
    };
    std::string text = "PackageImportReport(";
    text += field("episodesWithFiles", report.episodesWithFiles);
    text += field("episodesCreated", report.episodesCreated);
    text += field("matched", report.matched);
    text += field("transcriptsImported", report.transcriptsImported);
    text += field("analysesImported", report.analysesImported);
    text += field("diarizationsImported", report.diarizationsImported);
    text += field("speakersAdded", report.speakersAdded);
    text += field("skippedExisting", report.skippedExisting);
    text += field("unmatched", report.unmatched);
    text += "unmatchedFolder: ";
    // The folder goes last because field() ends in a comma and a space, which would otherwise
    // stand before the closing bracket.
    text += report.unmatchedFolder ? "Optional(file://" + report.unmatchedFolder->string() + "/)" : "nil";
    return text + ")";
}

}  // namespace velmarin::app::ImportPackageRules
