/*
 * Parses URLs with uriparser and keeps each part as an offset range into the stored text, so the
 * parts stay right when a Url is copied or moved. The end of the path is the pivot: query(),
 * fragment() and the methods that edit a URL start from it. Edits build a new string and send it
 * through parse() again instead of adjusting ranges; appendingPath() and withQueryItems() hand
 * back the unchanged URL if that fails.
 */
#include "support/Url.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>

namespace velmarin {

namespace {

// Owns a parsed uriparser record.
class ParsedUri {
public:
    ParsedUri() = default;
    ~ParsedUri() {
        if (parsed_) {
            uriFreeUriMembersA(&uri_);
        }
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    // The record points into text rather than copying it, so text must outlive the record's use.
    bool parse(std::string_view text) {
        const char* errorPosition = nullptr;
        parsed_ = true;
        return uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &errorPosition) == URI_SUCCESS;
    }
    UriUriA* get() { return &uri_; }
    void markParsed() { parsed_ = true; }

private:
    UriUriA uri_{};
    bool parsed_ = false;
};

std::string toText(const UriUriA* uri) {
    int required = 0;
    if (uriToStringCharsRequiredA(uri, &required) != URI_SUCCESS) {
        return {};
    }
    // The required count leaves out the terminating zero, so one byte is added for it; the written
    // count includes it, hence the minus one below.
    std::string out(static_cast<std::size_t>(required) + 1, '\0');
    int written = 0;
    if (uriToStringA(out.data(), uri, required + 1, &written) != URI_SUCCESS) {
        return {};
    }
    out.resize(static_cast<std::size_t>(std::max(written - 1, 0)));
    return out;
}

bool isUnreserved(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Works byte by byte: "é" becomes "%C3%A9", and the 0x80 test keeps such bytes encoded whatever
// keep holds. A '%' not in keep turns into "%25", so text that is already encoded gets encoded
// twice.
std::string percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || (c < 0x80 && keep.find(ch) != std::string_view::npos)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

// Decodes once from left to right, so "%2541" gives "%41" and not "A". A '%' without two hex
// digits after it is copied as it stands, and '+' stays '+'.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    Url url;
    // uriparser's pointers lead into the string it was given, so the copy is made first and
    // parsed; they become offsets before url is returned, as a move may change the string's
    // address.
    url.text_ = std::string(text);
    const std::string& stored = url.text_;
    ParsedUri parsed;
    if (!parsed.parse(stored)) {
        return std::nullopt;
    }
    const UriUriA* uri = parsed.get();
    auto offset = [&](const char* p) { return static_cast<std::size_t>(p - stored.data()); };
    auto range = [&](const UriTextRangeA& r) {
        // An empty host ("file:///x") may point at a static empty string
        // rather than into our text.
        if (r.first == nullptr || r.afterLast == nullptr || r.first < stored.data() ||
            r.afterLast > stored.data() + stored.size() || r.afterLast < r.first) {
            return Range{};
        }
        return Range{offset(r.first), offset(r.afterLast)};
    };

    std::size_t position = 0;
    if (uri->scheme.first != nullptr) {
        url.scheme_ = range(uri->scheme);
        position = url.scheme_.end + 1;  // past ":"
    }
    if (stored.compare(position, 2, "//") == 0) {
        url.hasAuthority_ = true;
        url.userInfo_ = range(uri->userInfo);
        url.host_ = range(uri->hostText);
        url.port_ = range(uri->portText);
        if (url.host_.end > url.host_.begin && stored[url.host_.begin] == '[') {
            url.host_ = {url.host_.begin + 1, url.host_.end - 1};
        }
        std::size_t authorityEnd = stored.find_first_of("/?#", position + 2);
        position = authorityEnd == std::string::npos ? stored.size() : authorityEnd;
    }
    std::size_t pathEnd = stored.find_first_of("?#", position);
    // For "/p/q?a=1#top" this is [0, 4): query() finds '?' at 4 and returns "a=1", and fragment()
    // finds '#' and returns "top".
    url.path_ = {position, pathEnd == std::string::npos ? stored.size() : pathEnd};
    return url;
}

std::optional<Url> Url::parseAbsolute(std::string_view text) {
    auto url = parse(text);
    if (!url || !url->isAbsolute()) {
        return std::nullopt;
    }
    return url;
}

std::optional<int> Url::port() const {
    std::string_view digits = slice(port_);
    // Five digits at most also keep the sum below well inside an int; 99999 gets this far and is
    // refused by the range check.
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 65535) {
        return std::nullopt;
    }
    return value;
}

// A bare "?" gives an empty query, not nullopt. The view points into text_ and lasts only as long
// as it does.
std::optional<std::string_view> Url::query() const {
    if (path_.end >= text_.size() || text_[path_.end] != '?') {
        return std::nullopt;
    }
    std::size_t end = text_.find('#', path_.end);
    if (end == std::string::npos) {
        end = text_.size();
    }
    return std::string_view(text_).substr(path_.end + 1, end - path_.end - 1);
}

std::optional<std::string_view> Url::fragment() const {
    std::size_t hash = text_.find('#', path_.end);
    if (hash == std::string::npos) {
        return std::nullopt;
    }
    return std::string_view(text_).substr(hash + 1);
}

// Splits before decoding, so an escaped slash stays in the name: "/a/b%2Fc/" gives "b/c", and "/"
// gives an empty name.
std::string Url::lastPathComponent() const {
    std::string_view p = path();
    while (!p.empty() && p.back() == '/') {
        p.remove_suffix(1);
    }
    std::size_t slash = p.rfind('/');
    return percentDecode(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string Url::pathExtension() const {
    std::string name = lastPathComponent();
    std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".profile" gives none, "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

bool Url::isHttpOrHttps() const {
    return equalsIgnoringCase(scheme(), "http") || equalsIgnoringCase(scheme(), "https");
}

std::string Url::withoutQueryAndFragment() const { return text_.substr(0, path_.end); }

std::optional<Url> Url::resolve(std::string_view reference) const {
    if (!isAbsolute()) {
        return std::nullopt;
    }
    if (auto absolute = parseAbsolute(reference)) {
        return absolute;
    }
    const std::string referenceText(reference);
    ParsedUri base;
    ParsedUri relative;
    if (!base.parse(text_) || !relative.parse(referenceText)) {
        return std::nullopt;
    }
    ParsedUri resolved;
    // Marked before the call so that the destructor frees whatever the library has put into the
    // record.
    resolved.markParsed();
    if (uriAddBaseUriExA(resolved.get(), relative.get(), base.get(), URI_RESOLVE_STRICTLY) != URI_SUCCESS) {
        return std::nullopt;
    }
    // toText() gives an empty string on failure, which parse() turns into nullopt.
    return parse(toText(resolved.get()));
}

Url Url::appendingPath(std::string_view components) const {
    while (!components.empty() && components.front() == '/') {
        components.remove_prefix(1);
    }
    std::string joined = text_.substr(0, path_.end);
    // An empty path gets a slash only after an authority, to keep the host and the new part apart.
    // "/a?x=1" with "b c" gives "/a/b%20c?x=1"; '?' and '#' in components are encoded, so they
    // can't start a query or fragment.
    if (path().empty() ? hasAuthority_ : path().back() != '/') {
        joined.push_back('/');
    }
    joined += percentEncode(components, "!$&'()*+,;=:@/");
    joined += text_.substr(path_.end);
    auto url = parse(joined);
    return url ? *url : *this;
}

// Replaces the whole query and keeps the fragment: "/p?old=1#top" with q = 2 gives "/p?q=2#top".
// An empty list removes the query.
Url Url::withQueryItems(const std::vector<std::pair<std::string, std::string>>& items) const {
    std::string joined = text_.substr(0, path_.end);
    for (std::size_t i = 0; i < items.size(); ++i) {
        joined.push_back(i == 0 ? '?' : '&');
        joined += percentEncode(items[i].first);
        joined.push_back('=');
        joined += percentEncode(items[i].second);
    }
    if (auto hash = text_.find('#', path_.end); hash != std::string::npos) {
        joined += text_.substr(hash);
    }
    auto url = parse(joined);
    return url ? *url : *this;
}

// Leaves out the user info and keeps the rest. In "//u:p@h/a@b" the authority is [2, 7), the
// backward search from 6 finds '@' at 5, and the result is "//h/a@b"; the '@' in the path lies
// beyond the search.
std::string Url::redactedText() const {
    if (!hasAuthority_) {
        return text_;
    }
    const std::size_t authorityStart = (isAbsolute() ? scheme_.end + 1 : 0) + 2;
    std::size_t authorityEnd = text_.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) {
        authorityEnd = text_.size();
    }
    // "@" may not appear unescaped in user info, so the last one in the
    // authority ends it.
    std::size_t at = text_.rfind('@', authorityEnd - 1);
    if (at == std::string::npos || at < authorityStart || authorityEnd == authorityStart) {
        return text_;
    }
    return text_.substr(0, authorityStart) + text_.substr(at + 1);
}

}  // namespace velmarin
