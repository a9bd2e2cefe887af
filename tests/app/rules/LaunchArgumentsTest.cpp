/*
 * Checks how a process's argument list becomes flag values, presence answers, handed files, tokens
 * and parsed numbers. Most tests walk a table in which each row sets an argument list or a text
 * beside the expected result, and the streamed text names the row that fails. Questions about the
 * whole list go to a LaunchArguments built from it, program path included; the parsers for counts,
 * ports, seconds, window sizes and number lists are static and take one text. A text that can't be
 * read is expected as nullopt, while a number list just loses its bad pieces.
 */
#include "rules/LaunchArguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmarin::app {
namespace {

using Args = std::vector<std::string>;

TEST(LaunchArguments, AValueIsTheArgumentAfterTheFirstWholeOccurrence) {
    struct Case {
        Args arguments;
        const char* flag;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{"velmarin", "--add-feed", "a", "--add-feed", "b"}, "--add-feed", "a"},  // first occurrence only
        {{"velmarin", "--add-feed"}, "--add-feed", std::nullopt},                 // flag last: no value
        {{"velmarin", "--add-feed=a", "b"}, "--add-feed", std::nullopt},          // glued value is not the flag
        {{"velmarin", "--add-feedx", "b"}, "--add-feed", std::nullopt},
        {{"velmarin", "--Add-Feed", "b"}, "--add-feed", std::nullopt},   // case counts
        {{"velmarin", "--set-feed", "--mute"}, "--set-feed", "--mute"},  // a flag-looking value is used
        {{"velmarin", "--set-feed", ""}, "--set-feed", ""},
        {{"velmarin"}, "--set-feed", std::nullopt},
        // The program's own path is walked too.
        {{"--snapshot", "shot.png"}, "--snapshot", "shot.png"},
        {{"velmarin", "--snapshot", "--stay"}, "--snapshot", "--stay"},
    };
    // Comparing optionals keeps an empty value apart from a missing one: "--set-feed" followed by
    // "" expects an empty string, while "--add-feed" standing last expects nullopt.
    for (const auto& c : cases) {
        const LaunchArguments arguments(c.arguments);
        EXPECT_EQ(arguments.value(c.flag), c.value) << c.flag << " in " << ::testing::PrintToString(c.arguments);
    }
}

TEST(LaunchArguments, PresenceIsAnyWholeArgumentAndStartLineSkipsTheProgram) {
    // The last argument is a known flag with one letter too many, so matching by prefix would
    // wrongly report "--dump-menus" as present.
    const LaunchArguments arguments(Args{"/usr/bin/velmarin", "--snapshot", "--stay", "--dump-menusx"});
    EXPECT_TRUE(arguments.has("--stay"));  // also when it stands as another flag's value
    EXPECT_TRUE(arguments.has("--snapshot"));
    EXPECT_FALSE(arguments.has("--dump-menus"));
    EXPECT_FALSE(arguments.has("--STAY"));
    EXPECT_EQ(arguments.joined(), "--snapshot --stay --dump-menusx");
    // With the program path alone nothing is left to join, so the text is empty.
    EXPECT_EQ(LaunchArguments(Args{"velmarin"}).joined(), "");
}

TEST(LaunchArguments, CountsAreSignedDecimalIntegersCoveringTheText) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> count;
    };
    // The limits of the 64-bit range are tried on both sides. 9223372036854775807 parses and one
    // more gives nullopt, so overflow neither wraps nor clamps. The lowest value has a magnitude
    // one larger than the highest, so reading the digits as a positive number and negating
    // afterwards would lose it.
    const Case cases[] = {
        {"5", 5},
        {"+5", 5},
        {"007", 7},
        {"-2", -2},
        {"0", 0},
        {"-0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {"0x10", std::nullopt},
        {"five", std::nullopt},
        {"--transcribe-newest", std::nullopt},
    };
    // The quotes in the message make blanks and the empty text visible when a row fails.
    for (const auto& c : cases) EXPECT_EQ(LaunchArguments::count(c.text), c.count) << '"' << c.text << '"';
}

