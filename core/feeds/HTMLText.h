#pragma once

#include <string>
#include <string_view>

namespace velmarin {

// Feed titles and show notes to plain text: blocks become line breaks, list
// items "- ", scripts and styles go, entities are decoded, blank lines
// collapse. Ordered pattern replacements, not an HTML parser: malformed
// markup never fails, it only converts less well. Safe from any thread.
namespace HTMLText {

std::string plainText(std::string_view html);

// Numeric character references and HTML's named ones (exact letter case),
// each with its ";", as plainText decodes them. Anything else stays as written.
std::string decodeEntities(std::string_view text);

// The first steps of plainText, one at a time: line breaks, then block ends,
// list items and block starts become line marks ("\n", "- "), other markup
// stays. Each step is the pattern named in HTMLText.cpp, applied to every tag.
enum class TagStepKind { lineBreak, blockEnd, listItem, blockStart };
std::string withTagsReplaced(std::string_view html, TagStepKind step);

}  // namespace HTMLText
}  // namespace velmarin
