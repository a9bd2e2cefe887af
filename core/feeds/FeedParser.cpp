#include "feeds/FeedParser.h"

#include "feeds/FeedDates.h"
#include "feeds/FeedError.h"
#include "feeds/HTMLText.h"
#include "support/Text.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmarin::FeedParser {
namespace {

struct Item {
    std::string guid, title, pubDate, description, contentEncoded, itunesSummary, link, enclosureURL, enclosureLength,
        enclosureType, duration, episodeType, episode, season, image;
};

bool isItunesNamespace(std::string_view uri) {
    return uri == "http://www.itunes.com/dtds/podcast-1.0.dtd" || uri == "https://www.itunes.com/dtds/podcast-1.0.dtd";
}

bool definedByItunes(std::string_view name) {
    static constexpr std::string_view names[] = {
        "author",      "block",    "category", "complete",          "duration", "email", "episode",
        "episodeType", "explicit", "image",    "isClosedCaptioned", "keywords", "name",  "new-feed-url",
        "order",       "owner",    "season",   "subtitle",          "summary",  "title", "type",
    };
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Whether the attribute is there with more than white space in it.
bool hasFilledAttribute(const xmlChar** attributes, const char* wanted) {
    for (const xmlChar** a = attributes; a && a[0]; a += 2)
        if (std::strcmp(reinterpret_cast<const char*>(a[0]), wanted) == 0)
            return a[1] && !text::trimmedView(reinterpret_cast<const char*>(a[1])).empty();
    return false;
}

// Whether an element that a default iTunes namespace reaches is iTunes' own.
// Of the names RSS defines too, a title is always RSS's, and an image is
// iTunes' when it has an "href" that is not blank (RSS's holds a "url"
// element); an author is iTunes', RSS's channel having none.
bool itunesUnderDefaultNamespace(std::string_view local, const xmlChar** attributes) {
    if (!definedByItunes(local) || local == "title") return false;
    if (local == "image") return hasFilledAttribute(attributes, "href");
    return true;
}

void appendUtf8(std::string& out, UChar32 c) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// An entity handed to the parser: its text already expanded here. In text the
// parser passes it on whole; in attribute values it writes "&name;", which
// attribute() then resolves.
struct ResolvedEntity {
    std::string name, content;
    xmlEntity entity{};

    ResolvedEntity(std::string n, std::string c, bool inAttribute) : name(std::move(n)), content(std::move(c)) {
        entity.type = XML_ENTITY_DECL;
        entity.name = reinterpret_cast<const xmlChar*>(name.c_str());
        entity.content = reinterpret_cast<xmlChar*>(content.data());
        entity.length = static_cast<int>(content.size());
        entity.etype = inAttribute ? XML_INTERNAL_GENERAL_ENTITY : XML_INTERNAL_PREDEFINED_ENTITY;
        entity.checked = 2;  // already checked: no second expansion by the parser
    }
};

ParsedEpisode convert(Item&& item, const FeedDateParser& dates);

// Collects the raw texts of the channel elements it knows and the episodes;
// the feed is assembled once the document has been read.
struct RSSDelegate {
    bool sawChannel = false;
    bool sawEndOfRSS = false;
    std::string channelTitle, channelDescription, channelSummary, channelLink, channelImage, channelItunesImage,
        channelAuthor;
    // Each item becomes its episode as soon as it ends, so its texts are
    // freed for the next item's instead of all of them held to the end:
    // fresh pages cost a large feed's parse about as much as the parsing.
    std::vector<ParsedEpisode> episodes;
    FeedDateParser dates;
    std::exception_ptr thrown;
    // Names as matched: a prefix bound to the iTunes namespace reads as "itunes:".
    std::vector<std::string> path;
    std::string text;
    std::optional<Item> current;

    struct Binding {
        std::string prefix;  // empty for the default namespace
        bool itunes = false;
        std::size_t depth = 0;
    };
    std::vector<Binding> bindings;

    // Every entity expansion and every character counts against this, so a
    // small document cannot grow into a large one (set per document).
    std::size_t budget = 0;
    std::optional<FeedError> failure;
    xmlParserCtxtPtr parser = nullptr;
    std::map<std::string, std::string, std::less<>> expansions;
    std::set<std::string, std::less<>> expanding;
    std::map<std::string, std::unique_ptr<ResolvedEntity>, std::less<>> textEntities, attributeEntities,
        declarationEntities;

    void start(std::string_view rawName, const xmlChar** attributes);
    void end(std::string_view rawName);
    void takeText(std::string& field);
    void characters(std::string_view data);
    std::string attribute(const xmlChar** attributes, const char* wanted);
    xmlEntityPtr entity(std::string_view name);

private:
    std::string matchedName(std::string_view rawName, const xmlChar** attributes) const;
    bool spend(std::size_t bytes);
    void fail(FeedError error);
    std::optional<std::string> expansion(std::string_view name, int depth);
    std::string resolved(std::string_view text, int depth);
};

void RSSDelegate::fail(FeedError error) {
    if (!failure) failure = std::move(error);
    xmlStopParser(parser);
}

bool RSSDelegate::spend(std::size_t bytes) {
    if (bytes > budget) {
        budget = 0;
        fail(FeedError::invalidXML("Maximum entity amplification factor exceeded at line " +
                                   std::to_string(xmlSAX2GetLineNumber(parser))));
        return false;
    }
    budget -= bytes;
    return true;
}

void RSSDelegate::characters(std::string_view data) {
    if (failure || !spend(data.size())) return;
    text.append(data);
}

std::string RSSDelegate::matchedName(std::string_view rawName, const xmlChar** attributes) const {
    const std::size_t colon = rawName.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : rawName.substr(0, colon);
    if (prefix == "itunes") return std::string(rawName);
    for (auto binding = bindings.rbegin(); binding != bindings.rend(); ++binding) {
        if (binding->prefix != prefix) continue;
        if (!binding->itunes) break;
        const std::string_view local = colon == std::string_view::npos ? rawName : rawName.substr(colon + 1);
        // A default namespace reaches every element below it, RSS's own too.
        if (prefix.empty() && !itunesUnderDefaultNamespace(local, attributes)) break;
        return "itunes:" + std::string(local);
    }
    return std::string(rawName);
}

// Text with character and entity references resolved; unknown names stay as written.
std::string RSSDelegate::resolved(std::string_view text, int depth) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find('&'); at != std::string_view::npos && !failure; at = text.find('&', at + 1)) {
        const std::size_t semicolon = text.find(';', at + 1);
        if (semicolon == std::string_view::npos) break;
        const std::string_view inner = text.substr(at + 1, semicolon - at - 1);
        std::optional<std::string> replacement;
        if (inner.size() > 1 && inner[0] == '#') {
            const bool hex = inner[1] == 'x';
            const std::string_view digits = inner.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            if (!digits.empty() && result.ec == std::errc() && result.ptr == digits.data() + digits.size() &&
                isXmlChar(value)) {
                replacement.emplace();
                appendUtf8(*replacement, static_cast<UChar32>(value));
            }
        } else if (!inner.empty() && inner.find_first_of(" \t\r\n&<") == std::string_view::npos) {
            replacement = expansion(inner, depth);
        }
        if (!replacement) continue;
        if (out.size() + (at - copied) + replacement->size() > budget) {
            spend(budget + 1);  // fails the feed: it would grow past the limit
            return out;
        }
        out.append(text.substr(copied, at - copied));
        out += *replacement;
        copied = semicolon + 1;
        at = semicolon;
    }
    out.append(text.substr(copied));
    return out;
}