TEST(LaunchArguments, PortsAreCountsInTheUnsigned16BitRange) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    // 65535 passes and 65536 is refused, where a plain cast to 16 bits would turn it into 0. "-1"
    // is a valid count but lies below the range, and 0 is accepted as a port.
    const Case cases[] = {
        {"8080", 8080},          {"0", 0},
        {"65535", 65535},        {"+80", 80},
        {"65536", std::nullopt}, {"-1", std::nullopt},
        {"80a", std::nullopt},   {"", std::nullopt},
        {" 80", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LaunchArguments::port(c.text), c.port) << '"' << c.text << '"';
}

TEST(LaunchArguments, SecondsAreOneCLocaleNumberWithoutLeadingBlank) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // The expected values are exact in binary, so they can be compared without a tolerance. A
    // negative number is still a number here, and "2,5" is refused because the C locale's decimal
    // mark is the dot.
    const Case cases[] = {
        {"2.5", 2.5},           {"4", 4.0},
        {"-1", -1.0},           {"1e1", 10.0},
        {"+0.5", 0.5},          {"", std::nullopt},
        {" 2", std::nullopt},   {"\t2", std::nullopt},
        {"2 ", std::nullopt},   {"2,5", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LaunchArguments::seconds(c.text), c.seconds) << '"' << c.text << '"';
    // strtod's own words for infinity are numbers too; the harness decides what such a wait means.
    ASSERT_TRUE(LaunchArguments::seconds("inf"));
    // The assertion above ends the test on an empty optional, so there is a value to dereference
    // here.
    EXPECT_TRUE(std::isinf(*LaunchArguments::seconds("inf")));
}

