#pragma once

// Qt-free rules of the copy-and-paste sheet: what it shows for a queue
// position, the texts of a failed paste, and the summary of a kept answer.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/Analysis.h"
#include "analysis/AnalyzerConfig.h"

namespace velmarin::app::ManualAnalysisRules {

inline constexpr std::string_view instructions =
    "Copy the text below and paste it into a <b>NEW CHAT</b> in the chatbot of your choice: ChatGPT, Claude, "
    "Gemini, or another. Then copy its whole answer and come back here to paste it. The answer is kept as this "
    "episode's analysis, the same as one from a provider.";
inline constexpr std::string_view lengthHelp =
    "Long transcripts may be more than a chatbot takes in one message; the Analyzer tab's transcript limit "
    "shortens them.";
inline constexpr std::string_view noTextProblem = "The clipboard holds no text. Copy the chatbot's answer first.";
inline constexpr std::string_view promptPastedProblem =
    "That is the prompt itself, still on the clipboard. Copy the chatbot's answer, then paste.";

struct Position {
    int episodes = 0;  // in the queue
    int index = 0;     // of the current episode
    int done = 0;      // answers kept since the sheet opened
    bool hasRequest = false;
    bool busy = false;  // an answer is being applied
    bool copied = false;
};

struct SheetState {
    std::string progress;  // empty for fewer than 2 episodes
    bool showsSkip = false;
    std::string closeTitle;  // "Cancel" or "Done"
    std::string copyTitle;   // "Copy Prompt" or "Copied"
    bool copyEnabled = false;
    bool pasteEnabled = false;
    bool operator==(const SheetState&) const = default;
};
SheetState sheetState(const Position& position);

// Whether index is below the last position (Skip moves on, a kept answer
// moves on rather than closing).
bool hasNext(int episodes, int index);

// True when the clipboard gave nothing worth handing over: no text, or
// only white space and line breaks.
bool isBlankAnswer(const std::optional<std::string>& clipboard);

// The message for a failed apply: the prompt pasted back, or anything else
// framed with what to do.
std::string applyProblem(const std::exception_ptr& error);

// "Kept: " and one part per dimension in order: "Label: first value" (or
// "none") for numbers and yes/no, "N label" in lower case for people and terms.
std::string summary(const Analysis& analysis, const AnalyzerConfig& config);

}  // namespace velmarin::app::ManualAnalysisRules
