/*
 * Decides from the bytes received so far whether a request head is incomplete, refused or
 * complete, and rebuilds a complete one for handing on. scanRequestHead() keeps nothing between
 * calls, so each call needs everything received from the first byte. Size limits come first, then
 * line ends and control characters, then the request line, then the headers one by one.
 */
#include "remote/RemoteRequestHead.h"

#include <algorithm>
#include <array>

namespace velmarin {
namespace {

constexpr std::string_view crlf = "\r\n";

// Folds ASCII letters only, so the result doesn't depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// CR only before LF, LF only after CR, no other control character but tab.
bool isStrictText(std::string_view head) {
    for (std::size_t i = 0; i < head.size(); ++i) {
        // Where char is signed, a byte such as 0xE9 would be negative and fall under the 0x20 test
        // below.
        const auto c = static_cast<unsigned char>(head[i]);
        if (c == '\r') {
            // A CR at the very end fails too, so callers pass text that stops just after an LF.
            if (i + 1 >= head.size() || head[i + 1] != '\n') return false;
        } else if (c == '\n') {
            if (i == 0 || head[i - 1] != '\r') return false;
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

RequestHeadScan refused(int status) {
    RequestHeadScan scan;
    scan.outcome = RequestHeadScan::Outcome::refused;
    scan.status = status;
    return scan;
}

}  // namespace

RequestHeadScan scanRequestHead(std::string_view received, const RequestHeadLimits& limits) {
    const auto lineEnd = received.find('\n');
    if (lineEnd == std::string_view::npos) {
        // The line end itself counts: with a limit of 8192, 8191 bytes may still be completed by
        // an LF, but 8192 without one can't fit.
        if (received.size() >= limits.requestLine) return refused(414);
        return {};
    }
    if (lineEnd + 1 > limits.requestLine) return refused(414);
    const auto blank = received.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        // Only text up to the last LF is checked next, since a trailing CR may still be waiting
        // for its LF.
        if (received.size() >= limits.head) return refused(431);
        // A malformed line need not wait for the rest of the head.
        if (!isStrictText(received.substr(0, received.rfind('\n') + 1))) return refused(400);
        return {};
    }
    const std::size_t length = blank + 4;
    if (length > limits.head) return refused(431);
    const std::string_view head = received.substr(0, length);
    if (!isStrictText(head)) return refused(400);

    // The request line: method, target, version, one space apart.
    const std::string_view requestLine = head.substr(0, head.find(crlf));
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    // Two spaces with something between them are required, so `target` below is never empty and
    // front() is valid. In "GET / HTTP/1.1" they are at 3 and 5, giving the target "/".
    if (firstSpace == std::string_view::npos || firstSpace == 0 || lastSpace == firstSpace ||
        lastSpace == firstSpace + 1) {
        return refused(400);
    }
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    // Splitting at the first and last space leaves extra ones in the target: "GET /a b HTTP/1.1"
    // is refused here.
    if (target.find_first_of(" \t") != std::string_view::npos || target.front() != '/') return refused(400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refused(505);
    static constexpr std::array<std::string_view, 7> methods{"GET",    "HEAD",  "POST",   "PUT",
                                                             "DELETE", "PATCH", "OPTIONS"};
    if (std::find(methods.begin(), methods.end(), method) == methods.end()) return refused(501);

    RequestHeadScan scan;
    scan.outcome = RequestHeadScan::Outcome::complete;
    scan.length = length;
    scan.head.reserve(length);
    scan.head.append(requestLine).append(crlf);
    bool hasLength = false;
    // Starts past the request line and stops at the blank line's CRLF, so find() always meets a
    // line end. With "GET / HTTP/1.1" and "Host: a" the length is 27: `at` goes from 16 to 25 and
    // the loop ends.
    std::size_t at = requestLine.size() + 2;
    while (at < length - 2) {
        const auto end = head.find(crlf, at);
        const std::string_view line = head.substr(at, end + 2 - at);
        at = end + 2;
        const std::string_view content = line.substr(0, line.size() - 2);
        const auto colon = content.find(':');
        if (colon == std::string_view::npos || colon == 0) return refused(400);
        const std::string_view name = content.substr(0, colon);
        // Also refuses a folded line, which begins with white space.
        if (!std::all_of(name.begin(), name.end(), isTokenCharacter)) return refused(400);
        const std::string_view raw = content.substr(colon + 1);
        const std::string_view value = trimmed(raw);
        // Refused whatever its value, so a head handed on never carries this header.
        if (equalsIgnoringCase(name, "Transfer-Encoding")) return refused(411);
        if (equalsIgnoringCase(name, "Content-Length")) {
            // Eighteen digits always fit a signed 64-bit integer; leading zeros count towards
            // them.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                return refused(400);
            }
            // One length only, even a repeated one: a second is a framing another reader may take differently.
            if (hasLength) return refused(400);
            hasLength = true;
        }
        // Tests `raw` because `value` has already lost the whitespace. The request goes on without
        // this header.
        if (equalsIgnoringCase(name, "Authorization") && !raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) {
            continue;
        }
        scan.head.append(line);
    }
    // The loop stopped short of the blank line, so it is added here. `length` still counts the
    // received bytes, dropped headers included, and may exceed the size of `scan.head`.
    scan.head.append(crlf);
    return scan;
}

}  // namespace velmarin
