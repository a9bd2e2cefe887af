/*
 * Turns a failed service reply into a record for logs and retries, and reads the wait the service
 * asked for. The reply headers are filtered and lower-cased first, and the wait is then looked up
 * among those kept. Its value is tried as a plain number and, failing that, as a strict HTTP date
 * measured against the incident's own time. Input that cannot be parsed gives an absent value
 * instead of an error, and the reason phrases stand in when the body yields no message.
 */
#include "analysis/ProviderIncident.h"

#include "analysis/LLMHTTP.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace velmarin {

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Returns a view into the argument, so the result lives no longer than that buffer. Text of
// nothing but blanks gives an empty view, which both parsers in seconds reject.
std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A plain decimal number: optional sign, digits, optional fraction and exponent.
std::optional<double> decimalNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading plus.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // std::from_chars would itself take a minus here, so without this test "+-5" would read as -5.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    // Keeps out words such as "inf" and "nan", which std::from_chars would accept. Misplaced
    // characters from the permitted set are left to the parse below.
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1.2.3" stops after "1.2" and is refused. A number too
    // large for a double, such as "1e999", comes back as an error.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Reads exactly two digits, so "08" gives 8 while " 8" fails. On failure out keeps its old value.
bool twoDigits(std::string_view text, std::size_t at, unsigned& out) {
    if (at + 2 > text.size()) return false;
    const char a = text[at], b = text[at + 1];
    if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b))) {
        return false;
    }
    out = static_cast<unsigned>((a - '0') * 10 + (b - '0'));
    return true;
}

// "EEE, dd MMM yyyy HH:mm:ss zzz" in English, zone GMT (or UTC).
std::optional<std::chrono::sys_seconds> httpDate(std::string_view text) {
    // Sunday comes first so that an index here equals the weekday's C encoding, compared further
    // down.
    static constexpr std::array<std::string_view, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Sun, 06 Nov 1994 08:49:37 GMT
    // 0123456789012345678901234567
    if (text.size() != 29) return std::nullopt;
    const auto dayName = std::find(days.begin(), days.end(), text.substr(0, 3));
    if (dayName == days.end() || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text[25] != ' ') {
        return std::nullopt;
    }
    const auto zone = text.substr(26, 3);
    if (zone != "GMT" && zone != "UTC") return std::nullopt;
    const auto month = std::find(months.begin(), months.end(), text.substr(8, 3));
    if (month == months.end()) return std::nullopt;
    unsigned day = 0, century = 0, yearInCentury = 0, hour = 0, minute = 0, second = 0;
    if (!twoDigits(text, 5, day) || !twoDigits(text, 12, century) || !twoDigits(text, 14, yearInCentury) ||
        !twoDigits(text, 17, hour) || !twoDigits(text, 20, minute) || !twoDigits(text, 23, second)) {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // The year is joined from two pairs, 19 * 100 + 94 = 1994, and the month index is zero-based,
    // so "Nov" at 10 becomes month 11.
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(century * 100 + yearInCentury)),
                                           std::chrono::month(static_cast<unsigned>(month - months.begin()) + 1),
                                           std::chrono::day(day)};
    // Must come before the conversion to days, which would let 30 Feb roll over into March.
    if (!date.ok()) return std::nullopt;
    const std::chrono::sys_days days_{date};
    // A date whose day name does not fit is refused: 06 Nov 1994 is accepted with "Sun" but not
    // with "Mon".
    if (std::chrono::weekday(days_).c_encoding() != static_cast<unsigned>(dayName - days.begin())) {
        return std::nullopt;
    }
    return std::chrono::sys_seconds{days_} + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

constexpr std::string_view separator = " \xC2\xB7 ";  // " · "

}  // namespace

// "retry-after" must match in full and "request-id" as an ending, so "X-Request-Id" is kept while
// "retry-after-ms" is not. The other two may stand anywhere in the name, as in
// "x-ratelimit-reset".
bool isKeptIncidentHeader(std::string_view name) {
    const std::string lower = lowercased(name);
    const std::string_view view(lower);
    constexpr std::string_view requestId = "request-id";
    return view.find("ratelimit") != std::string_view::npos || view == "retry-after" ||
           (view.size() >= requestId.size() && view.substr(view.size() - requestId.size()) == requestId) ||
           view.find("should-retry") != std::string_view::npos;
}

ProviderIncident ProviderIncident::make(int status,
                                        const std::vector<std::pair<std::string, std::string>>& replyHeaders,
                                        std::string_view body, LLMProviderKind provider, std::string model,
                                        std::chrono::system_clock::time_point now) {
    ProviderIncident incident;
    for (const auto& [name, value] : replyHeaders) {
        // Names differing only in letter case share one key, and the last value wins.
        if (isKeptIncidentHeader(name)) incident.headers[lowercased(name)] = value;
    }
    // The message is sought in the whole body, not in the shortened copy stored next. Without one,
    // status 404 gives "Not Found" and status 0 gives "Unknown Status".
    incident.message = LLMHTTP::errorMessage(body).value_or(std::string(httpReasonPhrase(status)));
    incident.body = LLMHTTP::prefixText(body, bodyLimit);
    // Relies on the loop above having stored the names in lower case, whatever case the service
    // used.
    if (const auto retry = incident.headers.find("retry-after"); retry != incident.headers.end()) {
        incident.retryAfter = seconds(retry->second, now);
    }
    incident.at = now;
    incident.status = status;
    incident.provider = provider;
    incident.model = std::move(model);
    return incident;
}

std::optional<double> ProviderIncident::seconds(std::string_view retryAfter,
                                                std::chrono::system_clock::time_point now) {
    const auto text = trimSpacesAndTabs(retryAfter);
    // A number settles the matter: a negative one is refused here and not tried as a date. "1.5e1"
    // gives 15 seconds.
    if (const auto number = decimalNumber(text)) {
        if (*number < 0) return std::nullopt;
        return *number;
    }
    const auto date = httpDate(text);
    if (!date) return std::nullopt;
    // The clock's fraction of a second is kept: a date of 08:49:37 read at 08:49:07.5 gives 29.5.
    const double wait = std::chrono::duration<double>(*date - now).count();
    if (wait < 0) return std::nullopt;
    return wait;
}

std::string ProviderIncident::summary() const {
    std::string text(displayName(provider));
    if (!model.empty()) text.append(separator).append(model);
    // A missing status is left out of this line, whereas summaryHeader spells it out.
    if (status > 0) text.append(separator).append("HTTP ").append(std::to_string(status));
    text.append(separator).append(message);
    return text;
}

std::string ProviderIncident::summaryHeader() const {
    std::string text(displayName(provider));
    if (!model.empty()) text.append(separator).append(model);
    text.append(separator);
    text.append(status >= 1 ? "HTTP " + std::to_string(status) : std::string("no HTTP status"));
    return text;
}

// The views refer to string literals, so they stay valid for the life of the program.
std::string_view httpReasonPhrase(int status) noexcept {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 511: return "Network Authentication Required";
    default: break;
    }
    // Codes without a phrase of their own fall back to their class, so 529 gives "Server Error".
    // Anything outside 100 to 599 is unknown.
    if (status >= 100 && status < 200) return "Informational";
    if (status >= 200 && status < 300) return "Success";
    if (status >= 300 && status < 400) return "Redirection";
    if (status >= 400 && status < 500) return "Client Error";
    if (status >= 500 && status < 600) return "Server Error";
    return "Unknown Status";
}

}  // namespace velmarin
