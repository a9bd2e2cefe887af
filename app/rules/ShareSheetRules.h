#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/PublishSheetRules.h"
#include "rules/RunStages.h"

namespace velmarin::app::sharesheet {

// A share is busy while its package is written or sent.
bool isBusy(const ShareStage* stage);

// "Share Again" after a sent package, "Try Again" when a failed share can
// resume, otherwise "Share".
std::string shareTitle(const ShareStage* stage);

// The name as it goes to the site: spaces and tabs trimmed, line breaks kept.
std::string submitterName(std::string_view typed);

// The share button: not busy, a token, at least one analysed episode counted
// and a name.
bool canShare(const ShareStage* stage, bool hasToken, std::optional<std::int64_t> analyzed, std::string_view submitter);

// The "Analyses" value: "…" while uncounted, "1 episode", else "%lld episodes".
std::string analysesText(std::optional<std::int64_t> analyzed);

// A hand-written prompt that is more than white space and line breaks.
bool hasOwnPrompt(const std::optional<std::string>& promptOverride);

// One row of the progress section.
struct Row {
    enum class Kind {
        label,       // symbol and text
        bar,         // text as its title, fraction and valueText
        caption,     // small secondary text
        callout,     // a reason as the site gave it
        pageButton,  // "Show Its Page", opening link
        kept,        // "Kept in Downloads" with the file at link and a reveal button
    };
    using Tone = publishsheet::ProgressRow::Tone;
    Kind kind = Kind::label;
    std::string text;
    std::string symbol;
    Tone tone = Tone::plain;
    double fraction = 0;
    std::string valueText;
    std::string link;  // a web address or a file path
    bool operator==(const Row&) const = default;
};
// `siteHost` names the sharing site in the texts.
std::vector<Row> progressRows(const ShareStage& stage, std::string_view siteHost);

}  // namespace velmarin::app::sharesheet
