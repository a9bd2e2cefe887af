/*
 * Holds the process-wide state of hub traffic (the shared session, the offline switch and the
 * stored token) and the functions that read what a hub response means. The state lives in
 * function-local statics, built on first use, so nothing depends on the order in which globals are
 * initialised. The session is constant once made, the switch is atomic and the token sits behind a
 * mutex. The response functions keep no state: they work on the body or head passed in, and report
 * through a return value or a ModelDownloadError.
 */
#include "speech/models/HFClient.h"

#include "speech/models/ModelDownloadError.h"
#include "speech/models/ModelRegistry.h"
#include "support/Text.h"
#include "support/Url.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <tuple>
#include <vector>

namespace velmarin::HFClient {
namespace {

std::atomic<bool>& offlineFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

// A missing or disabled entry gives empty text. An IPv6 host is recognised by its colon and put in
// brackets, since its own colons would otherwise run into the one before the port: host "::1" with
// port 8080 gives "[::1]:8080".
std::string proxyText(const std::optional<ModelRegistry::ProxyEntry>& entry) {
    if (!entry || !entry->enabled) return {};
    const bool ipv6 = entry->host.find(':') != std::string::npos;
    return (ipv6 ? "[" + entry->host + "]" : entry->host) + ":" + std::to_string(entry->port);
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F become where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The same characters that strtod skips as leading space in the C locale; retryAfter uses this to
// keep padded values out of its number branch.
bool isTrimmed(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view head512(std::string_view body) { return body.substr(0, std::min<std::size_t>(body.size(), 512)); }

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "EEE, dd MMM yyyy HH:mm:ss zzz" in English and GMT.
std::optional<std::time_t> httpDate(std::string_view text) {
    static constexpr std::string_view days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = lowercased(text);
    // "Wed, 21 Oct 2015 07:28:00 GMT"
    if (lower.size() != 29 || lower[3] != ',' || lower[4] != ' ' || lower[7] != ' ' || lower[11] != ' ' ||
        lower[16] != ' ' || lower[19] != ':' || lower[22] != ':' || lower[25] != ' ')
        return std::nullopt;
    // The weekday has to be a known name, but it is not compared with the date itself.
    if (std::find(std::begin(days), std::end(days), std::string_view(lower).substr(0, 3)) == std::end(days))
        return std::nullopt;
    const auto month = std::find(std::begin(months), std::end(months), std::string_view(lower).substr(8, 3));
    const std::string_view zone = std::string_view(lower).substr(26);
    if (month == std::end(months) || (zone != "gmt" && zone != "utc")) return std::nullopt;
    // Digits only, so signs and blanks inside a field are refused. The length check above has
    // already fixed the text at 29 characters, which keeps each index used below in range.
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return std::nullopt;
            value = value * 10 + (lower[i] - '0');
        }
        return value;
    };
    const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
               second = number(23, 2);
    // Second 60 is let through for leap seconds. The day is checked against 31 whatever the month;
    // timegm normalises the excess, so 31 Feb 2015 comes out as 3 Mar.
    if (!day || !year || !hour || !minute || !second || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        *second > 60)
        return std::nullopt;
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0: 21 Oct 2015 becomes year 115, month 9.
    parts.tm_year = *year - 1900;
    parts.tm_mon = static_cast<int>(month - std::begin(months));
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
    return timegm(&parts);
}

}  // namespace

const HubSession& session() {
    // Initialisation of a local static runs once even when several threads arrive together, so
    // callers on any thread get the same client and sleepers.
    static const HubSession shared = [] {
        HttpClient::Options options;
        if (const auto proxies = ModelRegistry::configureProxySettings())
            options.proxies = HttpClient::Options::Proxies{.http = proxyText(proxies->http),
                                                           .https = proxyText(proxies->https)};
        return HubSession{std::make_shared<const HttpClient>(std::move(options)), std::make_shared<SystemSleeper>(),
                          std::make_shared<SystemSleeper>()};
    }();
    return shared;
}

bool offlineMode() { return offlineFlag().load(); }

void setOfflineMode(bool offline) { offlineFlag().store(offline); }

namespace {
struct UserToken {
    std::mutex mutex;
    std::optional<std::string> value;
};
UserToken& userToken() {
    static UserToken shared;
    return shared;
}
}  // namespace

std::optional<std::string> huggingFaceToken() {
    // The environment outranks the stored token, and the loop tests for presence, not content: a
    // variable set to nothing ends the search with an empty token.
    for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"})
        if (const char* value = std::getenv(name)) return std::string(value);
    std::lock_guard lock(userToken().mutex);
    // Copied while the lock is held, so a setUserToken on another thread can't change the text
    // during the copy.
    return userToken().value;
}

void setUserToken(std::optional<std::string> token) {
    std::lock_guard lock(userToken().mutex);
    userToken().value = std::move(token);
}

HttpHeaders authorizationHeaders(const Url& target) {
    const auto token = huggingFaceToken();
    if (!token) return {};
    const auto base = Url::parseAbsolute(ModelRegistry::baseURL());
    auto origin = [](const Url& url) {
        const std::string scheme = lowercased(url.scheme());
        return std::tuple(scheme, lowercased(url.host()), url.port().value_or(scheme == "https" ? 443 : 80));
    };
    // Fails closed: a base address that does not parse, or a relative target, gets no header at
    // all.
    if (!base || !target.isAbsolute() || origin(*base) != origin(target)) return {};
    return {{"Authorization", "Bearer " + *token}};
}

bool looksLikeHTML(std::string_view body) {
    const std::string_view head = head512(body);
    // The cut at 512 bytes can split a multi-byte character, so the text is repaired before it is
    // trimmed and lowercased.
    const std::string start = lowercased(text::trimmed(text::repairUtf8(head)));
    return startsWith(start, "<!doctype html") || startsWith(start, "<html") || startsWith(start, "<?xml");
}

void validateJSONResponse(std::string_view body, std::string_view path) {
    const std::string_view head = head512(body);
    // A readable head is judged by its first visible character alone, as no JSON text starts with
    // "<". A head that is not valid UTF-8, perhaps only because the cut split a character, goes to
    // the narrower looksLikeHTML test, whose error carries no excerpt.
    if (text::isValidUtf8(head)) {
        const std::string start = text::trimmed(head);
        if (startsWith(start, "<")) {
            // The first 100 characters, not bytes.
            std::size_t end = 0;
            // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so the
            // excerpt never ends inside a character.
            for (int characters = 0; end < start.size() && characters < 100; ++characters) {
                ++end;
                while (end < start.size() && (static_cast<unsigned char>(start[end]) & 0xC0) == 0x80) ++end;
            }
            throw ModelDownloadError::htmlErrorResponse(std::string(path), start.substr(0, end));
        }
        return;
    }
    if (looksLikeHTML(body)) throw ModelDownloadError::htmlErrorResponse(std::string(path), "");
}

std::optional<double> retryAfter(const HttpResponseHead& response, const Clock& clock) {
    const auto value = response.header("Retry-After");
    if (!value) return std::nullopt;
    // An empty value must not reach strtod: it would stop at the start, which is also the end, and
    // pass as 0 seconds.
    if (!value->empty() && !isTrimmed(static_cast<unsigned char>(value->front()))) {
        char* end = nullptr;
        const double seconds = std::strtod(value->c_str(), &end);
        // Only a value consumed to its last character is a number: "120" gives 120, while "120s"
        // falls through to the date test and then to none. Negative and NaN values become 0.
        if (end == value->c_str() + value->size()) return std::isnan(seconds) || seconds < 0 ? 0.0 : seconds;
    }
    if (const auto date = httpDate(*value)) {
        const auto now = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
        // A date already past asks for no wait instead of a negative one.
        return std::max(0.0, static_cast<double>(*date) - now);
    }
    return std::nullopt;
}

std::optional<Url> nextPageURL(const HttpResponseHead& response) {
    const auto header = response.header("Link");
    if (!header) return std::nullopt;
    std::string_view rest = *header;
    // Takes one entry per round. For <A>; rel="prev", <B>; rel="next" the first round finds "prev"
    // and moves past the comma, and the second returns B.
    while (true) {
        const auto open = rest.find('<');
        if (open == std::string_view::npos) return std::nullopt;
        const auto close = rest.find('>', open);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view address = rest.substr(open + 1, close - open - 1);
        // The search for the comma begins at the closing bracket, so commas inside the address
        // don't split an entry.
        const auto comma = rest.find(',', close);
        // Only the parameters are lowercased; the address is cut from the untouched header,
        // because paths and cursors can depend on case.
        const std::string parameters = lowercased(
            rest.substr(close + 1, comma == std::string_view::npos ? std::string_view::npos : comma - close - 1));
        if (const auto rel = parameters.find("rel="); rel != std::string::npos) {
            std::string_view value = std::string_view(parameters).substr(rel + 4);
            value = value.substr(0, value.find(';'));
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            while (!value.empty() && value.front() == '"') value.remove_prefix(1);
            while (!value.empty() && value.back() == '"') value.remove_suffix(1);
            bool next = false;
            // One rel value may name several relations separated by spaces, as in "last next", so
            // whole words are compared; "nextpage" does not match.
            for (std::size_t start = 0; start <= value.size();) {
                const auto space = value.find(' ', start);
                const auto piece = value.substr(
                    start, space == std::string_view::npos ? std::string_view::npos : space - start);
                next = next || piece == "next";
                if (space == std::string_view::npos) break;
                start = space + 1;
            }
            if (next) return Url::parse(address);
        }
        if (comma == std::string_view::npos || comma + 1 >= rest.size()) return std::nullopt;
        rest = rest.substr(comma + 1);
    }
}

}  // namespace velmarin::HFClient
