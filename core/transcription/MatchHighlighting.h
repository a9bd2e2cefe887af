#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Marks every occurrence of a search query in a line of transcript text.
// Pure; any thread may call.
namespace MatchHighlighting {

// A stretch of the original text, in bytes.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const TextRange&) const = default;
};

// Occurrences of the query, case and accents ignored, searched left to right
// so they never overlap. An occurrence that begins or ends inside a single
// character of the text (part of a ligature, say) is left out. An empty query
// gives none.
std::vector<TextRange> ranges(std::string_view text, std::string_view query);

// The markup put around each occurrence: ours, never from outside.
struct Markup {
    std::string open = "<b style=\"background-color: rgba(255, 255, 0, 0.35)\">";
    std::string close = "</b>";
};

// Rich text for a view: the text escaped as plain text (line breaks kept),
// with only the occurrences wrapped in the markup.
std::string richText(std::string_view text, std::string_view query, const Markup& markup = {});

}  // namespace MatchHighlighting

}  // namespace velmarin
