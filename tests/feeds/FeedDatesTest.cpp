/*
 * Checks how dates and durations written in feeds become exact values, mostly through tables of
 * text and expected result. Text that cannot be read gives nullopt, not an exception. One parser
 * object serves a whole date table, so a refused text must not disturb the ones after it. A
 * further test parses the same feed on two threads and counts how often each one builds its date
 * formats.
 */
#include "feeds/FeedDates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/FeedParser.h"

namespace velmarin {
namespace {

using namespace std::chrono;

// Builds the expected moment by calendar arithmetic alone, without a time zone and without the
// parser under test. The last argument is in microseconds, so 250000 is a quarter of a second.
Instant utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0, int micros = 0) {
    return Instant(sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss) +
                   microseconds(micros));
}

TEST(FeedDateParserTest, ReadsEveryStandardForm) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<Instant> expected;
    };
    // The offset is taken away to reach UTC: 10:00 at +0100 is 09:00, at -0500 it is 15:00, and
    // PST, eight hours behind, gives 18:00. Text left over after a complete date makes the whole
    // date unreadable, and 30 February is refused rather than rolled over into March.
    const Case cases[] = {
        {"numeric zone", "Tue, 05 Mar 2024 10:00:00 +0100", utc(2024, 3, 5, 9)},
        {"named zone GMT", "Tue, 05 Mar 2024 10:00:00 GMT", utc(2024, 3, 5, 10)},
        {"single digit day, negative zone", "Tue, 5 Mar 2024 10:00:00 -0500", utc(2024, 3, 5, 15)},
        {"single digit day, PST", "Tue, 5 Mar 2024 10:00:00 PST", utc(2024, 3, 5, 18)},
        {"no weekday", "05 Mar 2024 10:00:00 +0000", utc(2024, 3, 5, 10)},
        {"no weekday, single digit day", "5 Mar 2024 10:00:00 +0000", utc(2024, 3, 5, 10)},
        {"no seconds", "Tue, 05 Mar 2024 10:00 +0000", utc(2024, 3, 5, 10)},
        {"date with weekday only", "Tue, 05 Mar 2024", utc(2024, 3, 5)},
        {"numeric date and time", "2024-03-05 10:00:00 +0000", utc(2024, 3, 5, 10)},
        {"date only is midnight UTC", "2024-03-05", utc(2024, 3, 5)},
        {"internet date-time", "2024-03-05T10:00:00Z", utc(2024, 3, 5, 10)},
        {"with fraction and offset", "2024-03-05T10:00:00.250+01:00", utc(2024, 3, 5, 9, 0, 0, 250000)},
        {"half second", "2024-03-05T10:00:00.5Z", utc(2024, 3, 5, 10, 0, 0, 500000)},
        {"outer white space", "  Tue, 05 Mar 2024 10:00:00 +0000\n", utc(2024, 3, 5, 10)},
        {"before 1970", "Wed, 31 Dec 1969 23:59:59 +0000", utc(1969, 12, 31, 23, 59, 59)},
        {"words", "yesterday", std::nullopt},
        {"day first with slashes", "05/03/2024", std::nullopt},
        {"empty", "", std::nullopt},
        {"only blanks", " \n ", std::nullopt},
        {"trailing junk", "Tue, 05 Mar 2024 10:00:00 +0000 junk", std::nullopt},
        {"impossible day", "2024-02-30T10:00:00Z", std::nullopt},
    };
    FeedDateParser parser;
    for (const auto& c : cases) EXPECT_EQ(parser.date(c.text), c.expected) << c.name;
}

TEST(FeedDateParserTest, ReadsShortYearsAndKeepsToTheStoredYears) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<Instant> expected;
    };
    // Two-digit years below 50 belong to the 2000s and the others to the 1900s; a three-digit year
    // is added to 1900, so 124 is 2024. The accepted range, 1583 to 9999, applies after conversion
    // to UTC: the last second of 9999 at -2359 falls on 1 January 10000 and is refused.
    const Case cases[] = {
        {"two-digit year below 50", "Tue, 05 Mar 24 10:00:00 +0000", utc(2024, 3, 5, 10)},
        {"two-digit year from 50", "Sun, 05 Mar 95 10:00:00 +0000", utc(1995, 3, 5, 10)},
        {"two-digit year, no weekday", "5 Mar 49 10:00:00 +0000", utc(2049, 3, 5, 10)},
        {"three-digit year", "Tue, 05 Mar 124 10:00:00 +0000", utc(2024, 3, 5, 10)},
        {"lower-case t and z", "2024-03-05t10:00:00z", utc(2024, 3, 5, 10)},
        {"lower-case t with fraction", "2024-03-05t10:00:00.5+01:00", utc(2024, 3, 5, 9, 0, 0, 500000)},
        {"first year kept", "Sat, 01 Jan 1583 00:00:00 +0000", utc(1583, 1, 1)},
        {"last moment kept", "Fri, 31 Dec 9999 23:59:59 +0000", utc(9999, 12, 31, 23, 59, 59)},
        {"past 9999 once in UTC", "Fri, 31 Dec 9999 23:59:59 -2359", std::nullopt},
        {"before 1583", "Fri, 31 Dec 1582 10:00:00 +0000", std::nullopt},
        {"internet form before 1583", "1000-01-01T00:00:00Z", std::nullopt},
        {"year 0", "0000-01-01", std::nullopt},
    };
    FeedDateParser parser;
    for (const auto& c : cases) EXPECT_EQ(parser.date(c.text), c.expected) << c.name;
}

