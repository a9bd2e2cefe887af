/*
 * Rebuilds feed markup as a short list of plain tags: libxml2 parses the input into a tree, and a
 * new string is written from that tree, so text and addresses get out only through an escape and
 * tags only by name. `sanitized` runs the steps in order: named references become numbers, the
 * result is parsed, and `write` walks the nodes recursively, appending to one output string.
 * `isWebLink` decides during the walk which links keep their address. The functions share nothing
 * but constants.
 */
#include "rules/NotesHtml.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>

#include "feeds/NamedReferences.h"
#include "support/RichText.h"

namespace velmarin::NotesHtml {

namespace {

// Bounds the recursion of `write`. The walk starts at depth 0, so an element met at depth 64 is
// skipped with its content, while text lying directly at that depth is still written.
constexpr std::size_t maximumDepth = 64;

// Kept as they are, without attributes.
constexpr std::array keptTags{"p",  "br", "b",  "strong", "i",          "em",  "u",    "ul", "ol",  "li",
                              "h1", "h2", "h3", "h4",     "blockquote", "pre", "code", "hr", "sub", "sup"};
// Dropped with everything inside them.
constexpr std::array droppedTags{"script", "style", "iframe", "object", "embed",    "form",  "noscript", "template",
                                 "svg",    "math",  "head",   "title",  "frameset", "frame", "audio",    "video"};

template <std::size_t N>
bool among(const std::array<const char*, N>& names, std::string_view name) {
    // The comparison is exact and the lists are in lower case, so the name must be lowered before
    // it is looked up.
    return std::any_of(names.begin(), names.end(), [&](const char* entry) { return name == entry; });
}

std::string attribute(xmlNode* node, const char* name) {
    // libxml2 hands out an allocated copy that the caller must free. A missing attribute and an
    // empty one both come back as an empty string.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// The address as it may stand between quotes: a quote, a space or a control
// character (a line break would become markup when escaped) is written as %XX.
std::string quotedAddress(std::string_view address) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : address) {
        // Without the cast, a signed char above 0x7F would be negative and pass the test for
        // control characters. As it is, the bytes of UTF-8 letters stay unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"') {
            out += '%';
            // The high half comes first: a double quote is 0x22 and gives "%22", a line feed is
            // 0x0A and gives "%0A".
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Where line breaks in text are kept: notes without any markup, and
// preformatted text. In markup elsewhere a line break is only a space.
struct Breaks {
    bool kept = false;
};

// Siblings are handled by the loop and children by recursion, so only nesting uses up depth, not
// the number of nodes. `breaks` is passed by value, so a change made for one element ends with
// that element.
void write(xmlNode* node, std::string& out, std::size_t depth, Breaks breaks) {
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (!node->content) continue;
            std::string text(reinterpret_cast<const char*>(node->content));
            if (!breaks.kept)
                std::replace_if(
                    text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
            out += RichText::escaped(text);
            continue;
        }
        // Comments, the doctype and other nodes that are neither text nor elements write nothing.
        if (node->type != XML_ELEMENT_NODE || !node->name) continue;
        std::string name(reinterpret_cast<const char*>(node->name));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // This has to come before the general case below, where an unlisted tag such as "span"
        // loses only its tags and its content is still written.
        if (among(droppedTags, name)) continue;
        if (depth >= maximumDepth) continue;
        if (name == "img") {
            const auto alt = attribute(node, "alt");
            // The description is the only part of a picture that is used; a picture without one
            // leaves no trace.
            if (!alt.empty()) out += "[" + RichText::escaped(alt) + "]";
            continue;
        }
        if (name == "a") {
            const auto href = attribute(node, "href");
            // A link with another kind of address, or none, keeps its words and loses only the tag
            // around them.
            if (isWebLink(href)) {
                out += "<a href=\"" + RichText::escaped(quotedAddress(href)) + "\">";
                write(node->children, out, depth + 1, breaks);
                out += "</a>";
            } else {
                write(node->children, out, depth + 1, breaks);
            }
            continue;
        }
        const bool kept = among(keptTags, name);
        if (kept) out += "<" + name + ">";
        // These two have no content in HTML, so they get neither a walk of children nor a closing
        // tag.
        if (name == "br" || name == "hr") continue;
        // "pre" turns kept line breaks on for everything inside it, and tags nested in it inherit
        // that. No tag turns them off again.
        write(node->children, out, depth + 1, name == "pre" ? Breaks{true} : breaks);
        if (kept) out += "</" + name + ">";
        // Blocks that are not kept still end their line.
        if (!kept && (name == "div" || name == "section" || name == "tr" || name == "h5" || name == "h6"))
            out += "<br>";
    }
}

bool isAsciiAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void appendNumericReference(std::string& out, char32_t character) {
    // Eight hexadecimal digits hold any 32-bit value, so the conversion can't run out of room.
    // U+2713 is written as "&#x2713;".
    char digits[8];
    const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(character), 16);
    out += "&#x";
    out.append(digits, written.ptr);
    out += ';';
}

// libxml2's HTML parser knows only HTML 4's names (and reads "&lang;" as
// HTML 4 did): every "&name;" of the table that titles are decoded with and
// that libxml2 reads otherwise becomes a numeric reference first, so the
// notes read as the titles do. "&amp;check;" stays "&check;" as text.
std::string withNamesAsNumbers(std::string_view html) {
    std::string out;
    // Everything before this offset is already in `out` or was replaced. It stays 0 until the
    // first replacement, which the end of the function relies on.
    std::size_t copied = 0;
    for (std::size_t at = html.find('&'); at != std::string_view::npos; at = html.find('&', at + 1)) {
        std::size_t end = at + 1;
        while (end < html.size() && isAsciiAlphanumeric(html[end])) ++end;
        // A bare "&", a numeric "&#…" and a name without its semicolon stay as they are; the
        // search goes on right behind the "&".
        if (end == at + 1 || end >= html.size() || html[end] != ';') continue;
        const std::string name(html.substr(at + 1, end - at - 1));
        const HTMLText::NamedReference* row = HTMLText::namedReference(name);
        if (!row) continue;
        const htmlEntityDesc* known = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
        // A second value of 0 means the name stands for one character. A name for two characters
        // is always rewritten, because libxml2's entry holds a single value.
        if (known && row->second == 0 && known->value == row->first) {
            // Moving to the semicolon resumes the search behind the whole reference, so
            // "&amp;check;" is passed over at "&amp;" and the "check;" left over has no "&" of its
            // own.
            at = end;
            continue;
        }
        if (out.empty()) out.reserve(html.size() + 16);
        // Copies the untouched stretch since the last replacement; the number then takes the place
        // of the reference, semicolon included.
        out.append(html.substr(copied, at - copied));
        appendNumericReference(out, row->first);
        if (row->second != 0) appendNumericReference(out, row->second);
        copied = end + 1;
        at = end;
    }
    // No replacement was made, so `out` is empty and the input is returned as it came.
    if (copied == 0) return std::string(html);
    out.append(html.substr(copied));
    return out;
}

}  // namespace

bool isWebLink(std::string_view address) {
    auto startsWith = [&](std::string_view scheme) {
        if (address.size() <= scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

std::string sanitized(std::string_view html) {
    if (html.empty()) return {};
    struct FreeDocument {
        void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
    };
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    // At most 16 MiB are read. The limit is applied again to the rewritten text, since a number
    // can be longer than the name it replaces; it also keeps the length within the int that
    // libxml2 takes.
    const std::string parsed = withNamesAsNumbers(html.substr(0, std::min<std::size_t>(html.size(), 1 << 24)));
    std::unique_ptr<xmlDoc, FreeDocument> document(htmlReadMemory(
        parsed.data(), static_cast<int>(std::min<std::size_t>(parsed.size(), 1 << 24)), nullptr, "UTF-8", options));
    // When no tree can be made, the notes appear as literal text with their markup visible.
    if (!document) return RichText::escaped(html);
    std::string out;
    // libxml2 puts "html" and "body" around the content; neither is a kept tag, so they write
    // nothing but use up a level of depth each. Input without any "<" counts as plain text and
    // keeps its line breaks.
    write(document->children, out, 0, Breaks{html.find('<') == std::string_view::npos});
    return out;
}

}  // namespace velmarin::NotesHtml
