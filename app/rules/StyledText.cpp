/*
 * Builds styled text through append(), which the constructor uses too, so empty input never makes
 * a run.
 */
#include "rules/StyledText.h"

namespace velmarin {

StyledText::StyledText(std::string_view text) { append(text, {}); }

void StyledText::append(std::string_view text, const InlineStyle& style) {
    if (text.empty()) return;
    // Extending the last run keeps neighbours of equal style from arising.
    if (!runs.empty() && runs.back().style == style) {
        runs.back().text.append(text);
        return;
    }
    runs.push_back({std::string(text), style});
}

std::string StyledText::plainText() const {
    std::string plain;
    for (const auto& run : runs) plain += run.text;
    return plain;
}

}  // namespace velmarin
