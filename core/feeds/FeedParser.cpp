#include "feeds/FeedParser.h"

#include "feeds/FeedDates.h"
#include "feeds/FeedError.h"
#include "feeds/HTMLText.h"
#include "support/Text.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmarin::FeedParser {
namespace {

struct Item {
    std::string guid, title, pubDate, description, contentEncoded, itunesSummary, link, enclosureURL,
        enclosureLength, enclosureType, duration, episodeType, episode, season, image;
};

// Collects the raw texts of the channel and item elements it knows; the feed
// is assembled once the document has been read.
struct RSSDelegate {
    bool sawChannel = false;
    bool sawEndOfRSS = false;
    std::string channelTitle, channelDescription, channelSummary, channelLink, channelImage, channelItunesImage,
        channelAuthor;
    std::vector<Item> items;
    // Element names stay valid for the whole parse: libxml2 keeps them in its dictionary.
    std::vector<std::string_view> path;
    std::string text;
    std::optional<Item> current;

    void start(std::string_view name, const xmlChar** attributes);
    void end(std::string_view name);
};

std::string attribute(const xmlChar** attributes, const char* wanted) {
    for (const xmlChar** a = attributes; a && a[0]; a += 2)
        if (std::strcmp(reinterpret_cast<const char*>(a[0]), wanted) == 0)
            return a[1] ? reinterpret_cast<const char*>(a[1]) : "";
    return {};
}

void RSSDelegate::start(std::string_view name, const xmlChar** attributes) {
    path.push_back(name);
    text.clear();
    if (name == "channel") {
        sawChannel = true;
    } else if (name == "item") {
        current.emplace();  // an item still open is dropped
    } else if (name == "enclosure") {
        if (current) {
            current->enclosureURL = attribute(attributes, "url");
            current->enclosureLength = attribute(attributes, "length");
            current->enclosureType = attribute(attributes, "type");
        }
    } else if (name == "itunes:image") {
        (current ? current->image : channelItunesImage) = attribute(attributes, "href");
    }
}

void RSSDelegate::end(std::string_view name) {
    if (name == "rss") sawEndOfRSS = true;
    if (!current) {
        if (path.size() >= 2) {
            const std::string_view parent = path[path.size() - 2];
            std::string* field = nullptr;
            if (parent == "channel") {
                if (name == "title") field = &channelTitle;
                else if (name == "description") field = &channelDescription;
                else if (name == "itunes:summary") field = &channelSummary;
                else if (name == "link") field = &channelLink;
                else if (name == "itunes:author") field = &channelAuthor;
            } else if (parent == "image" && name == "url") {
                field = &channelImage;
            }
            if (field) *field = text;
        }
    } else if (name == "item") {
        items.push_back(std::move(*current));
        current.reset();
    } else {
        Item& item = *current;
        std::string* field = nullptr;
        if (name == "guid") {
            item.guid = text::trimmed(text);
        } else if (name == "title") field = &item.title;
        else if (name == "pubDate") field = &item.pubDate;
        else if (name == "description") field = &item.description;
        else if (name == "content:encoded") field = &item.contentEncoded;
        else if (name == "itunes:summary") field = &item.itunesSummary;
        else if (name == "link") field = &item.link;
        else if (name == "itunes:duration") field = &item.duration;
        else if (name == "itunes:episodeType") field = &item.episodeType;
        else if (name == "itunes:episode") field = &item.episode;
        else if (name == "itunes:season") field = &item.season;
        if (field) *field = text;
    }
    if (!path.empty()) path.pop_back();
    text.clear();
}

RSSDelegate& delegateOf(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return *static_cast<RSSDelegate*>(parser->_private);
}

void onStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
    delegateOf(context).start(reinterpret_cast<const char*>(name), attributes);
}

void onEndElement(void* context, const xmlChar* name) {
    delegateOf(context).end(reinterpret_cast<const char*>(name));
}

void onCharacters(void* context, const xmlChar* characters, int length) {
    delegateOf(context).text.append(reinterpret_cast<const char*>(characters), static_cast<std::size_t>(length));
}

void ignoreMessage(void*, const char*, ...) {}

void ignoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

// External entities are never fetched or read.
xmlParserInputPtr refuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

