/*
 * Pins how a transcript becomes rows and how finding, stepping, revealing and highlighting act on
 * them. Most tests share one four-row transcript: build turns it into rows, a Finder holds the
 * rows, and matches gives the indices of those that contain a query. Rows and matches then go to
 * step, jumpToFirst or reveal together with a FindState that is changed in place. Its
 * matchPosition indexes the match list, not the rows, and its scrollToken rises by one with a
 * scroll request, which is why the tests check the token beside the target.
 */
#include "rules/TranscriptRows.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

using TranscriptRows::Finder;
using TranscriptRows::FindState;

// Two rows with "cafe" in them, a gap from 4 to 5 s and a row of 0.2 s.
Transcript sample() {
    Transcript transcript;
    transcript.segments = {
        {0, 2, "Hello there"},
        {2, 4, "Café au lait"},
        {5, 5.2, "short"},
        {6, 8, "CAFE again"},
    };
    return transcript;
}

// The transcript is gone once this returns, so the tests that use it rely on the Finder's rows not
// pointing back into it.
Finder lines() {
    const auto transcript = sample();
    return Finder(TranscriptRows::build(&transcript, nullptr, false));
}

TEST(TranscriptRows, SegmentsOrTurnsAsChosen) {
    const auto transcript = sample();
    Diarization diarization;
    // The change of speaker at 4.5 s falls in the gap between segments, so no segment is shared: A
    // gets those starting at 0 and 2, B those at 5 and 6.
    diarization.segments = {{"A", 0, 4.5}, {"B", 4.5, 9}};
    diarization.clusters = {{"A", {}, 4.5}, {"B", {}, 4.5}};

    // Turns need the transcript for their text, so a speaker finding alone gives no rows.
    EXPECT_TRUE(TranscriptRows::build(nullptr, &diarization, true).empty());
    const auto lines = TranscriptRows::build(&transcript, &diarization, false);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].id, "s0");
    EXPECT_EQ(lines[3].id, "s3");
    EXPECT_EQ(lines[2].start, 5);
    // By speaker without a speaker finding: still the segments.
    EXPECT_EQ(TranscriptRows::build(&transcript, nullptr, true), lines);

    const auto turns = TranscriptRows::build(&transcript, &diarization, true);
    ASSERT_EQ(turns.size(), 2u);
    // A turn's id is "u", the speaker, "@" and a start with one decimal. B's stretch begins at
    // 4.5, yet its id says 5.0, the start of the first segment spoken in it.
    EXPECT_EQ(turns[0].id, "uA@0.0");
    EXPECT_EQ(turns[0].speaker, "A");
    EXPECT_TRUE(turns[0].turn);
    EXPECT_EQ(turns[1].id, "uB@5.0");
    EXPECT_EQ(turns[1].text, "short CAFE again");

    // A speaker finding without turns gives no rows, not the segments.
    Transcript empty;
    EXPECT_TRUE(TranscriptRows::build(&empty, &diarization, true).empty());
}

