/*
 * Loads the help documents through a reader that the caller supplies and turns them into sidebar
 * rows, list markers and HTML. A sidebar row finds its heading through blockIdentifier, so the
 * view has to build the identifiers of its blocks with the same function, document name and block
 * position.
 */
#include "rules/HelpContents.h"

#include "support/RichText.h"
#include "support/Text.h"
#include "support/Url.h"

#include <algorithm>

namespace velmarin {

std::vector<HelpContents::LoadedDocument> HelpContents::load(const Reader& read) {
    std::vector<LoadedDocument> loaded;
    for (const auto& source : sources) {
        const auto bytes = read(source.fileName);
        if (!bytes || !text::isValidUtf8(*bytes)) continue;
        loaded.push_back({std::string(source.name), HelpDocument::parse(*bytes)});
    }
    return loaded;
}

std::vector<HelpContents::SidebarRow> HelpContents::sidebarRows(const LoadedDocument& loaded) {
    std::vector<SidebarRow> rows;
    for (const auto& heading : loaded.document.headings()) {
        if (heading.level >= 3) continue;
        // The index counts all blocks of the document, not the rows, so leaving out deeper
        // headings does not shift the identifiers of the rest.
        rows.push_back({heading.text, heading.level == 1, blockIdentifier(loaded.name, heading.index)});
    }
    return rows;
}

std::string HelpContents::blockIdentifier(std::string_view name, std::int64_t index) {
    return std::string(name) + "#" + std::to_string(index);
}

std::string HelpContents::listMarker(std::optional<std::int64_t> ordinal) {
    return ordinal ? std::to_string(*ordinal) + "." : "\u2022";
}

double HelpContents::listIndent(std::int64_t depth) noexcept {
    // Depth 1 gives 0 and depth 3 gives 48; depth 0 would give -24 and is raised to 0.
    return std::max<double>(0.0, static_cast<double>(depth - 1) * 24.0);
}

namespace {

// A link that does not parse as an absolute address is refused too, and its text then shows
// without an anchor.
bool isWebLink(const std::optional<std::string>& link) {
    if (!link) return false;
    const auto parsed = Url::parseAbsolute(*link);
    return parsed && parsed->isHttpOrHttps();
}

}  // namespace

std::string HelpContents::richText(const StyledText& text) {
    std::string out;
    for (const auto& run : text.runs) {
        const bool linked = isWebLink(run.style.link);
        if (linked) {
            out += "<a href=\"";
            RichText::appendEscaped(out, *run.style.link);
            out += "\">";
        }
        // Tags close in the reverse of this order so that they nest, and each run closes its own,
        // so no tag spans two runs.
        if (run.style.strong) out += "<b>";
        if (run.style.emphasis) out += "<i>";
        if (run.style.code) out += "<code>";
        RichText::appendEscaped(out, run.text);
        if (run.style.code) out += "</code>";
        if (run.style.emphasis) out += "</i>";
        if (run.style.strong) out += "</b>";
        if (linked) out += "</a>";
    }
    return out;
}

}  // namespace velmarin
