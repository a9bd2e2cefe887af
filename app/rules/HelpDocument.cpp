/*
 * Parses Markdown with cmark and flattens the tree into headings, paragraphs, list items and code
 * blocks. Walker follows the enter and exit events: a heading or paragraph opens a block, the
 * inline nodes inside append styled text to it, and its exit moves the block to the output. Stacks
 * of lists and styles stand for the nesting, so each push on enter needs its pop on exit. Quotes
 * leave no block of their own, and node types without a case, such as HTML blocks, are dropped.
 * The title and the table of contents are read from the finished list.
 */
#include "rules/HelpDocument.h"

#include <cmark.h>

#include <array>
#include <memory>
#include <utility>

namespace velmarin {

namespace {

// The line and paragraph separators trimmed from both ends of a code block.
constexpr std::array<std::string_view, 7> lineBreaks = {"\n",       "\r",           "\v",          "\f",
                                                        "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// Passes repeat until one removes nothing, because a separator can uncover one that stands earlier
// in the table: in "\r\n" at the front, "\n" matches only after "\r" is gone. Spaces and tabs
// stay, which keeps the indentation of the first code line.
std::string trimmedOfLineBreaks(std::string_view code) {
    for (bool trimmed = true; trimmed && !code.empty();) {
        trimmed = false;
        for (const auto lineBreak : lineBreaks) {
            if (code.starts_with(lineBreak)) {
                code.remove_prefix(lineBreak.size());
                trimmed = true;
            }
            if (code.ends_with(lineBreak)) {
                code.remove_suffix(lineBreak.size());
                trimmed = true;
            }
        }
    }
    return std::string(code);
}

std::string_view literal(cmark_node* node) {
    // cmark may return null here, and a string_view must not be built from null. The view points
    // into the node, so it is valid only while the tree lives.
    const char* text = cmark_node_get_literal(node);
    return text ? std::string_view(text) : std::string_view();
}

// A list the walk is inside of, the innermost one last in lists_. itemsEntered includes the
// current item, which is why the numbering subtracts 1.
struct ListFrame {
    bool ordered = false;
    std::int64_t start = 1;
    std::int64_t itemsEntered = 0;
};

// Walks the tree with cmark's iterator rather than by recursion, so deeply
// nested quotes or emphasis cannot exhaust the stack.
class Walker {
public:
    std::vector<HelpDocument::Block> walk(cmark_node* root) {
        std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(root), &cmark_iter_free);
        for (auto event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter.get())) {
            cmark_node* node = cmark_iter_get_node(iter.get());
            if (event == CMARK_EVENT_ENTER)
                enter(node);
            else if (event == CMARK_EVENT_EXIT)
                exit(node);
        }
        // The result is moved out and the other members are not reset, so a Walker is meant for
        // one walk.
        return std::move(output_);
    }

private:
    void enter(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_LIST:
            lists_.push_back({cmark_node_get_list_type(node) == CMARK_ORDERED_LIST,
                              static_cast<std::int64_t>(cmark_node_get_list_start(node)), 0});
            break;
        case CMARK_NODE_ITEM:
            ++itemDepth_;
            if (!lists_.empty()) ++lists_.back().itemsEntered;
            break;
        case CMARK_NODE_HEADING: open_ = HelpDocument::Block::heading(cmark_node_get_heading_level(node), {}); break;
        case CMARK_NODE_PARAGRAPH:
            // Inside a list the innermost item decides: its depth, and its number
            // when its own list is a numbered one. The number is the one a reader
            // sees: the list's start plus the item's position.
            if (itemDepth_ > 0) {
                // The second item of a list that starts at 3 gets 3 + 2 - 1 = 4. A further
                // paragraph in the same item becomes another block with the same number, and a
                // bullet list leaves the number empty.
                std::optional<std::int64_t> ordinal;
                if (!lists_.empty() && lists_.back().ordered)
                    ordinal = lists_.back().start + lists_.back().itemsEntered - 1;
                open_ = HelpDocument::Block::listItem(ordinal, itemDepth_, {});
            } else {
                open_ = HelpDocument::Block::paragraph({});
            }
            break;
        case CMARK_NODE_CODE_BLOCK:
            // A code block is a leaf with no exit event, so it goes to the output at once and
            // never passes through open_.
            if (const auto code = literal(node); !code.empty())
                output_.push_back(HelpDocument::Block::codeBlock(trimmedOfLineBreaks(code)));
            break;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:  // shown as the characters written, never interpreted
            append(literal(node), style());
            break;
        case CMARK_NODE_CODE: {
            // Inline code has no children, so a changed copy of the style is used once and nothing
            // is pushed; code inside bold text stays bold.
            auto code = style();
            code.code = true;
            append(literal(node), code);
            break;
        }
        // A plain line end inside a paragraph is only wrapping in the source and reads as a space;
        // a hard break stays a line end.
        case CMARK_NODE_SOFTBREAK: append(" ", style()); break;
        case CMARK_NODE_LINEBREAK: append("\n", style()); break;
        case CMARK_NODE_EMPH:
            // Pushing a copy of the enclosing style lets marks add up: emphasis inside a bold link
            // carries all three.
            styles_.push_back(style());
            styles_.back().emphasis = true;
            break;
        case CMARK_NODE_STRONG:
            styles_.push_back(style());
            styles_.back().strong = true;
            break;
        case CMARK_NODE_LINK: {
            styles_.push_back(style());
            const char* url = cmark_node_get_url(node);
            styles_.back().link = url ? url : "";
            break;
        }
        // The text nodes below append themselves, so the style is pushed unchanged just to match
        // the pop in exit.
        case CMARK_NODE_IMAGE:  // its description stands in as text
        case CMARK_NODE_CUSTOM_INLINE: styles_.push_back(style()); break;
        default: break;
        }
    }

