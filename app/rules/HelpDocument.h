#pragma once

#include "rules/StyledText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// A help text in Markdown cut into a flat list of blocks that a view lays out
// one after another and a table of contents points into. A plain value: any
// thread may parse and read it.
class HelpDocument {
public:
    struct Block {
        enum class Kind { heading, paragraph, listItem, code };

        Kind kind = Kind::paragraph;
        std::int64_t level = 0;               // heading: 1 to 6
        std::optional<std::int64_t> ordinal;  // listItem of a numbered list
        std::int64_t depth = 0;               // listItem: 1 for a top-level list
        StyledText text;                      // heading, paragraph, listItem
        std::string code;                     // code

        static Block heading(std::int64_t level, StyledText text);
        static Block paragraph(StyledText text);
        static Block listItem(std::optional<std::int64_t> ordinal, std::int64_t depth, StyledText text);
        static Block codeBlock(std::string code);

        // The characters without formatting; the string itself for code.
        std::string plainText() const;

        friend bool operator==(const Block&, const Block&) = default;
    };

    // One entry of the table of contents.
    struct Heading {
        std::int64_t level = 0;
        std::string text;
        std::int64_t index = 0;  // position of the heading's block in blocks

        std::int64_t id() const noexcept { return index; }
        friend bool operator==(const Heading&, const Heading&) = default;
    };

    HelpDocument() = default;
    explicit HelpDocument(std::vector<Block> blocks);

    // Never fails: a text the parser refuses becomes one paragraph. Bytes that
    // are not UTF-8 read as U+FFFD.
    static HelpDocument parse(std::string_view markdown);

    std::vector<Block> blocks;

    // Plain text of the first level-1 heading.
    std::optional<std::string> title() const;
    // Every heading of every level, in document order.
    std::vector<Heading> headings() const;

    friend bool operator==(const HelpDocument&, const HelpDocument&) = default;
};

}  // namespace velmarin
