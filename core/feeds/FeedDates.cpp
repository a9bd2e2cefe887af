/*
 * Turns the date and duration texts of feed items into instants and seconds, giving nothing when a
 * text fits no known form. A date is trimmed, has a short year written out, then goes through
 * several readers in turn: a hand-written one for the common mail form, the ICU patterns, then the
 * strict internet form without and with a fraction. The first to succeed wins, and the year range
 * is checked last, on its result. The ICU formats and their build counter are kept per thread.
 * Durations take a separate path with their own number reader.
 */
#include "feeds/FeedDates.h"

#include "support/Text.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace velmarin {
namespace {

// Tried in this order, and the first pattern that uses up the whole text decides. The day-only
// patterns give midnight UTC, the zone set on each format.
constexpr std::array<const char*, 10> standardPatterns = {
    "EEE, dd MMM yyyy HH:mm:ss Z", "EEE, dd MMM yyyy HH:mm:ss zzz",
    "EEE, d MMM yyyy HH:mm:ss Z",  "EEE, d MMM yyyy HH:mm:ss zzz",
    "dd MMM yyyy HH:mm:ss Z",      "d MMM yyyy HH:mm:ss Z",
    "EEE, dd MMM yyyy HH:mm Z",    "EEE, dd MMM yyyy",
    "yyyy-MM-dd HH:mm:ss Z",       "yyyy-MM-dd",
};

// A null result means ICU refused the pattern; formatsOfThisThread leaves such a pattern out
// instead of failing.
std::unique_ptr<icu::SimpleDateFormat> makeFormat(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                          icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return nullptr;
    // The format takes ownership of the zone it adopts, while getGMT returns a shared object that
    // must not be handed over, hence the clone.
    format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    // Lenient parsing would roll impossible dates over, 31 April into 1 May; strict parsing
    // refuses them.
    format->setLenient(false);
    return format;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `pos`.
bool readDigits(std::string_view text, std::size_t& pos, int count, int& value) {
    // The length is checked up front so the loop can index freely; pos moves only on success, but
    // value may hold part of a number after a failure.
    if (pos + static_cast<std::size_t>(count) > text.size()) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + static_cast<std::size_t>(i)];
        if (!isDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(count);
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

bool expectEither(std::string_view text, std::size_t& pos, char upper, char lower) {
    return expect(text, pos, upper) || expect(text, pos, lower);
}

// A two- or three-digit year after the month name ("05 Mar 24") written out
// the usual mail way: 00-49 are 2000-2049, 50-999 are 1900 onwards.
std::string withFullYear(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t at = 0; at + 5 <= text.size(); ++at) {
        if (at > 0 && text[at - 1] != ' ') continue;
        std::string name;
        // Setting bit 0x20 lowers ASCII capitals, so "MAR" and "Mar" both match "mar".
        for (std::size_t k = 0; k < 3; ++k) name += static_cast<char>(text[at + k] | 0x20);
        if (std::find(months.begin(), months.end(), name) == months.end() || text[at + 3] != ' ') continue;
        const std::size_t start = at + 4;
        std::size_t end = start;
        while (end < text.size() && isDigit(text[end])) ++end;
        const std::size_t digits = end - start;
        // A four-digit year is passed over here, so full dates come back unchanged, as does "Mar
        // 24x", where the digits run into other text.
        if ((digits != 2 && digits != 3) || (end < text.size() && text[end] != ' ')) continue;
        int value = 0;
        std::size_t pos = start;
        readDigits(text, pos, static_cast<int>(digits), value);
        // "24" gives 2024, "75" gives 1975 and the three-digit "124" gives 1900 + 124 = 2024.
        const int year = digits == 2 && value < 50 ? 2000 + value : 1900 + value;
        return std::string(text.substr(0, start)) + std::to_string(year) + std::string(text.substr(end));
    }
    return std::string(text);
}

// Before 1583 the calendar in use differs by place; past 9999 the stored
// form has no room.
std::optional<Instant> withinStoredYears(std::optional<Instant> instant) {
    using namespace std::chrono;
    if (!instant) return instant;
    // floor rounds down before 1970 as well, so the last hours of 1582 are not pulled into 1583 by
    // truncation towards zero. The duration type is qualified because the variable being declared
    // already hides its name.
    const auto days = floor<std::chrono::days>(*instant);
    const int year = static_cast<int>(year_month_day(days).year());
    if (year < 1583 || year > 9999) return std::nullopt;
    return instant;
}

// A strict decimal number: optional sign, digits with optional fraction, optional exponent.
std::optional<double> decimalNumber(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and a
    // lone sign do not.
    std::size_t digits = 0;
    while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        std::size_t exponentDigits = 0;
        while (pos < text.size() && isDigit(text[pos])) ++pos, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    // Checking the whole form first keeps out spellings from_chars would itself take, such as
    // "inf" and "nan".
    if (pos != text.size()) return std::nullopt;
    // from_chars takes no leading "+".
    std::string_view number = text;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        number = text.substr(1);
    }
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        value = HUGE_VAL;  // too large to hold: out of any range we accept
    } else if (result.ec != std::errc() || result.ptr != number.data() + number.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The common "Tue, 05 Mar 2024 10:00:00 +0100" (or "GMT") read without ICU.
// Only a text the first two patterns read alike is accepted; anything else
// (other spellings, impossible dates) goes the full way.
std::optional<Instant> quickRfc822(std::string_view text) {
    using namespace std::chrono;
    static constexpr std::array<std::string_view, 7> weekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "GMT" makes 29 characters and a numeric zone such as "+0100" makes 31; a length of 30 gets
    // past this check but fails at the zone.
    if (text.size() < 29 || text.size() > 31) return std::nullopt;
    if (std::find(weekdays.begin(), weekdays.end(), text.substr(0, 3)) == weekdays.end()) return std::nullopt;
    std::size_t pos = 3;
    if (!expect(text, pos, ',') || !expect(text, pos, ' ')) return std::nullopt;
    int dayOfMonth = 0, yearNumber = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 2, dayOfMonth) || !expect(text, pos, ' ')) return std::nullopt;
    const auto month = std::find(months.begin(), months.end(), text.substr(pos, 3));
    if (month == months.end()) return std::nullopt;
    pos += 3;
    if (!expect(text, pos, ' ') || !readDigits(text, pos, 4, yearNumber) || !expect(text, pos, ' ') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, second) || !expect(text, pos, ' '))
        return std::nullopt;
    int offsetMinutes = 0;
    const std::string_view zone = text.substr(pos);
    if (zone == "GMT") {
        offsetMinutes = 0;
    } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        std::size_t zonePos = pos + 1;
        int zoneHours = 0, zoneMinutes = 0;
        if (!readDigits(text, zonePos, 2, zoneHours) || !readDigits(text, zonePos, 2, zoneMinutes)) return std::nullopt;
        // Zones beyond 14 hours are not refused outright: returning nothing here only passes the
        // text on to the ICU patterns.
        if (zoneHours > 14 || zoneMinutes > 59) return std::nullopt;
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (zoneHours * 60 + zoneMinutes);
    } else {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59 || yearNumber < 1600)
        return std::nullopt;  // older dates are Julian to ICU
    const year_month_day date{std::chrono::year(yearNumber),
                              std::chrono::month(static_cast<unsigned>(month - months.begin() + 1)),
                              std::chrono::day(static_cast<unsigned>(dayOfMonth))};
    if (!date.ok()) return std::nullopt;
    // The written time is local to its zone, so the offset is subtracted: 10:00 at +0100 is 09:00
    // UTC.
    const auto start = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
    return Instant(duration_cast<microseconds>(start.time_since_epoch()));
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Counts real builds, not calls: it reaches 1 with a thread's first need for the formats and stays
// there.
thread_local std::size_t formatSetsBuilt = 0;