std::optional<std::string> RSSDelegate::expansion(std::string_view name, int depth) {
    const std::string key(name);
    if (const auto known = expansions.find(name); known != expansions.end()) return known->second;
    const auto* xmlName = reinterpret_cast<const xmlChar*>(key.c_str());
    if (const xmlEntity* predefined = xmlGetPredefinedEntity(xmlName))
        return std::string(reinterpret_cast<const char*>(predefined->content));
    const xmlEntity* declared = parser->myDoc ? xmlGetDocEntity(parser->myDoc, xmlName) : nullptr;
    if (declared && declared->etype == XML_INTERNAL_GENERAL_ENTITY && declared->content) {
        if (depth > 20 || expanding.count(key)) {
            fail(FeedError::invalidXML("Detected an entity reference loop at line " +
                                       std::to_string(xmlSAX2GetLineNumber(parser))));
            return std::string();
        }
        expanding.insert(key);
        std::string text = resolved(reinterpret_cast<const char*>(declared->content), depth + 1);
        expanding.erase(key);
        // Kept expansions count too, so that many of them cannot fill memory.
        if (failure || !spend(text.size())) return std::string();
        return expansions.emplace(key, std::move(text)).first->second;
    }
    // External entities are never read: they stand for nothing.
    if (declared) return std::string();
    if (const htmlEntityDesc* html = htmlEntityLookup(xmlName)) {
        std::string character;
        appendUtf8(character, static_cast<UChar32>(html->value));
        return character;
    }
    return std::nullopt;
}

