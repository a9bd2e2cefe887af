/*
 * Replaces markup characters and line feeds in a single pass over the bytes, so an ampersand that
 * a replacement brings in isn't escaped again.
 */
#include "support/RichText.h"

namespace velmarin::RichText {

void appendEscaped(std::string& out, std::string_view text) {
    for (char character : text) {
        switch (character) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\n': out += "<br/>"; break;
        default: out += character; break;
        }
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    // A lower bound, as each byte yields at least one.
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

}  // namespace velmarin::RichText
