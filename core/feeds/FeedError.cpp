/*
 * Builds the errors a feed read can end in: each factory sets a kind, the data that code can
 * compare, and a sentence for the user. The sentence goes to std::runtime_error and comes back
 * through what(); equality looks only at kind, detail and code.
 */
#include "feeds/FeedError.h"

#include "support/HTTPStatusText.h"

namespace velmarin {

FeedError::FeedError(Kind kind, std::string detail, int code, const std::string& text)
    : std::runtime_error(text), kind_(kind), detail_(std::move(detail)), code_(code) {}

FeedError FeedError::invalidXML(const std::string& detail) {
    return {Kind::invalidXML, detail, 0, "The feed is not well-formed XML (" + detail + ")."};
}

// One phrase serves both texts, so detail and message agree, and two such errors are equal only
// with the same depth and line.
FeedError FeedError::tooDeep(std::size_t depth, long line) {
    const std::string where = std::to_string(depth) + " deep at line " + std::to_string(line);
    return {Kind::invalidXML, "elements nested more than " + where, 0,
            "The feed nests its elements more than " + where +
                ", deeper than any feed needs, so it was not read. Make sure the address is the podcast's feed, or ask "
                "its publisher to fix it."};
}

FeedError FeedError::httpStatus(int code) {
    return {Kind::httpStatus, {}, code, HTTPStatusText::sentence(code, "The feed's server refused", true)};
}

FeedError FeedError::notAFeed() { return {Kind::notAFeed, {}, 0, "That URL did not return an RSS feed."}; }

FeedError FeedError::noFeedLinkFound() {
    return {Kind::noFeedLinkFound, {}, 0, "That page does not link to an RSS feed."};
}

FeedError FeedError::emptyResponse() { return {Kind::emptyResponse, {}, 0, "The server returned nothing."}; }

FeedError FeedError::unsupportedAddress(const std::string& address) {
    return {Kind::unsupportedAddress, address, 0,
            "Only web addresses (http or https) can be read as feeds, not " + address + "."};
}

// Whole division drops any part of a MiB: a limit of 1,572,864 bytes reads "1 MiB".
FeedError FeedError::tooLarge(std::int64_t limitBytes) {
    return {Kind::tooLarge,
            {},
            0,
            "The feed is larger than " + std::to_string(limitBytes / (1024 * 1024)) + " MiB; it was not read."};
}

}  // namespace velmarin