TEST(TranscriptRows, FindIgnoresCaseAndAccentsBothWays) {
    const Finder finder = lines();
    struct Case {
        const char* query;
        std::vector<std::size_t> matches;
    };
    // Blank space around a query is dropped, and a query of nothing but blanks matches no row
    // instead of every row. "e" reaches row 1 only through the é of "Café", and leaves out row 2
    // because "short" has none.
    const Case cases[] = {
        {"cafe", {1, 3}}, {"CAFÉ", {1, 3}}, {"  café \n", {1, 3}}, {"   ", {}}, {"", {}}, {"tea", {}}, {"e", {0, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(finder.matches(c.query), c.matches);
    }
}

TEST(TranscriptRows, StepWrapsAndCountsFromTheLastWhenStale) {
    const Finder finder = lines();
    const auto matches = finder.matches("cafe");  // rows 1 and 3
    struct Case {
        const char* name;
        std::int64_t from;
        int delta;
        std::int64_t position;
        const char* target;
    };
    // With two matches, 1 + 1 wraps to 0 and 0 - 1 wraps to 1. A position of 5 lies past the list
    // and is first taken as the last match, 1: next wraps from there to 0, and previous steps back
    // to 0 as well.
    const Case cases[] = {
        {"next", 0, +1, 1, "s3"},
        {"next from the last wraps", 1, +1, 0, "s1"},
        {"previous from the first wraps", 0, -1, 1, "s3"},
        {"stale position, next", 5, +1, 0, "s1"},
        {"stale position, previous", 5, -1, 0, "s1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The token starts at 7, so 8 proves that one step asks for exactly one scroll.
        FindState state{c.from, std::nullopt, 7};
        TranscriptRows::step(state, c.delta, finder.rows(), matches);
        EXPECT_EQ(state.matchPosition, c.position);
        EXPECT_EQ(state.scrollTarget, std::optional<std::string>(c.target));
        EXPECT_EQ(state.scrollToken, 8);
    }
    // No matches: nothing moves, no scroll.
    FindState state{3, std::string("s0"), 7};
    TranscriptRows::step(state, +1, finder.rows(), {});
    EXPECT_EQ(state.matchPosition, 3);
    EXPECT_EQ(state.scrollToken, 7);
}

TEST(TranscriptRows, JumpToFirstRaisesTheTokenEvenWithoutMatches) {
    const Finder finder = lines();
    FindState state{1, std::string("s3"), 2};
    TranscriptRows::jumpToFirst(state, finder.rows(), finder.matches("cafe"));
    EXPECT_EQ(state.matchPosition, 0);
    EXPECT_EQ(state.scrollTarget, std::optional<std::string>("s1"));
    EXPECT_EQ(state.scrollToken, 3);
    // A blank query clears the old target and still raises the token, unlike step, which leaves
    // the whole state alone when nothing matches.
    TranscriptRows::jumpToFirst(state, finder.rows(), finder.matches("  "));
    EXPECT_EQ(state.scrollTarget, std::nullopt);
    EXPECT_EQ(state.scrollToken, 4);
}

TEST(TranscriptRows, RevealLandsOnTheRowAtItsTime) {
    const Finder finder = lines();
    struct Case {
        const char* name;
        double time;
        const char* query;
        std::int64_t position;
        const char* target;
    };
    // The row is the first one whose end lies after the time, or the last row when there is none.
    // Row 2 runs from 5 to 5.2 but counts until 5.5, so 5.4 lands on s2 and 5.5 on s3. With
    // matches, the first match at or after that row wins: 5.1 is in row 2, the next "cafe" is row
    // 3, so the position is 1. At 7 "hello" has only row 0 behind it and falls back to that.
    const Case cases[] = {
        {"before the first row", -3, "", 0, "s0"},
        {"inside a row", 1, "", 0, "s0"},
        {"in a gap: the next row", 4.5, "", 0, "s2"},
        {"a 0.2 s row lasts half a second", 5.4, "", 0, "s2"},
        {"just past that half second", 5.5, "", 0, "s3"},
        {"after the last row", 100, "", 0, "s3"},
        {"the row matches", 3, "cafe", 0, "s1"},
        {"the next match after the row", 5.1, "cafe", 1, "s3"},
        {"no match after: the last", 7, "hello", 0, "s0"},
        {"a query matching nothing: the row itself", 4.5, "tea", 0, "s2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Position 9 is wrong for every case, so a reveal that forgot to set it would show.
        FindState state{9, std::nullopt, 0};
        EXPECT_TRUE(TranscriptRows::reveal(state, c.time, finder.rows(), finder.matches(c.query)));
        EXPECT_EQ(state.matchPosition, c.position);
        EXPECT_EQ(state.scrollTarget, std::optional<std::string>(c.target));
        EXPECT_EQ(state.scrollToken, 1);
    }
    FindState state;
    EXPECT_FALSE(TranscriptRows::reveal(state, 1, {}, {}));
    EXPECT_EQ(state.scrollToken, 0);
}

TEST(TranscriptRows, PlayingRowLastsAtLeastHalfASecond) {
    struct Case {
        double start, end, time;
        bool playing;
    };
    // The start belongs to the row and the end doesn't: 0 plays, 2 no longer does. A row whose end
    // lies before its start, 3 to 1, is treated as 3 to 3.5, so 3.2 plays while 2 and 3.5 don't.
    const Case cases[] = {
        {0, 2, 0, true},      {0, 2, 1.99, true}, {0, 2, 2, false}, {0, 2, -0.1, false}, {5, 5.2, 5.4, true},
        {5, 5.2, 5.5, false}, {3, 1, 3.2, true},  {3, 1, 2, false}, {3, 1, 3.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " at " << c.time);
        EXPECT_EQ(TranscriptRows::isPlaying(c.start, c.end, c.time), c.playing);
    }
}

TEST(TranscriptRows, CountAndCurrentRow) {
    const Finder finder = lines();
    const auto matches = finder.matches("cafe");
    FindState state{1, std::nullopt, 0};
    // The text counts from one and the state from zero, so position 1 reads as "2 of 2".
    EXPECT_EQ(TranscriptRows::countText("cafe", state, matches), "2 of 2");
    EXPECT_EQ(TranscriptRows::currentID(state, finder.rows(), matches), std::optional<std::string>("s3"));
    EXPECT_EQ(TranscriptRows::countText("tea", state, {}), "Not found");
    EXPECT_EQ(TranscriptRows::countText(" \t", state, {}), "");
    EXPECT_EQ(TranscriptRows::currentID(state, finder.rows(), {}), std::nullopt);
    // Position 2 is one past the two matches. There is no current row then, whereas step would
    // take it as the last match.
    state.matchPosition = 2;
    EXPECT_EQ(TranscriptRows::currentID(state, finder.rows(), matches), std::nullopt);
    EXPECT_EQ(finder.indexOf("s2"), std::optional<std::size_t>(2));
    EXPECT_EQ(finder.indexOf("u0"), std::nullopt);
}

TEST(TranscriptRows, HighlightMarksEveryOccurrenceAndEscapesTheRest) {
    const std::string marked = TranscriptRows::highlighted("Café, cafe <b>and</b> CAFE", " cafe ");
    std::size_t count = 0;
    // Only the marking writes "<b style"; the "<b>" of the input comes out escaped and isn't
    // counted.
    for (auto at = marked.find("<b style"); at != std::string::npos; at = marked.find("<b style", at + 1)) ++count;
    EXPECT_EQ(count, 3u);
    EXPECT_NE(marked.find("&lt;b&gt;and&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(TranscriptRows::highlighted("a <i>b</i>", "  "), "a &lt;i&gt;b&lt;/i&gt;");
    // The search resumes after each occurrence: "aaa" holds one "aa".
    const std::string once = TranscriptRows::highlighted("aaa", "aa");
    EXPECT_EQ(once.find("<b style"), once.rfind("<b style"));
}

}  // namespace
}  // namespace velmarin