xmlEntityPtr RSSDelegate::entity(std::string_view name) {
    if (failure) return nullptr;
    const bool inAttribute = parser->instate == XML_PARSER_ATTRIBUTE_VALUE;
    if (parser->inSubset) {
        // While declarations are read nothing is expanded: the parser finds its
        // own records, and a default attribute value (never used here) gets an
        // empty stand-in so that the parser does not expand it either.
        if (!inAttribute) return nullptr;
        auto& standIn = declarationEntities[std::string(name)];
        if (!standIn) standIn = std::make_unique<ResolvedEntity>(std::string(name), std::string(), true);
        return &standIn->entity;
    }
    auto& table = inAttribute ? attributeEntities : textEntities;
    if (const auto known = table.find(name); known != table.end()) return &known->second->entity;
    auto text = expansion(name, 0);
    if (!text || failure) return nullptr;
    auto made = std::make_unique<ResolvedEntity>(std::string(name), std::move(*text), inAttribute);
    return &table.emplace(std::string(name), std::move(made)).first->second->entity;
}

std::string RSSDelegate::attribute(const xmlChar** attributes, const char* wanted) {
    for (const xmlChar** a = attributes; a && a[0]; a += 2) {
        if (std::strcmp(reinterpret_cast<const char*>(a[0]), wanted) != 0) continue;
        if (!a[1]) return {};
        // The parser keeps references in attribute values as written ("&" as "&#38;").
        std::string value = resolved(reinterpret_cast<const char*>(a[1]), 0);
        if (!spend(value.size())) return {};
        return value;
    }
    return {};
}

