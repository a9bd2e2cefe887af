/*
 * Fetches an RSS update feed and picks the newest release above the running version. check()
 * downloads the feed, parse() turns its bytes into releases, and newerThan() compares versions. A
 * feed that can't be read as a whole throws UpdateFeedError, whereas a single unusable item is
 * just skipped. No result therefore means that nothing newer was found, not that the download
 * failed.
 */
#include "rules/UpdateFeed.h"

#include "rules/UpdatePolicy.h"
#include "support/HttpClient.h"
#include "support/Url.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace velmarin {

namespace {

// libxml2 stores a declared namespace prefix apart from the name, so an element "a:version" is
// found as "version".
std::string_view localName(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Looks at direct children only. The node belongs to the document and is valid only as long as
// that is.
const xmlNode* firstChild(const xmlNode* parent, std::string_view name) {
    for (const xmlNode* child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && localName(child) == name) return child;
    return nullptr;
}

// Only the element's own text and CDATA: entity references are never followed.
std::string textOf(const xmlNode* element) {
    std::string text;
    // Accepts null, so a missing element reads as empty text and callers can pass firstChild()
    // straight in.
    if (!element) return text;
    for (const xmlNode* child = element->children; child; child = child->next)
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text += reinterpret_cast<const char*>(child->content);
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    // For "  1.2\n" the text begins at 2 and ends at 4, which gives a length of 3.
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Lets unique_ptr free the tree on every way out of parse(), including the throws.
struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

}  // namespace

std::vector<UpdateFeed::Release> UpdateFeed::parse(std::string_view bytes) {
    // Checked before the size is narrowed to int for libxml2.
    if (bytes.size() > static_cast<std::size_t>(maxBytes)) throw UpdateFeedError("The update feed is too large.");
    xmlInitParser();
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!document) throw UpdateFeedError("The update feed is not valid XML.");
    // A feed has no use for a document type; refusing it keeps entity tricks out.
    if (document->intSubset || document->extSubset)
        throw UpdateFeedError("The update feed declares a document type, which is not accepted.");

    const xmlNode* root = xmlDocGetRootElement(document.get());
    // The root is tested for null before its name is read.
    const xmlNode* channel = root && localName(root) == "rss" ? firstChild(root, "channel") : nullptr;
    if (!channel) throw UpdateFeedError("The update feed is not an RSS feed.");

    std::vector<Release> releases;
    for (const xmlNode* item = channel->children; item; item = item->next) {
        if (item->type != XML_ELEMENT_NODE || localName(item) != "item") continue;
        Release release{textOf(firstChild(item, "version")), textOf(firstChild(item, "displayVersion")),
                        textOf(firstChild(item, "link"))};
        // Later comparisons need a readable version, so an item without one is dropped here.
        if (!Version::parse(release.version)) continue;
        const auto link = Url::parseAbsolute(release.link);
        // A web address names a host: "http:/path" parses, but leads nowhere.
        if (!link || !link->isHttpOrHttps() || link->host().empty()) continue;
        if (release.displayVersion.empty()) release.displayVersion = release.version;
        releases.push_back(std::move(release));
    }
    return releases;
}

std::optional<UpdateFeed::Release> UpdateFeed::newerThan(const std::vector<Release>& releases,
                                                         std::string_view currentVersion) {
    const auto current = Version::parse(currentVersion);
    if (!current) return std::nullopt;
    std::optional<Release> newest;
    std::optional<Version> newestVersion;
    for (const auto& release : releases) {
        const auto version = Version::parse(release.version);
        if (!version || *version <= *current) continue;
        // Strictly greater, so of two items with the same version the first in the feed wins.
        if (!newestVersion || *version > *newestVersion) {
            newest = release;
            newestVersion = version;
        }
    }
    return newest;
}

std::optional<UpdateFeed::Release> UpdateFeed::check(const HttpClient& client, const std::string& address,
                                                     std::string_view currentVersion, std::stop_token stop) {
    HttpRequest request;
    request.url = address;
    request.idleTimeout = std::chrono::seconds(30);
    // The same limit as in parse(), applied here to the response body.
    request.maxBodyBytes = maxBytes;
    HttpResponse response;
    try {
        response = client.send(request, stop);
    } catch (const HttpError& error) {
        // Transport errors become UpdateFeedError, the type parse() throws as well.
        throw UpdateFeedError(std::string("Couldn't read the update feed: ") + error.what());
    }
    if (!response.isSuccess())
        throw UpdateFeedError("The update feed answered with status " + std::to_string(response.status) + ".");
    return newerThan(parse(response.body), currentVersion);
}

}  // namespace velmarin
