#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

class HttpClient;

// A feed that cannot be fetched or read. what() is the text shown to the person.
class UpdateFeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The update feed: an RSS document whose items each name a release.
//
//   <rss version="2.0"><channel>
//     <item>
//       <version>1.14.0</version>
//       <displayVersion>1.14</displayVersion>
//       <link>https://exchange.velmarin.app/download/</link>
//     </item>
//   </channel></rss>
//
// Elements are matched by local name, whatever their namespace.
class UpdateFeed {
public:
    struct Release {
        std::string version;         // compared with Version
        std::string displayVersion;  // shown; the version when the item has none
        std::string link;            // an absolute http or https address
        friend bool operator==(const Release&, const Release&) = default;
    };

    // Largest feed accepted, in bytes.
    static constexpr std::int64_t maxBytes = 1 << 20;

    // The releases in feed order. Items without a readable version or with a
    // link that is not http or https are passed over. Throws UpdateFeedError
    // for a text that is not XML, declares a document type (entities are never
    // expanded) or is not an RSS feed.
    static std::vector<Release> parse(std::string_view bytes);

    // The newest release above `currentVersion`, none when there is none.
    static std::optional<Release> newerThan(const std::vector<Release>& releases, std::string_view currentVersion);

    // Fetches and reads the feed at `address` and answers newerThan(). Throws
    // UpdateFeedError for any failure; HttpCancelled when `stop` is stopped.
    static std::optional<Release> check(const HttpClient& client, const std::string& address,
                                        std::string_view currentVersion, std::stop_token stop = {});
};

}  // namespace velmarin
