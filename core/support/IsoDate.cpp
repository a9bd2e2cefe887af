/*
 * Converts between UTC time points and ISO 8601 text. Both public parsers go through one strict
 * function, which walks fixed columns for date and time, then an optional fraction, then a
 * mandatory zone, and yields none at the first mismatch. They differ only in whether a fraction is
 * allowed and in the precision they return. The formatter writes text that, for years 0 to 9999,
 * the strict parser reads back.
 */
#include "support/IsoDate.h"

#include <cstdio>

namespace velmarin {
namespace {

using namespace std::chrono;

// On failure out keeps its old value, so callers use it only after a true result. Signs and spaces
// are refused.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

std::optional<sys_time<milliseconds>> parse(std::string_view text, bool allowFraction) {
    int y, mo, d, h, mi, s;
    // The length test must come before the first direct index, text[4].
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':' ||
        !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s)) {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses dates such as 30 February; a leap second, written as 60, is refused too.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;

    std::size_t at = 19;
    milliseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        if (!allowFraction) return std::nullopt;
        ++at;
        const std::size_t start = at;
        int ms = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (at - start < 3) ms = ms * 10 + (text[at] - '0');
            ++at;
        }
        if (at == start) return std::nullopt;
        // Scales short fractions to milliseconds: .5 is read as 5, then becomes 50 and 500.
        for (std::size_t n = at - start; n < 3; ++n) ms *= 10;
        fraction = milliseconds{ms};
    }

    minutes offset{0};
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int oh, om;
        if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = hours{oh} + minutes{om};
        if (text[at] == '-') offset = -offset;
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;

    // Local time minus its offset is UTC: 10:00+01:00 becomes 09:00Z.
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s} + fraction - offset;
}

}  // namespace

std::string formatIsoDate(TimePoint time) {
    // floor rounds down before 1970 too, so the time of day is never negative.
    const auto dayStart = floor<days>(time);
    const year_month_day date{dayStart};
    const hh_mm_ss clock{time - dayStart};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

std::optional<TimePoint> parseIsoDate(std::string_view text) {
    const auto parsed = parse(text, false);
    if (!parsed) return std::nullopt;
    return floor<seconds>(*parsed);
}

std::optional<sys_time<milliseconds>> parseIsoDateWithFraction(std::string_view text) { return parse(text, true); }

}  // namespace velmarin
