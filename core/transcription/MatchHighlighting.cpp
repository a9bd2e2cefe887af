#include "transcription/MatchHighlighting.h"

#include "support/RichText.h"
#include "support/Text.h"

namespace velmarin::MatchHighlighting {

std::vector<TextRange> ranges(std::string_view text, std::string_view query) {
    std::vector<TextRange> found;
    if (query.empty()) {
        return found;
    }
    const std::string needle = text::fold(query);
    if (needle.empty()) {
        return found;  // only marks: nothing to find, and no loop on an empty match
    }
    const text::FoldedText folded = text::foldWithMap(text);
    const auto& map = folded.originalOffset;  // one entry per folded byte, plus the end

    // A folded offset maps back when it is where an original character starts
    // (or the very end); inside one character's expansion it does not.
    auto mapsBack = [&](std::size_t offset) {
        return offset == 0 || offset == folded.folded.size() || map[offset - 1] != map[offset];
    };

    std::size_t from = 0;
    while (from <= folded.folded.size()) {
        std::size_t at = folded.folded.find(needle, from);
        if (at == std::string::npos) {
            break;
        }
        std::size_t end = at + needle.size();
        if (mapsBack(at) && mapsBack(end)) {
            found.push_back(TextRange{map[at], map[end]});
        }
        from = end;
    }
    return found;
}

std::string richText(std::string_view text, std::string_view query, const Markup& markup) {
    std::string out;
    std::size_t done = 0;
    for (const auto& range : ranges(text, query)) {
        RichText::appendEscaped(out, text.substr(done, range.begin - done));
        out += markup.open;
        RichText::appendEscaped(out, text.substr(range.begin, range.end - range.begin));
        out += markup.close;
        done = range.end;
    }
    RichText::appendEscaped(out, text.substr(done));
    return out;
}

}  // namespace velmarin::MatchHighlighting
