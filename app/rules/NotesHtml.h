#pragma once

#include <string>
#include <string_view>

namespace velmarin {

// Show notes from a feed, made safe to show as rich text: only simple text
// markup survives; scripts, styles, frames and forms go with their content;
// pictures are never fetched (their description stays as text); a link keeps
// its address only when it is http or https. Any thread.
namespace NotesHtml {

std::string sanitized(std::string_view html);

// Whether an address from outside may be opened: http and https only.
bool isWebLink(std::string_view address);

}  // namespace NotesHtml

}  // namespace velmarin