TEST(FeedDateParserTest, CopiesParseIndependently) {
    FeedDateParser original;
    FeedDateParser copy = original;
    EXPECT_EQ(copy.date("Tue, 05 Mar 2024 10:00:00 GMT"), original.date("Tue, 05 Mar 2024 10:00:00 GMT"));
}

// Building the date formats costs more than reading a small feed: a thread
// builds them once, for its first date that needs them, and every later feed
// it reads uses them again. Each thread has its own.
TEST(FeedDateParserTest, EachThreadBuildsItsDateFormatsOnce) {
    // Two differently written dates, so one reading uses more than one format. The first has a
    // named zone, the second is a bare date.
    const std::string feed = "<rss><channel><item><pubDate>Tue, 5 Mar 2024 10:00:00 PST</pubDate></item>"
                             "<item><pubDate>2024-03-05</pubDate></item></channel></rss>";
    // Must run on the thread being measured, because the counter belongs to the calling thread.
    // Taking the difference leaves out anything built there earlier.
    const auto readTwice = [&](std::size_t& built, std::vector<std::optional<Instant>>& dates) {
        const std::size_t before = FeedDateParser::formatSetsBuiltOnThisThread();
        for (int i = 0; i < 2; ++i)
            for (const auto& episode : FeedParser::parse(feed).episodes) dates.push_back(episode.publishedAt);
        built = FeedDateParser::formatSetsBuiltOnThisThread() - before;
    };
    std::size_t builtFirst = 0, builtSecond = 0;
    std::vector<std::optional<Instant>> first, second;
    // New threads are used because the main one may already have built its formats in an earlier
    // test and would then count 0. Each thread writes only to its own count and list, and both are
    // joined before these are read, so no lock is needed.
    std::thread one([&] { readTwice(builtFirst, first); });
    std::thread two([&] { readTwice(builtSecond, second); });
    one.join();
    two.join();
    // Four dates over two parses, but one build: a second would mean that the formats were lost
    // between feeds.
    EXPECT_EQ(builtFirst, 1u);
    EXPECT_EQ(builtSecond, 1u);
    // Each reading adds the same two dates in feed order, so the pair appears twice.
    const std::vector<std::optional<Instant>> expected = {utc(2024, 3, 5, 18), utc(2024, 3, 5), utc(2024, 3, 5, 18),
                                                          utc(2024, 3, 5)};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

TEST(DurationTextTest, Forms) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<double> expected;
    };
    // Each further piece multiplies the total so far by 60: 1:02:03 is 3600 + 120 + 3 = 3723, and
    // 1:75 is 60 + 75 = 135. Up to three pieces are read, and none may be empty or negative. The
    // limit of seven days is inclusive: 168 hours are 604800 seconds, and one more is refused.
    // 1e400 does not fit in a double.
    const Case cases[] = {
        {"seconds", "3600", 3600.0},
        {"minutes and seconds", "59:59", 3599.0},
        {"hours minutes seconds", "1:02:03", 3723.0},
        {"pieces are not limited to 59", "1:75", 135.0},
        {"fraction", "90.5", 90.5},
        {"blanks around pieces", " 1 : 30 ", 90.0},
        {"exponent", "1e2", 100.0},
        {"exactly seven days", "168:00:00", 604800.0},
        {"one second over seven days", "168:00:01", std::nullopt},
        {"seconds over seven days", "604801", std::nullopt},
        {"four pieces", "1:2:3:4", std::nullopt},
        {"empty middle piece", "1::2", std::nullopt},
        {"empty first piece", ":30", std::nullopt},
        {"empty last piece", "30:", std::nullopt},
        {"negative", "-5", std::nullopt},
        {"negative piece", "1:-5", std::nullopt},
        {"letters", "abc", std::nullopt},
        {"nan", "nan", std::nullopt},
        {"infinity", "inf", std::nullopt},
        {"empty", "", std::nullopt},
        {"huge", "1e400", std::nullopt},
    };
    // Exact comparison of doubles works here because all the expected values, 90.5 included, have
    // an exact binary form.
    for (const auto& c : cases) EXPECT_EQ(DurationText::seconds(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace velmarin
