#pragma once

#include "feeds/ParsedFeed.h"

#include <cstddef>
#include <string_view>

namespace velmarin {

// Turns the bytes of an RSS document (2.0 or 1.0) into a ParsedFeed.
// Namespace processing is off: elements are known by their names as written
// ("itunes:duration"). No external entity or DTD is loaded, nothing touches
// the network, and libxml2's entity-expansion limits stay on.
// Synchronous; parses on different threads share nothing.
namespace FeedParser {

// Bodies above this are refused before parsing (FeedError::tooLarge).
inline constexpr std::size_t maximumFeedBytes = 64u * 1024u * 1024u;

// Throws FeedError: invalidXML ("<parser's description> at line N") when the
// bytes are not well-formed before the end of the "rss" element, notAFeed when
// there is no "channel" element (Atom, HTML), tooLarge above the limit.
ParsedFeed parse(std::string_view bytes);

}  // namespace FeedParser
}  // namespace velmarin
