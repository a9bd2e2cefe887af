/*
 * Decides whether a podcast's checklist shows and fills its five steps from one Facts value. Apart
 * from Dimensions, a step starts out with its done flag and no button, and the branch for an
 * unfinished step then adds the detail, button and action. No step reads another step; they are
 * linked only through the facts they share. The hidden flag arrives in Facts, and only its
 * settings key is built here.
 */
#include "rules/GettingStartedRules.h"

#include <algorithm>

namespace velmarin::app::GettingStartedRules {

// One transcribed and one analyzed episode are enough to end the checklist, even with 50 more
// waiting.
bool shouldShow(const Facts& facts) {
    if (facts.dismissed || facts.episodes == 0) return false;
    return facts.transcribed == 0 || facts.analyzed == 0;
}

std::array<Step, 5> steps(const Facts& facts) {
    const auto count = [](std::int64_t value) { return std::to_string(value); };
    std::array<Step, 5> steps;

    Step& model = steps[0];
    model = {1, "Whisper model", facts.whisperModel.has_value(), "", "", Action::none, true};
    if (model.done) {
        model.detail = *facts.whisperModel;
    } else {
        model.detail = "Download one in Settings";
        model.button = "Open Settings…";
        model.action = Action::openSettings;
    }

    Step& transcribe = steps[1];
    // Done means at least one episode, not all of them; the detail then carries the progress, as
    // in "3 of 40".
    transcribe = {2, "Transcribe", facts.transcribed >= 1, "", "", Action::none, true};
    if (transcribe.done) {
        transcribe.detail = count(facts.transcribed) + " of " + count(facts.episodes);
    } else {
        transcribe.detail = facts.transcriptionsRunning ? "Running…" : "Every episode, or right-click a few";
        transcribe.button = "Transcribe All";
        transcribe.action = Action::transcribeAll;
        // Without audio to transcribe the button would do nothing.
        transcribe.buttonEnabled = facts.whisperModel.has_value() && !facts.transcriptionsRunning &&
                                   facts.transcribable > 0;
    }

    Step& solution = steps[2];
    solution = {3, "AI solution", facts.canAnalyze, "", "", Action::none, true};
    if (solution.done) {
        solution.detail = facts.solutionName;
    } else {
        solution.detail = "Add an API key in Settings";
        solution.button = "Open Settings…";
        solution.action = Action::openSettings;
    }

    // Never done: the dimensions are always worth a look.
    steps[3] = {
        4,   "Dimensions", false, "Hosts, guests, topics: tune them for this show", "Analyzer Tab", Action::analyzerTab,
        true};

    Step& analyze = steps[4];
    analyze = {5, "Analyze", facts.analyzed >= 1, "", "", Action::none, true};
    if (analyze.done) {
        // The larger count serves as the total, so the text never claims more than the whole: 5
        // analyzed with 3 transcribed reads "5 of 5", not "5 of 3".
        analyze.detail = count(facts.analyzed) + " of " + count(std::max(facts.transcribed, facts.analyzed));
    } else {
        analyze.detail = facts.analysesRunning ? "Running…" : "Tag every transcribed episode";
        analyze.button = "Analyze All";
        analyze.action = Action::analyzeAll;
        analyze.buttonEnabled = facts.canAnalyze && facts.transcribed > 0 && !facts.analysesRunning;
    }
    return steps;
}

std::string dismissedKey(const std::string& podcastUuidText) {
    std::string upper = podcastUuidText;
    // Only a to z change, without regard to the locale, so the same UUID gives the same key
    // everywhere; digits and hyphens pass through, and "ab-1f" becomes "AB-1F".
    std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return "gettingStartedDismissed." + upper;
}

}  // namespace velmarin::app::GettingStartedRules