std::optional<std::string> nonEmpty(std::string_view text) {
    std::string trimmed = text::trimmed(text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool allowedInQuery(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr && c != '\0';
}

// A URL reference; text that does not parse gets every character outside the
// query set percent-encoded (so "%" and "#" too) and one more try.
std::optional<Url> url(std::string_view raw) {
    const auto text = nonEmpty(raw);
    if (!text) return std::nullopt;
    if (auto parsed = Url::parse(*text)) return parsed;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text->size() * 3);
    for (unsigned char c : *text) {
        if (allowedInQuery(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return Url::parse(encoded);
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Optional "+" or "-", then ASCII digits only, fitting 64 bits.
std::optional<std::int64_t> integer(std::string_view raw) {
    std::string_view text = trimSpacesAndTabs(raw);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Read with the sign so that the most negative value fits.
    const std::string signedText = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    const auto result = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (result.ec != std::errc() || result.ptr != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

ParsedEpisode convert(const Item& item, FeedDateParser& dates) {
    const std::string& source = !item.contentEncoded.empty() ? item.contentEncoded
                                : !item.description.empty()  ? item.description
                                                             : item.itunesSummary;
    ParsedEpisode episode;
    episode.guid = nonEmpty(item.guid);
    episode.title = HTMLText::plainText(item.title);
    episode.publishedAt = dates.date(item.pubDate);
    episode.summary = HTMLText::plainText(source);
    episode.descriptionHTML = text::trimmed(source);
    episode.link = url(item.link);
    episode.enclosureURL = url(item.enclosureURL);
    episode.enclosureLength = integer(item.enclosureLength);
    episode.enclosureType = nonEmpty(item.enclosureType);
    episode.duration = DurationText::seconds(item.duration);
    episode.episodeType = nonEmpty(text::lowercased(item.episodeType));
    episode.episodeNumber = integer(item.episode);
    episode.seasonNumber = integer(item.season);
    episode.imageURL = url(item.image);
    return episode;
}

ParsedFeed assemble(RSSDelegate& delegate) {
    ParsedFeed feed;
    feed.title = HTMLText::plainText(delegate.channelTitle);
    feed.summary = HTMLText::plainText(!delegate.channelDescription.empty() ? delegate.channelDescription
                                                                            : delegate.channelSummary);
    feed.homepage = url(delegate.channelLink);
    feed.imageURL = !delegate.channelItunesImage.empty() ? url(delegate.channelItunesImage)
                                                         : url(delegate.channelImage);
    feed.author = nonEmpty(delegate.channelAuthor);
    FeedDateParser dates;
    feed.episodes.reserve(delegate.items.size());
    for (const auto& item : delegate.items) feed.episodes.push_back(convert(item, dates));
    return feed;
}

struct ContextDeleter {
    void operator()(xmlParserCtxtPtr context) const {
        if (context->myDoc) xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
        xmlFreeParserCtxt(context);
    }
};

std::string describe(const xmlError& error) {
    std::string message = error.message ? error.message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message + " at line " + std::to_string(error.line);
}

}  // namespace

ParsedFeed parse(std::string_view bytes) {
    if (bytes.size() > maximumFeedBytes) throw FeedError::tooLarge(static_cast<std::int64_t>(maximumFeedBytes));
    if (bytes.empty()) throw FeedError::invalidXML("Document is empty at line 1");
    xmlInitParser();
    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(
        xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
    if (!context) throw FeedError::invalidXML("the parser could not start at line 0");
    // Options first: setting them can reinstall handlers.
    xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);

    // SAX1 callbacks see names as written, prefixes included.
    xmlSAXHandler* sax = context->sax;
    xmlSAXVersion(sax, 1);
    sax->startElement = onStartElement;
    sax->endElement = onEndElement;
    sax->characters = onCharacters;
    sax->cdataBlock = onCharacters;
    sax->ignorableWhitespace = onCharacters;
    sax->warning = ignoreMessage;
    sax->error = ignoreMessage;
    sax->fatalError = ignoreMessage;
    sax->externalSubset = ignoreExternalSubset;
    sax->resolveEntity = refuseEntity;
    context->validate = 0;
    context->loadsubset = 0;
    context->replaceEntities = 0;

    RSSDelegate delegate;
    context->_private = &delegate;
    // The handlers receive the parser context; the delegate hangs off it.
    context->userData = context.get();
    xmlParseDocument(context.get());

    if (!context->wellFormed && !delegate.sawEndOfRSS) throw FeedError::invalidXML(describe(context->lastError));
    if (!delegate.sawChannel) throw FeedError::notAFeed();
    return assemble(delegate);
}

}  // namespace velmarin::FeedParser