    // Takes back what enter pushed. A type that pushes a style there and is not listed here would
    // leave its style on all the text that follows.
    void exit(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_LIST:
            if (!lists_.empty()) lists_.pop_back();
            break;
        case CMARK_NODE_ITEM: --itemDepth_; break;
        case CMARK_NODE_HEADING:
        case CMARK_NODE_PARAGRAPH:
            // A block without any text gives no block, as an empty heading shows nothing.
            if (open_ && !open_->text.empty()) output_.push_back(std::move(*open_));
            // Moving the block out leaves open_ engaged, so without the reset later text could
            // land in a spent block.
            open_.reset();
            break;
        case CMARK_NODE_EMPH:
        case CMARK_NODE_STRONG:
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
        case CMARK_NODE_CUSTOM_INLINE:
            if (!styles_.empty()) styles_.pop_back();
            break;
        default: break;
        }
    }

    InlineStyle style() const { return styles_.empty() ? InlineStyle{} : styles_.back(); }

    void append(std::string_view text, const InlineStyle& style) {
        // Text that arrives while no heading or paragraph is open has no block to join and is
        // dropped.
        if (open_) open_->text.append(text, style);
    }

    std::vector<HelpDocument::Block> output_;
    // Headings and paragraphs cannot contain one another in Markdown, so one slot is enough.
    std::optional<HelpDocument::Block> open_;
    std::vector<ListFrame> lists_;
    std::vector<InlineStyle> styles_;
    // Counts the open items of all nested lists, so an item in a list within a list has depth 2.
    std::int64_t itemDepth_ = 0;
};

}  // namespace

// Equality compares all fields, so this and the other factories leave the fields their kind does
// not use at their defaults.
HelpDocument::Block HelpDocument::Block::heading(std::int64_t level, StyledText text) {
    Block block;
    block.kind = Kind::heading;
    block.level = level;
    block.text = std::move(text);
    return block;
}

HelpDocument::Block HelpDocument::Block::paragraph(StyledText text) {
    Block block;
    block.kind = Kind::paragraph;
    block.text = std::move(text);
    return block;
}

HelpDocument::Block HelpDocument::Block::listItem(std::optional<std::int64_t> ordinal, std::int64_t depth,
                                                  StyledText text) {
    Block block;
    block.kind = Kind::listItem;
    block.ordinal = ordinal;
    block.depth = depth;
    block.text = std::move(text);
    return block;
}

HelpDocument::Block HelpDocument::Block::codeBlock(std::string code) {
    Block block;
    block.kind = Kind::code;
    block.code = std::move(code);
    return block;
}

std::string HelpDocument::Block::plainText() const { return kind == Kind::code ? code : text.plainText(); }

HelpDocument::HelpDocument(std::vector<Block> blocks) : blocks(std::move(blocks)) {}

HelpDocument HelpDocument::parse(std::string_view markdown) {
    // cmark's own free function releases the whole tree, on the early return as well; the walk
    // must be over by then, as it reads the nodes.
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> root(
        cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8),
        &cmark_node_free);
    if (!root) return HelpDocument({Block::paragraph(StyledText(markdown))});
    return HelpDocument(Walker().walk(root.get()));
}

std::optional<std::string> HelpDocument::title() const {
    for (const auto& block : blocks)
        if (block.kind == Block::Kind::heading && block.level == 1) return block.text.plainText();
    return std::nullopt;
}

std::vector<HelpDocument::Heading> HelpDocument::headings() const {
    std::vector<Heading> headings;
    // The index counts every block: a heading after one opening paragraph gets 1.
    // HelpContents::sidebarRows builds its identifiers from this number.
    for (std::size_t index = 0; index < blocks.size(); ++index)
        if (blocks[index].kind == Block::Kind::heading)
            headings.push_back({blocks[index].level, blocks[index].text.plainText(), static_cast<std::int64_t>(index)});
    return headings;
}

}  // namespace velmarin
