#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velmarin::app::GettingStartedRules {

// What the checklist of one podcast is drawn from.
struct Facts {
    bool dismissed = false;
    std::int64_t episodes = 0;
    std::int64_t transcribed = 0;
    std::int64_t analyzed = 0;
    // Not transcribed yet, with audio to transcribe: what Transcribe All would take.
    std::int64_t transcribable = 0;
    std::optional<std::string> whisperModel;  // display name of the chosen model; none without one
    bool transcriptionsRunning = false;
    bool canAnalyze = false;
    std::string solutionName;  // the matching AI solution's name, else the settings' model
    bool analysesRunning = false;
};

enum class Action { none, openSettings, transcribeAll, analyzerTab, analyzeAll };

struct Step {
    int number = 0;  // 1 to 5
    std::string title;
    bool done = false;
    std::string detail;
    std::string button;  // empty when done
    Action action = Action::none;
    bool buttonEnabled = true;
};

// Hidden for good, no episodes, or at least one transcribed and one analyzed.
bool shouldShow(const Facts& facts);
std::array<Step, 5> steps(const Facts& facts);

// The settings key of the hidden flag: the podcast's UUID in upper case.
std::string dismissedKey(const std::string& podcastUuidText);

}  // namespace velmarin::app::GettingStartedRules
