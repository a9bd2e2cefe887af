#pragma once

#include "feeds/ParsedFeed.h"

#include <cstddef>
#include <string_view>

namespace velmarin {

// Turns the bytes of an RSS document (2.0 or 1.0) into a ParsedFeed.
// Elements are known by their names as written ("itunes:duration"), except that
// any prefix bound to the iTunes namespace (or that namespace as the default)
// reads as "itunes:". No external entity or DTD is loaded and nothing touches
// the network. Internal entities and the HTML entity names are expanded; all
// text together stays within ten times the document's size plus 1 MiB.
// Synchronous; parses on different threads share nothing.
namespace FeedParser {

// Bodies above this are refused before parsing (FeedError::tooLarge).
inline constexpr std::size_t maximumFeedBytes = 64u * 1024u * 1024u;
// Elements nested deeper than this make the feed invalidXML (the XML
// library's own default limit).
inline constexpr std::size_t maximumDepth = 256;

// Throws FeedError: invalidXML ("<parser's description> at line N") when the
// bytes are not well-formed before the end of the "rss" element, notAFeed when
// there is no "channel" element (Atom, HTML) and tooLarge above the limit.
// Entities that would expand past their bound, or refer to themselves, are
// invalidXML too. Enclosure, artwork and link addresses other than http and
// https (relative ones too) are dropped.
ParsedFeed parse(std::string_view bytes);

}  // namespace FeedParser
}  // namespace velmarin