// A format keeps state while it parses, so each thread has its own; building
// them is far dearer than reading a small feed, so each thread builds them
// once, when a date first needs them.
const std::vector<std::unique_ptr<icu::SimpleDateFormat>>& formatsOfThisThread() {
    thread_local const std::vector<std::unique_ptr<icu::SimpleDateFormat>> formats = [] {
        ++formatSetsBuilt;
        std::vector<std::unique_ptr<icu::SimpleDateFormat>> made;
        for (const char* pattern : standardPatterns)
            if (auto format = makeFormat(pattern)) made.push_back(std::move(format));
        return made;
    }();
    return formats;
}

}  // namespace

std::size_t FeedDateParser::formatSetsBuiltOnThisThread() { return formatSetsBuilt; }

// The nested calls hand views of temporary strings inwards; these live until the whole expression
// ends, and the result holds no view of them.
std::optional<Instant> FeedDateParser::date(std::string_view text) const {
    return withinStoredYears(anyDate(withFullYear(velmarin::text::trimmed(text))));
}

std::optional<Instant> FeedDateParser::anyDate(std::string_view trimmed) {
    if (trimmed.empty()) return std::nullopt;
    // When this succeeds ICU is not touched, so a thread that meets only the common form never
    // builds its formats.
    if (auto quick = quickRfc822(trimmed)) return quick;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    for (const auto& format : formatsOfThisThread()) {
        icu::ParsePosition position(0);
        const UDate milliseconds = format->parse(unicode, position);
        // Parsing may stop early and still succeed: "yyyy-MM-dd" would take just the date from
        // "2024-03-05T10:00:00Z" and lose the time. Requiring the index at the end sends that text
        // on to parseInternetDateTime.
        if (position.getErrorIndex() == -1 && position.getIndex() == unicode.length())
            return Instant(std::chrono::microseconds(static_cast<std::int64_t>(std::llround(milliseconds * 1000.0))));
    }
    if (auto instant = parseInternetDateTime(trimmed, false)) return instant;
    return parseInternetDateTime(trimmed, true);
}

