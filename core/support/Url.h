#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarin {

// A URL reference (RFC 3986): an absolute address such as
// "https://example.com/feed.xml" or a relative one such as "../a.mp3".
//
// The text is kept exactly as given: nothing is lower-cased, re-encoded or
// normalised, because stored keys are derived from it. Only operations that
// make a new address (resolve, appending) produce new text. Values are
// immutable and may be shared between threads.
class Url {
public:
    // None when the text is empty or not a valid URI reference (spaces,
    // non-ASCII characters, a bad percent escape, a malformed authority...).
    static std::optional<Url> parse(std::string_view text);
    // As parse, but the reference must be absolute (have a scheme).
    static std::optional<Url> parseAbsolute(std::string_view text);

    // The text as given to parse.
    const std::string& text() const { return text_; }
    bool isAbsolute() const { return !scheme().empty(); }

    // Components as typed (percent escapes left as they are). Empty when absent.
    std::string_view scheme() const { return slice(scheme_); }
    std::string_view userInfo() const { return slice(userInfo_); }
    // The host without the brackets of an IPv6 literal.
    std::string_view host() const { return slice(host_); }
    bool hasAuthority() const { return hasAuthority_; }
    // The port given in the text; none when absent or above 65535.
    std::optional<int> port() const;
    std::string_view path() const { return slice(path_); }
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;

    // The last non-empty path segment, percent-decoded ("" for "/" or no path).
    std::string lastPathComponent() const;
    // The part of lastPathComponent() after its last "."; empty when it has no
    // dot, starts with its only dot (".hidden") or ends in one. Case is kept.
    std::string pathExtension() const;

    // True when the scheme is "http" or "https", in any letter case.
    bool isHttpOrHttps() const;

    // The text up to (not including) the query and the fragment.
    std::string withoutQueryAndFragment() const;

    // Resolves a reference against this address (which must be absolute) by
    // RFC 3986. An absolute reference comes back unchanged. None when this
    // address is relative or the reference is not a valid URI reference.
    std::optional<Url> resolve(std::string_view reference) const;

    // Appends "/"-separated path components to the path (adding one "/" when
    // the path does not end in one), percent-encoding every character that is
    // not allowed in a path segment; the query and fragment stay.
    Url appendingPath(std::string_view components) const;

    // Replaces the query with the given name/value pairs, percent-encoding
    // everything but unreserved characters. No items removes the query.
    Url withQueryItems(const std::vector<std::pair<std::string, std::string>>& items) const;

    // The text with the user-info part removed, for logs and error texts.
    std::string redactedText() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    Url() = default;
    std::string_view slice(Range range) const {
        return std::string_view(text_).substr(range.begin, range.end - range.begin);
    }
    // Where the path ends: the start of the query or fragment, or the end.
    std::size_t pathEnd() const { return path_.end; }

    std::string text_;
    Range scheme_;
    Range userInfo_;
    Range host_;
    Range port_;
    Range path_;
    bool hasAuthority_ = false;
};

// Percent-encodes every byte of `text` except the unreserved characters
// (ASCII letters, digits, "-", ".", "_", "~") and those in `keep`.
std::string percentEncode(std::string_view text, std::string_view keep = {});
// Decodes "%XX" escapes; a malformed escape is kept as it is.
std::string percentDecode(std::string_view text);

}  // namespace velmarin
