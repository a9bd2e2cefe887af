/*
 * Sanitizes the bytes and aborts if the result holds markup outside a fixed list. The entry point
 * cuts out the text between each pair of angle brackets and allowedTag judges it. The raw input
 * also goes straight to isWebLink.
 */
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "rules/NotesHtml.h"

namespace {

// What the cleaner may leave as markup: plain tags without attributes, and
// links to web addresses. Anything else means outside markup got through.
bool allowedTag(std::string_view tag) {
    static constexpr std::array plain{"p",  "br", "b",  "strong",     "i",   "em",   "u",  "ul",  "ol",  "li", "h1",
                                      "h2", "h3", "h4", "blockquote", "pre", "code", "hr", "sub", "sup", "a"};
    if (tag == "br/") return true;
    std::string_view name = tag;
    // A closing tag is judged by its bare name, so "/p" passes as "p".
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    for (const char* kept : plain)
        if (name == kept) return true;
    constexpr std::string_view link = "a href=\"";
    if (!tag.starts_with(link) || !tag.ends_with('"')) return false;
    // For a href="x" the tag has 10 characters and the prefix 8, so one character, x, is taken.
    // The bare prefix passes both tests above too; its count wraps to npos and the address is
    // empty.
    const auto address = tag.substr(link.size(), tag.size() - link.size() - 1);
    return address.find('"') == std::string_view::npos && velmarin::NotesHtml::isWebLink(address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto html = velmarin::fuzz::text(data, size);
    const std::string shown = velmarin::NotesHtml::sanitized(html);
    for (std::size_t open = shown.find('<'); open != std::string::npos; open = shown.find('<', open + 1)) {
        const auto close = shown.find('>', open);
        if (close == std::string::npos) std::abort();
        const std::string_view tag(shown.data() + open + 1, close - open - 1);
        if (tag.find('<') != std::string_view::npos || !allowedTag(tag)) std::abort();
    }
    velmarin::NotesHtml::isWebLink(html);
    return 0;
}
