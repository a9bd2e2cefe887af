#pragma once

#include "support/Instant.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmarin {

// Reads an item's "pubDate" text. The ten RFC 822 and ISO-like patterns are
// tried in order (English names, UTC for texts without a zone), then RFC 3339
// with and without fractional seconds. The date formats are built once per
// thread, when first needed, and kept: building them per parse cost most of
// a small feed's time. Safe from any thread.
class FeedDateParser {
public:
    // The date, or nothing when the trimmed text fits no form or falls
    // outside the years 1583 to 9999. Two-digit years after the month name
    // read 00-49 as 2000-2049 and 50-99 as 1950-1999.
    std::optional<Instant> date(std::string_view text) const;

    // How often this thread has built its date formats (for tests).
    static std::size_t formatSetsBuiltOnThisThread();

private:
    static std::optional<Instant> anyDate(std::string_view trimmed);
};

// Reads an "itunes:duration" text: seconds, m:s or h:m:s (no piece limited to
// 59); the result and every piece stay within 0 to 604,800 seconds.
namespace DurationText {
std::optional<double> seconds(std::string_view text);
}

// RFC 3339 date-time ("2024-03-05T10:00:00Z", "…:00.250+01:00", "t" and "z"
// in either case); exposed for tests.
std::optional<Instant> parseInternetDateTime(std::string_view text, bool allowFraction);

}  // namespace velmarin