std::optional<Instant> parseInternetDateTime(std::string_view text, bool allowFraction) {
    using namespace std::chrono;
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !expectEither(text, pos, 'T', 't') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, second))
        return std::nullopt;
    std::int64_t fractionMicros = 0;
    if (pos < text.size() && text[pos] == '.') {
        if (!allowFraction) return std::nullopt;
        ++pos;
        // The first digit is worth 100,000 microseconds: ".250" adds 200,000 + 50,000 + 0 =
        // 250,000. After six digits the scale has fallen to 0, so further digits are read but add
        // nothing, and long fractions are cut off without overflow.
        std::int64_t scale = 100000;
        std::size_t digits = 0;
        while (pos < text.size() && isDigit(text[pos])) {
            fractionMicros += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
    }
    int offsetMinutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int offsetHours = 0, offsetMins = 0;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, ':') || !readDigits(text, pos, 2, offsetMins))
            return std::nullopt;
        if (offsetHours > 23 || offsetMins > 59) return std::nullopt;
        offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // The int variables hide the chrono types of the same names, which is why the types are
    // written out in full.
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return std::nullopt;
    const auto start = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
    return Instant(duration_cast<microseconds>(start.time_since_epoch()) + microseconds(fractionMicros));
}

namespace DurationText {

std::optional<double> seconds(std::string_view text) {
    // The string must outlive the loop, since trimmed and every piece are views into it.
    const std::string trimmedText = velmarin::text::trimmed(text);
    const std::string_view trimmed = trimmedText;
    if (trimmed.empty()) return std::nullopt;
    std::vector<double> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = trimmed.find(':', start);
        const std::string_view piece = trimSpacesAndTabs(
            trimmed.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        // An empty piece has no digits, so "5:" and "1::2" are refused here.
        const auto value = decimalNumber(piece);
        if (!value) return std::nullopt;
        pieces.push_back(*value);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (pieces.size() > 3) return std::nullopt;
    constexpr double limit = 604800.0;
    double total = 0;
    for (double piece : pieces) {
        if (!std::isfinite(piece) || piece < 0 || piece > limit) return std::nullopt;
        // Each further piece shifts the total up one unit: "1:02:03" goes 1, then 62, then 3723. A
        // lone "90" stays 90 seconds. Pieces may go past 59, so "90:00" is 5400.
        total = total * 60 + piece;
        // The limit is inclusive: "168:00:00" goes 168, 10,080, 604,800 and is accepted.
        if (!std::isfinite(total) || total < 0 || total > limit) return std::nullopt;
    }
    return total;
}

}  // namespace DurationText
}  // namespace velmarin
