/*
 * Turns an HTTP status number into a sentence for the user. sentence joins the caller's subject,
 * the phrase, the number and, where there is one, the hint. Phrases are looked up from the
 * specific to the general, so a code without an entry of its own still gets words.
 */
#include "support/HTTPStatusText.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velmarin::HTTPStatusText {
namespace {

// Standard reason phrases for codes outside our own table.
constexpr std::pair<int, std::string_view> reasonPhrases[] = {
    {100, "continue"},
    {101, "switching protocols"},
    {102, "processing"},
    {103, "early hints"},
    {200, "ok"},
    {201, "created"},
    {202, "accepted"},
    {203, "non-authoritative information"},
    {204, "no content"},
    {205, "reset content"},
    {206, "partial content"},
    {207, "multi-status"},
    {300, "multiple choices"},
    {301, "moved permanently"},
    {302, "found"},
    {303, "see other"},
    {304, "not modified"},
    {305, "use proxy"},
    {307, "temporary redirect"},
    {308, "permanent redirect"},
    {405, "method not allowed"},
    {406, "not acceptable"},
    {407, "proxy authentication required"},
    {409, "conflict"},
    {411, "length required"},
    {412, "precondition failed"},
    {413, "content too large"},
    {414, "uri too long"},
    {415, "unsupported media type"},
    {416, "range not satisfiable"},
    {417, "expectation failed"},
    {418, "i'm a teapot"},
    {421, "misdirected request"},
    {422, "unprocessable content"},
    {423, "locked"},
    {424, "failed dependency"},
    {425, "too early"},
    {426, "upgrade required"},
    {428, "precondition required"},
    {431, "request header fields too large"},
    {451, "unavailable for legal reasons"},
};

}  // namespace

// The order is the switch, the 5xx range, the table, then the class of the code. So 410 gives "not
// found", 503 "server problem", 409 "conflict" from the table, 499 "client error" and 600 "unknown
// status".
std::string phrase(int code) {
    switch (code) {
    case 400: return "bad request";
    case 401:
    case 403: return "access refused";
    case 402: return "payment required";
    case 404:
    case 410: return "not found";
    case 408: return "timed out";
    case 429: return "too many requests";
    default: break;
    }
    // Comes before the table, so a 5xx entry added there would not be reached.
    if (code >= 500 && code <= 599) return "server problem";
    const auto* found = std::find_if(std::begin(reasonPhrases), std::end(reasonPhrases),
                                     [code](const auto& entry) { return entry.first == code; });
    if (found != std::end(reasonPhrases)) return std::string(found->second);
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    return "unknown status";
}

// Codes without a hint, such as 400 or 409, give empty text, and sentence then leaves out the
// joining space as well.
std::string hint(int code, bool isFeed) {
    if (code == 401 || code == 403)
        return isFeed ? "If this is a private feed, its link may have expired or been revoked; get a fresh one from "
                        "the provider."
                      : "If the podcast is a private feed, refresh it: the audio links may have expired.";
    if (code == 404 || code == 410)
        return isFeed ? "The feed may have moved; check the podcast's website for the current address."
                      : "The file is gone from the server.";
    if (code == 429) return "Wait a while before trying again.";
    if (code >= 500 && code <= 599) return "Try again later.";
    return {};
}

// For example, 404 with the subject "The audio host refused" and isFeed false gives "The audio
// host refused: not found (HTTP 404). The file is gone from the server."
std::string sentence(int code, std::string_view subject, bool isFeed) {
    std::string text(subject);
    text += ": " + phrase(code) + " (HTTP " + std::to_string(code) + ").";
    const std::string extra = hint(code, isFeed);
    if (!extra.empty()) text += " " + extra;
    return text;
}

}  // namespace velmarin::HTTPStatusText
