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

// Numeric character references and the small table of named entities
// (exact letter case); anything else stays as written.
std::string decodeEntities(std::string_view text);

}  // namespace HTMLText
}  // namespace velmarin