void RSSDelegate::start(std::string_view rawName, const xmlChar** attributes) {
    if (failure) return;
    // The parser's own depth limit goes with its size limits (lifted below),
    // and a feed nested ever deeper only costs time and memory.
    if (path.size() >= maximumDepth) {
        fail(FeedError::tooDeep(maximumDepth, xmlSAX2GetLineNumber(parser)));
        return;
    }
    for (const xmlChar** a = attributes; a && a[0]; a += 2) {
        const std::string_view attributeName = reinterpret_cast<const char*>(a[0]);
        if (attributeName != "xmlns" && attributeName.rfind("xmlns:", 0) != 0) continue;
        const std::string uri = a[1] ? resolved(reinterpret_cast<const char*>(a[1]), 0) : std::string();
        bindings.push_back(
            {std::string(attributeName.substr(attributeName == "xmlns" ? 5 : 6)), isItunesNamespace(uri), path.size()});
    }
    path.push_back(matchedName(rawName, attributes));
    const std::string_view name = path.back();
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

void RSSDelegate::end(std::string_view rawName) {
    const std::string_view name = path.empty() ? rawName : std::string_view(path.back());
    if (name == "rss") sawEndOfRSS = true;
    if (!current) {
        if (path.size() >= 2) {
            const std::string_view parent = path[path.size() - 2];
            std::string* field = nullptr;
            if (parent == "channel") {
                if (name == "title")
                    field = &channelTitle;
                else if (name == "description")
                    field = &channelDescription;
                else if (name == "itunes:summary")
                    field = &channelSummary;
                else if (name == "link")
                    field = &channelLink;
                else if (name == "itunes:author")
                    field = &channelAuthor;
            } else if (parent == "image" && name == "url") {
                field = &channelImage;
            }
            if (field) takeText(*field);
        }
    } else if (name == "item") {
        // Nothing may unwind through the parser's C frames: what converting
        // throws stops the parse and is thrown again once it has returned.
        try {
            episodes.push_back(convert(std::move(*current), dates));
        } catch (...) {
            if (!thrown) thrown = std::current_exception();
            xmlStopParser(parser);
        }
        current.reset();
    } else {
        Item& item = *current;
        std::string* field = nullptr;
        if (name == "guid") {
            item.guid = text::trimmed(text);
        } else if (name == "title")
            field = &item.title;
        else if (name == "pubDate")
            field = &item.pubDate;
        else if (name == "description")
            field = &item.description;
        else if (name == "content:encoded")
            field = &item.contentEncoded;
        else if (name == "itunes:summary")
            field = &item.itunesSummary;
        else if (name == "link")
            field = &item.link;
        else if (name == "itunes:duration")
            field = &item.duration;
        else if (name == "itunes:episodeType")
            field = &item.episodeType;
        else if (name == "itunes:episode")
            field = &item.episode;
        else if (name == "itunes:season")
            field = &item.season;
        if (field) takeText(*field);
    }
    if (!path.empty()) path.pop_back();
    while (!bindings.empty() && bindings.back().depth >= path.size()) bindings.pop_back();
    text.clear();
}

// Show notes are most of a feed's bytes: the collected text moves into its
// field rather than being copied, unless its buffer is far larger than the
// text (left from a long element before), which the field would then keep.
void RSSDelegate::takeText(std::string& field) {
    if (text.capacity() <= 2 * text.size() + 64) {
        field = std::move(text);
        text.clear();
    } else {
        field = text;
    }
}

RSSDelegate& delegateOf(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return *static_cast<RSSDelegate*>(parser->_private);
}

void onStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
    delegateOf(context).start(reinterpret_cast<const char*>(name), attributes);
}

void onEndElement(void* context, const xmlChar* name) { delegateOf(context).end(reinterpret_cast<const char*>(name)); }

void onCharacters(void* context, const xmlChar* characters, int length) {
    delegateOf(context).characters(
        std::string_view(reinterpret_cast<const char*>(characters), static_cast<std::size_t>(length)));
}

// The push parser hands a CDATA section over as written; the pull parser as
// XML reads it, each "\r\n" and each lone "\r" a "\n".
void onCdataAsWritten(void* context, const xmlChar* characters, int length) {
    const std::string_view data(reinterpret_cast<const char*>(characters), static_cast<std::size_t>(length));
    if (data.find('\r') == std::string_view::npos) {
        delegateOf(context).characters(data);
        return;
    }
    std::string normalized;
    normalized.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\r')
            normalized += data[i];
        else if (i + 1 == data.size() || data[i + 1] != '\n')
            normalized += '\n';
    }
    delegateOf(context).characters(normalized);
}

