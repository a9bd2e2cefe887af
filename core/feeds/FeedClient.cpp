#include "feeds/FeedClient.h"

#include "feeds/FeedError.h"
#include "feeds/FeedParser.h"
#include "feeds/FeedPattern.h"
#include "feeds/HTMLText.h"
#include "support/Text.h"

#include <algorithm>
#include <memory>

namespace velmarin {
namespace {

using feedtext::Pattern;

// "=" and a value in double quotes, single quotes or bare up to white space or ">".
constexpr std::string_view valuePattern = R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re";

const Pattern& attributePattern(std::string_view name) {
    static const Pattern rel("\\brel" + std::string(valuePattern), Pattern::ignoreCase);
    static const Pattern type("\\btype" + std::string(valuePattern), Pattern::ignoreCase);
    static const Pattern href("\\bhref" + std::string(valuePattern), Pattern::ignoreCase);
    if (name == "rel") return rel;
    if (name == "type") return type;
    return href;
}

bool hasAlternate(std::string_view rel) {
    const std::string lower = text::lowercased(rel);
    std::string_view rest = lower;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        if (rest.substr(0, space) == "alternate") return true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

}  // namespace

namespace FeedDiscovery {

std::optional<std::string> attribute(std::string_view name, std::string_view tag) {
    std::unique_ptr<Pattern> other;
    const Pattern* pattern = nullptr;
    if (name == "rel" || name == "type" || name == "href") {
        pattern = &attributePattern(name);
    } else {
        // Names are ours, never outside text; letters and "-" only.
        other = std::make_unique<Pattern>("\\b" + std::string(name) + std::string(valuePattern), Pattern::ignoreCase);
        pattern = other.get();
    }
    Pattern::Match match;
    if (!pattern->search(tag, &match)) return std::nullopt;
    for (std::size_t i = 0; i < match.groups.size(); ++i)
        if (match.participated[i]) return std::string(match.groups[i]);
    return std::nullopt;
}

std::vector<Url> feedLinks(std::string_view html, const Url& baseURL) {
    static const Pattern linkTag(R"(<link\b[^>]*>)", Pattern::ignoreCase);
    std::vector<Url> rss, atom;
    auto contains = [](const std::vector<Url>& list, const Url& url) {
        return std::any_of(list.begin(), list.end(), [&](const Url& known) { return known.text() == url.text(); });
    };
    // A tag ends at the first ">": nothing past the last one can match, and
    // searching only up to it keeps a page of unclosed tags linear.
    const std::size_t lastGreater = html.rfind('>');
    const std::string_view tags = lastGreater == std::string_view::npos ? std::string_view()
                                                                        : html.substr(0, lastGreater + 1);
    linkTag.forEachMatch(tags, [&](const Pattern::Match& match) {
        const auto rel = attribute("rel", match.whole);
        if (!rel || !hasAlternate(*rel)) return;
        const auto type = attribute("type", match.whole);
        if (!type) return;
        const std::string kind = text::lowercased(*type);
        const bool isRSS = kind == "application/rss+xml";
        if (!isRSS && kind != "application/atom+xml") return;
        const auto href = attribute("href", match.whole);
        if (!href) return;
        const auto resolved = baseURL.resolve(HTMLText::decodeEntities(*href));
        if (!resolved) return;
        auto& list = isRSS ? rss : atom;
        if (!contains(list, *resolved)) list.push_back(*resolved);
    });
    for (const auto& link : atom)
        if (!contains(rss, link)) rss.push_back(link);
    return rss;
}

}  // namespace FeedDiscovery

FeedClient::FeedClient(HttpClient session, std::int64_t maximumBodyBytes)
    : session_(std::move(session)), maximumBodyBytes_(maximumBodyBytes) {}

FeedClient::Fetched FeedClient::fetch(const Url& url, std::stop_token stop) const {
    // Only web addresses: a "file:" or other address is never read.
    if (!url.isAbsolute() || !url.isHttpOrHttps()) throw FeedError::unsupportedAddress(url.redactedText());
    HttpRequest request;
    request.url = url.text();
    request.headers = {{"User-Agent", std::string(userAgent)}, {"Accept", std::string(accept)}};
    request.idleTimeout = idleTimeout;
    request.maxBodyBytes = maximumBodyBytes_;
    HttpResponse response;
    try {
        response = session_.send(request, stop);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::bodyTooLarge) throw FeedError::tooLarge(maximumBodyBytes_);
        if (error.kind() == HttpError::Kind::unsupportedScheme) throw FeedError::unsupportedAddress(url.redactedText());
        throw;
    }
    if (!response.isSuccess()) throw FeedError::httpStatus(response.status);
    if (response.body.empty()) throw FeedError::emptyResponse();
    Fetched fetched;
    fetched.body = std::move(response.body);
    fetched.response = std::move(static_cast<HttpResponseHead&>(response));
    return fetched;
}

bool FeedClient::looksLikeHTML(std::string_view body, const HttpResponseHead& response) {
    if (const auto type = response.mimeType(); type && type->find("html") != std::string::npos) return true;
    const std::string start = text::lowercased(text::repairUtf8(body.substr(0, 512)));
    return start.find("<!doctype html") != std::string::npos || start.find("<html") != std::string::npos;
}

bool FeedClient::cannotBeXML(std::string_view body) {
    // A UTF-16 document is left to the parser, which reads its byte order mark.
    if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) return false;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const auto first = body.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && body[first] != '<';
}

ParsedFeed FeedClient::parseFeed(std::string_view body) {
    // JSON, a picture or plain text is no feed; the parser would only name the
    // first byte it could not read.
    if (cannotBeXML(body)) throw FeedError::notAFeed();
    return FeedParser::parse(body);
}

FeedClient::Result FeedClient::fetchFeed(const Url& url, std::stop_token stop) const {
    Fetched fetched = fetch(url, stop);
    if (!looksLikeHTML(fetched.body, fetched.response)) return Result{parseFeed(fetched.body), url};

    const std::string page = text::repairUtf8(fetched.body);
    // Relative links are resolved against where the page was finally served
    // from, as a browser does; after a redirect that differs from `url`.
    const auto served = Url::parse(fetched.response.finalUrl);
    const Url& base = served && served->isAbsolute() ? *served : url;
    const auto links = FeedDiscovery::feedLinks(page, base);
    if (links.empty()) throw FeedError::noFeedLinkFound();
    const Url& link = links.front();
    Fetched feed = fetch(link, stop);
    return Result{parseFeed(feed.body), link};
}

}  // namespace velmarin
