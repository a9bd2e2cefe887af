#pragma once

#include "rules/HelpDocument.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// What the help window shows: the documents that loaded, their sidebar rows
// and the layout values of list items.
class HelpContents {
public:
    struct Source {
        std::string_view name;      // section title, and the prefix of block identifiers
        std::string_view fileName;  // in the folder "Help", extension "md"
    };
    static constexpr std::array<Source, 2> sources = {Source{"About Velmarin", "About"},
                                                      Source{"How to use it", "HowTo"}};

    struct LoadedDocument {
        std::string name;
        HelpDocument document;
        friend bool operator==(const LoadedDocument&, const LoadedDocument&) = default;
    };

    // The bytes of "Help/{fileName}.md", or none when there is no such file.
    using Reader = std::function<std::optional<std::string>(std::string_view fileName)>;

    // The documents in source order; a missing one, or one that is not UTF-8,
    // is left out without a message.
    static std::vector<LoadedDocument> load(const Reader& read);

    struct SidebarRow {
        std::string text;
        bool emphasised = false;  // level 1: semibold
        std::string selection;    // equal to the identifier of the heading's block
        friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
    };
    // Headings of levels 1 and 2 only; deeper ones show in the text alone.
    static std::vector<SidebarRow> sidebarRows(const LoadedDocument& loaded);

    // "{name}#{index}": a sidebar row and its heading's block carry the same one.
    static std::string blockIdentifier(std::string_view name, std::int64_t index);

    // "•" for a bullet, "{ordinal}." for a numbered item.
    static std::string listMarker(std::optional<std::int64_t> ordinal);
    // Leading indent of a list item, in points.
    static double listIndent(std::int64_t depth) noexcept;

    // The text as the small HTML subset a text view renders: bold, italic,
    // code and links. Every character of the text itself is escaped, and
    // only http and https links become links.
    static std::string richText(const StyledText& text);
};

}  // namespace velmarin
