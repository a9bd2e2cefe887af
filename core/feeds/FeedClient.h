#pragma once

#include "feeds/ParsedFeed.h"
#include "support/HttpClient.h"
#include "support/Url.h"
#include "support/Version.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Reads a feed from the network: the address itself, or, when it answers with
// a web page, the first feed that page links (one level deep). Only http and
// https addresses are read, also for links found in pages. Nothing is retried
// or cached. Callable from any thread; blocks the caller.
class FeedClient {
public:
    static constexpr std::string_view userAgent = podcastClientUserAgent;
    static constexpr std::string_view accept =
        "application/rss+xml, application/xml, text/xml, text/html;q=0.5, */*;q=0.1";
    static constexpr std::chrono::seconds idleTimeout{30};

    struct Result {
        ParsedFeed feed;
        Url feedURL;  // the address asked for, or the link a page led to
    };

    struct Fetched {
        std::string body;
        HttpResponseHead response;
    };

    // maximumBodyBytes bounds every answer (a feed or a page).
    explicit FeedClient(HttpClient session, std::int64_t maximumBodyBytes = 64LL * 1024 * 1024);

    // Throws FeedError, HttpError for transport failures, and HttpCancelled
    // when `stop` is requested (isCancellation is true for it).
    Result fetchFeed(const Url& url, std::stop_token stop = {}) const;

    // One GET with the feed headers; throws FeedError::httpStatus outside
    // 200...299, FeedError::emptyResponse, FeedError::unsupportedAddress for
    // anything but http and https, FeedError::tooLarge above the limit.
    Fetched fetch(const Url& url, std::stop_token stop = {}) const;

    // An HTML media type, or "<!doctype html" / "<html" in the first 512 bytes.
    static bool looksLikeHTML(std::string_view body, const HttpResponseHead& response);
    // A body whose first character after a UTF-8 byte order mark and white
    // space is not "<": no XML document at all.
    static bool cannotBeXML(std::string_view body);
    // The feed of a fetched body: FeedError::notAFeed for a body that cannot
    // be XML, else what the parser makes of it.
    static ParsedFeed parseFeed(std::string_view body);

private:
    HttpClient session_;
    std::int64_t maximumBodyBytes_;
};

// Finds the feeds a web page announces with <link rel="alternate">.
namespace FeedDiscovery {

// Absolute feed addresses, RSS links first, then Atom links not already
// listed, each in document order without repeats. `baseURL` is the address
// the page was served from (after redirects), as a browser resolves links.
std::vector<Url> feedLinks(std::string_view html, const Url& baseURL);

// The value of one attribute in the text of one tag, as written (quotes
// removed, nothing decoded); the first occurrence wins, name in any case.
std::optional<std::string> attribute(std::string_view name, std::string_view tag);

}  // namespace FeedDiscovery
}  // namespace velmarin