xmlEntityPtr onGetEntity(void* context, const xmlChar* name) {
    return delegateOf(context).entity(reinterpret_cast<const char*>(name));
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

// Audio, artwork and links are fetched, played or opened: only http and https
// addresses are kept, so that a feed never points the app at a local file or
// another computer's share.
std::optional<Url> webUrl(std::string_view raw) {
    auto parsed = url(raw);
    if (!parsed || !parsed->isHttpOrHttps()) return std::nullopt;
    return parsed;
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

// Show notes trimmed where they are: they are most of a feed's bytes. A buffer
// left far larger than the text is not kept.
std::string trimmedInPlace(std::string&& text) {
    const std::string_view kept = text::trimmedView(text);
    if (kept.size() == text.size()) return std::move(text);
    if (text.capacity() > 2 * kept.size() + 64) return std::string(kept);
    const auto begin = static_cast<std::size_t>(kept.data() - text.data());
    text.erase(begin + kept.size());
    text.erase(0, begin);
    return std::move(text);
}

// The item is used up: its show notes move into the episode.
ParsedEpisode convert(Item&& item, const FeedDateParser& dates) {
    std::string& source = !item.contentEncoded.empty() ? item.contentEncoded
                          : !item.description.empty()  ? item.description
                                                       : item.itunesSummary;
    ParsedEpisode episode;
    episode.guid = nonEmpty(item.guid);
    episode.title = HTMLText::plainText(item.title);
    episode.publishedAt = dates.date(item.pubDate);
    episode.summary = HTMLText::plainText(source);
    episode.descriptionHTML = trimmedInPlace(std::move(source));
    episode.link = webUrl(item.link);
    episode.enclosureURL = webUrl(item.enclosureURL);
    episode.enclosureLength = integer(item.enclosureLength);
    episode.enclosureType = nonEmpty(item.enclosureType);
    episode.duration = DurationText::seconds(item.duration);
    episode.episodeType = nonEmpty(text::lowercased(item.episodeType));
    episode.episodeNumber = integer(item.episode);
    episode.seasonNumber = integer(item.season);
    episode.imageURL = webUrl(item.image);
    return episode;
}

ParsedFeed assemble(RSSDelegate& delegate) {
    ParsedFeed feed;
    feed.title = HTMLText::plainText(delegate.channelTitle);
    feed.summary = HTMLText::plainText(!delegate.channelDescription.empty() ? delegate.channelDescription
                                                                            : delegate.channelSummary);
    feed.homepage = webUrl(delegate.channelLink);
    // An "itunes:image" address that is not kept leaves the "image" one in use.
    feed.imageURL = webUrl(delegate.channelItunesImage);
    if (!feed.imageURL) feed.imageURL = webUrl(delegate.channelImage);
    feed.author = nonEmpty(delegate.channelAuthor);
    feed.episodes = std::move(delegate.episodes);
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

// Whether the bytes are read as UTF-8: no UTF-16 mark and no other encoding declared.
bool readAsUtf8(std::string_view bytes) {
    if (bytes.size() >= 2 && ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE')))
        return false;
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.remove_prefix(3);
    if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0')) return false;
    if (bytes.rfind("<?xml", 0) != 0) return true;
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    const std::size_t open = declaration.find_first_of("\"'", at);
    if (open == std::string_view::npos) return true;
    const std::size_t close = declaration.find(declaration[open], open + 1);
    const std::string name = text::lowercased(
        declaration.substr(open + 1, close == std::string_view::npos ? 0 : close - open - 1));
    return name == "utf-8" || name == "utf8";
}

// Invalid UTF-8 inside CDATA sections becomes U+FFFD, as it does in other
// text we read, instead of failing the whole feed. Empty when nothing changes.
std::string withCdataRepaired(std::string_view bytes) {
    std::string repaired;
    std::size_t copied = 0;
    for (std::size_t open = bytes.find("<![CDATA["); open != std::string_view::npos;
         open = bytes.find("<![CDATA[", open)) {
        const std::size_t begin = open + 9;
        std::size_t end = bytes.find("]]>", begin);
        if (end == std::string_view::npos) end = bytes.size();
        for (std::size_t i = begin; i < end;) {
            // Most show notes are ASCII: skip it eight bytes at a time.
            std::uint64_t word = 0;
            if (end - i >= sizeof word) {
                std::memcpy(&word, bytes.data() + i, sizeof word);
                if ((word & 0x8080808080808080u) == 0) {
                    i += sizeof word;
                    continue;
                }
            }
            const std::size_t at = i;
            UChar32 c = 0;
            U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), i, end, c);
            if (c >= 0) continue;
            if (repaired.empty()) repaired.reserve(bytes.size() + 16);
            repaired.append(bytes.substr(copied, at - copied));
            repaired += "\xEF\xBF\xBD";
            copied = i;
        }
        open = end;
    }
    if (copied == 0) return {};
    repaired.append(bytes.substr(copied));
    return repaired;
}

using Context = std::unique_ptr<xmlParserCtxt, ContextDeleter>;

// Reads the bytes into the delegate through a context made for them.
void read(xmlParserCtxtPtr context, RSSDelegate& delegate, std::string_view bytes, bool wholeInOnePush) {
    // Options first: setting them can reinstall handlers. The size limits of
    // the parser are lifted so a CDATA section or attribute may be as large as
    // a feed; entities are expanded by the delegate within its own budget.
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);

    // SAX1 callbacks see names as written, prefixes included.
    xmlSAXHandler* sax = context->sax;
    xmlSAXVersion(sax, 1);
    sax->startElement = onStartElement;
    sax->endElement = onEndElement;
    sax->characters = onCharacters;
    sax->cdataBlock = wholeInOnePush ? onCdataAsWritten : onCharacters;
    sax->ignorableWhitespace = onCharacters;
    sax->warning = ignoreMessage;
    sax->error = ignoreMessage;
    sax->fatalError = ignoreMessage;
    sax->externalSubset = ignoreExternalSubset;
    sax->resolveEntity = refuseEntity;
    sax->getEntity = onGetEntity;
    context->validate = 0;
    context->loadsubset = 0;
    context->replaceEntities = 0;

    delegate.parser = context;
    // Ten times the document and a megabyte more: far beyond what a feed's
    // own entities need, and never past the largest feed.
    delegate.budget = std::min(maximumFeedBytes, 10 * bytes.size() + (std::size_t{1} << 20));
    context->_private = &delegate;
    // The handlers receive the parser context; the delegate hangs off it.
    context->userData = context;
    if (wholeInOnePush)
        xmlParseChunk(context, bytes.data(), static_cast<int>(bytes.size()), 1);
    else
        xmlParseDocument(context);
}

// The feed as the push parser reads it given every byte at once (or notAFeed),
// or nothing when that read meets any fault. It finds the end of a CDATA
// section by one search where the pull parser steps through it a character at
// a time, and hands the section over whole. Faults, and what a feed damaged
// after its end keeps, stay the pull parser's: a feed that fails here is read
// again by it.
std::optional<ParsedFeed> readWholeIfClean(std::string_view bytes) {
    Context context(xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
    if (!context) return std::nullopt;
    RSSDelegate delegate;
    read(context.get(), delegate, bytes, true);
    if (delegate.thrown || delegate.failure || !context->wellFormed) return std::nullopt;
    if (!delegate.sawChannel) throw FeedError::notAFeed();
    return assemble(delegate);
}

}  // namespace

ParsedFeed parse(std::string_view bytes) {
    if (bytes.size() > maximumFeedBytes) throw FeedError::tooLarge(static_cast<std::int64_t>(maximumFeedBytes));
    if (bytes.empty()) throw FeedError::invalidXML("Document is empty at line 1");
    xmlInitParser();
    std::string repaired;
    // Other encodings are converted as they are read, which only the pull
    // parser is trusted to do alike for every document.
    if (readAsUtf8(bytes)) {
        repaired = withCdataRepaired(bytes);
        if (!repaired.empty()) bytes = repaired;
        if (auto feed = readWholeIfClean(bytes)) return std::move(*feed);
    }
    Context context(xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
    if (!context) throw FeedError::invalidXML("the parser could not start at line 0");
    RSSDelegate delegate;
    read(context.get(), delegate, bytes, false);

    if (delegate.thrown) std::rethrow_exception(delegate.thrown);
    if (delegate.failure) throw *delegate.failure;
    if (!context->wellFormed && !delegate.sawEndOfRSS) throw FeedError::invalidXML(describe(context->lastError));
    if (!delegate.sawChannel) throw FeedError::notAFeed();
    return assemble(delegate);
}

}  // namespace velmarin::FeedParser
