#pragma once

#include <string>
#include <string_view>

namespace velmarin {

// Text put into the rich text of a view. Pure; any thread may call.
namespace RichText {

// The text escaped so that nothing in it is read as markup, quotes included
// (it may stand in an attribute), with line breaks kept as breaks.
std::string escaped(std::string_view text);

// escaped() appended to out.
void appendEscaped(std::string& out, std::string_view text);

}  // namespace RichText

}  // namespace velmarin
