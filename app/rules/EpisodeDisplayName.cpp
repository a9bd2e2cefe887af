/*
 * Takes the first of title, date and file name that is not blank; blankness is judged on a trimmed
 * view, but the text goes out untrimmed.
 */
#include "rules/EpisodeDisplayName.h"

#include "support/Text.h"

namespace velmarin::app::EpisodeDisplayName {

std::string of(std::string_view title, std::string_view dateText, const std::optional<Url>& enclosureURL) {
    if (!text::trimmedView(title).empty()) return std::string(title);
    if (!text::trimmedView(dateText).empty()) return "Episode of " + std::string(dateText);
    if (enclosureURL) {
        const std::string file = enclosureURL->lastPathComponent();
        if (!text::trimmedView(file).empty()) return file;
    }
    return std::string(untitled);
}

}  // namespace velmarin::app::EpisodeDisplayName