TEST(LaunchArguments, WindowSizeKeepsExactlyTwoNumbersBetweenLowercaseX) {
    using Size = std::optional<std::pair<double, double>>;
    struct Case {
        const char* text;
        Size size;
    };
    // What counts is how many numbers remain after the split. "1024xwidex768" gives three pieces,
    // loses "wide" and keeps two, so it passes; "1024x768x512" keeps three and "1024x 768" keeps
    // one, so both give nullopt.
    const Case cases[] = {
        {"1024x768", std::pair{1024.0, 768.0}},
        {"1024x768x", std::pair{1024.0, 768.0}},      // empty piece dropped
        {"1024xwidex768", std::pair{1024.0, 768.0}},  // piece that is no number dropped
        {"x1024xx768", std::pair{1024.0, 768.0}},
        {"800.5x600", std::pair{800.5, 600.0}},
        {"1024X768", std::nullopt},  // only the lowercase letter splits
        {"1024", std::nullopt},
        {"1024x768x512", std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
        {"1024x 768", std::nullopt},  // a piece with a leading blank is no number
    };
    for (const auto& c : cases) EXPECT_EQ(LaunchArguments::windowSize(c.text), c.size) << '"' << c.text << '"';
}

TEST(LaunchArguments, HandedFilesAreNeitherFlagsNorTheirValues) {
    // "--stay" takes no value, so the file after it is handed over. "--serve" takes "8080" but
    // leaves "other.zip", so whether an argument belongs to this flag depends on the argument
    // itself.
    const LaunchArguments arguments(Args{"velmarin", "--add-feed", "http://127.0.0.1:8/feed.xml", "--download-newest",
                                         "1", "--stay", "show.velmarin", "--share-token", "secret", "--serve", "8080",
                                         "--serve", "other.zip", "--snapshot", "shot.png"});
    EXPECT_EQ(arguments.handed(), (Args{"show.velmarin", "other.zip"}));
    // What a second launch names as not passed on: the flags, never a value (a token among them).
    EXPECT_EQ(arguments.flags(),
              (Args{"--add-feed", "--download-newest", "--stay", "--share-token", "--serve", "--serve", "--snapshot"}));
    // A handed file on its own must not be listed among the flags.
    EXPECT_TRUE(LaunchArguments(Args{"velmarin", "show.velmarin"}).flags().empty());
}

TEST(LaunchArguments, TokensNeverShowInTheJoinedArgumentsAndMayComeFromTheEnvironment) {
    // Hiding goes by the whole flag: "--share" is the beginning of "--share-token", yet its value
    // "Ann" stays readable.
    const LaunchArguments arguments(
        Args{"velmarin", "--share-token", "s3cret", "--publish-token", "t0ken", "--share", "Ann"});
    EXPECT_EQ(arguments.joined(), "--share-token <hidden> --publish-token <hidden> --share Ann");

    ::setenv(LaunchArguments::publishTokenVariable, "from-env", 1);
    // The variable was set with overwriting on, so a value inherited from the shell can't change
    // the result.
    EXPECT_EQ(arguments.token("--publish-token", LaunchArguments::publishTokenVariable), "t0ken");  // argument first
    EXPECT_EQ(LaunchArguments(Args{"velmarin"}).token("--publish-token", LaunchArguments::publishTokenVariable),
              "from-env");
    ::setenv(LaunchArguments::publishTokenVariable, "", 1);
    // An empty variable counts as no token, so the answer is nullopt and not an empty string. The
    // variable is removed afterwards because the environment belongs to the whole process and
    // would reach later tests; a failed EXPECT doesn't return, so the removal still runs.
    EXPECT_EQ(LaunchArguments(Args{"velmarin"}).token("--publish-token", LaunchArguments::publishTokenVariable),
              std::nullopt);
    ::unsetenv(LaunchArguments::publishTokenVariable);
}

TEST(LaunchArguments, EveryOccurrenceGivesAValueAndTheWalkGoesOnWithIt) {
    struct Case {
        Args arguments;
        std::vector<std::string> values;
    };
    // The walk moves on by one argument, not two. In "--type --type c" the second "--type" is
    // first taken as a value and then read as a flag that yields "c"; in "--type --type" it stands
    // last and yields nothing more.
    const Case cases[] = {
        {{"velmarin", "--type", "a", "--type", "b"}, {"a", "b"}},
        {{"velmarin", "--type", "--type", "c"}, {"--type", "c"}},  // the value also counts as the flag
        {{"velmarin", "--type", "--type"}, {"--type"}},
        {{"velmarin", "--type"}, {}},  // last: nothing
        {{"velmarin", "--Type", "a", "--type=b"}, {}},
        {{"velmarin", "--type", ""}, {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LaunchArguments(c.arguments).values("--type"), c.values) << ::testing::PrintToString(c.arguments);
    }
}

TEST(LaunchArguments, NumberListsDropEmptyPiecesAndPiecesThatAreNoNumber) {
    struct Case {
        const char* text;
        std::vector<double> numbers;
    };
    // "10, 20" splits into "10" and " 20", and only the first is a number. "1;2" holds no comma,
    // so it stays one piece and is dropped whole.
    const Case cases[] = {
        {"10,20", {10, 20}},
        {"10, 20", {10}},  // a leading blank spoils the piece
        {"10 ,20", {20}},  // so does a trailing one
        {",1,,2,", {1, 2}},
        {"", {}},
        {",,,", {}},
        {"-1.5,+2,1e2,.5", {-1.5, 2, 100, 0.5}},
        {"100,200,abc,50", {100, 200, 50}},
        {"1;2", {}},
        {"inf,nan", {INFINITY, NAN}},
    };
    for (const auto& c : cases) {
        const auto numbers = LaunchArguments::numbers(c.text, ',');
        // The sizes must agree before the loop, which uses one index for both lists. A mismatch
        // ends the test here, so later rows are not tried.
        ASSERT_EQ(numbers.size(), c.numbers.size()) << c.text;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // NaN is unequal to itself, so a correct result would fail a plain comparison. This is
            // why the lists are compared number by number.
            if (std::isnan(c.numbers[i])) {
                EXPECT_TRUE(std::isnan(numbers[i])) << c.text;
            } else {
                EXPECT_EQ(numbers[i], c.numbers[i]) << c.text;
            }
        }
    }
}

}  // namespace
}  // namespace velmarin::app
