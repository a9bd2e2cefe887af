/*
 * Checks how timed transcript pieces and speaker segments are joined into turns. The timeline
 * tests cover three lookups: who speaks at an instant, who is nearest within a window, and who has
 * the most time in a range. The build tests cover the whole path: a word is placed by its
 * midpoint, then by the nearest segment within a short window, and failing that keeps the speaker
 * before it. Neighbouring pieces of one speaker merge unless the silence between them is too long.
 * Without words, transcript segments are placed by the dominant speaker, with similar fallbacks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "speakers/Utterances.h"

namespace velmarin {

// GoogleTest finds this through argument-dependent lookup, so it has to stand in the namespace of
// Utterance; inside the unnamed namespace below it would not be found.
void PrintTo(const Utterance& turn, std::ostream* out) {
    *out << "{\"" << turn.localSpeakerID << "\", " << turn.start << ", " << turn.end << ", \"" << turn.text << "\"}";
}

namespace {

using Segments = std::vector<Diarization::Segment>;
using Speaker = std::optional<std::string>;
// Means that no segment matched, which differs from a speaker whose id is empty. In a built turn
// the same outcome shows up as an empty speaker id.
const Speaker nobody = std::nullopt;

// Leaves the transcript's own segments empty, so the turns can only come from the words.
Transcript withWords(std::vector<TranscriptWord> words) {
    Transcript transcript;
    transcript.words = std::move(words);
    return transcript;
}

// Leaves the words empty, which is the condition for build to turn to the transcript's segments.
Transcript withSegments(std::vector<TranscriptSegment> segments) {
    Transcript transcript;
    transcript.segments = std::move(segments);
    return transcript;
}

Diarization spokenTurns(Segments segments) {
    Diarization diarization;
    diarization.segments = std::move(segments);
    return diarization;
}

TEST(UtterancesTimelineTest, SpeakerAtTime) {
    struct Case {
        const char* name;
        Segments segments;
        double at;
        Speaker expected;
    };
    const Segments ab = {{"A", 0, 5}, {"B", 7, 9}};
    // A segment covers its start but not its end: 7 belongs to B, while 5 belongs to nobody. The
    // lookup acts as if it sorted by start, keeping record order for ties, and then stepped back
    // from the last segment that has started. It checks four segments at most: at 50, A is the
    // fourth behind D, C and B and is found, but with E added it is the fifth and is missed.
    const Case cases[] = {
        {"no segments", {}, 1, nobody},
        {"before the first segment", ab, -0.5, nobody},
        {"at a start", ab, 7, "B"},
        {"inside", ab, 4.99, "A"},
        {"at an end (not covered)", ab, 5, nobody},
        {"in a gap", ab, 6, nobody},
        {"after the last", ab, 9.5, nobody},
        {"record order does not matter", {{"B", 7, 9}, {"A", 0, 5}}, 1, "A"},
        {"overlap: the later start wins", {{"A", 0, 10}, {"B", 4, 6}}, 5, "B"},
        {"overlap: the later start that covers", {{"A", 0, 10}, {"B", 4, 6}}, 8, "A"},
        {"equal starts keep record order, last checked first", {{"A", 5, 10}, {"B", 5, 8}}, 6, "B"},
        {"equal starts, reversed record", {{"B", 5, 8}, {"A", 5, 10}}, 6, "A"},
        {"long segment behind three shorter ones",
         {{"A", 0, 100}, {"B", 10, 11}, {"C", 20, 21}, {"D", 30, 31}},
         50,
         "A"},
        {"long segment behind four shorter ones is not found",
         {{"A", 0, 100}, {"B", 10, 11}, {"C", 20, 21}, {"D", 30, 31}, {"E", 40, 41}},
         50,
         nobody},
        {"segment without finite times is left out", {{"A", 0, 5}, {"X", std::nan(""), 6}}, 1, "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utterances::Timeline(c.segments).speaker(c.at), c.expected) << c.name;
}

TEST(UtterancesTimelineTest, NearestSpeakerWithinWindow) {
    struct Case {
        const char* name;
        Segments segments;
        double to;
        double within;
        Speaker expected;
    };
    const Segments gap = {{"A", 0, 10}, {"B", 11, 20}};
    // The distance is zero inside a segment and otherwise runs to the nearer edge, with the
    // window's limit included. From 10.5, A ended 0.5 ago and B starts in 0.5, so the tie goes to
    // A; from 10.6 the distances are 0.6 and 0.4, so B wins. This lookup isn't bound to four
    // segments, which is why it finds the A that speaker() misses.
    const Case cases[] = {
        {"no segments", {}, 1, 0.5, nobody},
        {"covered", gap, 5, 0.5, "A"},
        {"before a start, inside the window", {{"B", 11, 20}}, 10.6, 0.5, "B"},
        {"before a start, at the window's edge", {{"B", 11, 20}}, 10.5, 0.5, "B"},
        {"before a start, outside the window", {{"B", 11, 20}}, 10.4, 0.5, nobody},
        {"after an end, inside the window", {{"A", 0, 10}}, 10.4, 0.5, "A"},
        {"after an end, outside the window", {{"A", 0, 10}}, 10.6, 0.5, nobody},
        {"equal distances: the earlier segment wins", gap, 10.5, 0.5, "A"},
        {"a later, strictly nearer segment wins", gap, 10.6, 1.0, "B"},
        {"equal distances in a wider window", gap, 10.5, 1.0, "A"},
        {"covered by a long segment that speaker() cannot see",
         {{"A", 0, 100}, {"B", 10, 11}, {"C", 20, 21}, {"D", 30, 31}, {"E", 40, 41}},
         50,
         0.5,
         "A"},
        {"a covering segment beats a near one", {{"A", 0, 100}, {"B", 49.9, 60}}, 49.8, 0.5, "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utterances::Timeline(c.segments).nearestSpeaker(c.to, c.within), c.expected) << c.name;
}

TEST(UtterancesTimelineTest, DominantSpeakerOverRange) {
    struct Case {
        const char* name;
        Segments segments;
        double lower;
        double upper;
        Speaker expected;
    };
    // Only the part of a segment inside the range counts, summed per speaker. In the second row B
    // has 4 s and beats nobody's guess by start: A has 4 s from 10 to 14, B has 7 s from 13 to 20.
    // In the row with three segments of A, 2 + 2 + 2 = 6 s beat B's single 4 s. A total of zero
    // gives nobody, not the first speaker seen.
    const Case cases[] = {
        {"no segments", {}, 0, 10, nobody},
        {"overlap decides, not who starts", {{"A", 10, 14}, {"B", 13, 20}}, 10, 20, "B"},
        {"time beyond the range does not count", {{"A", 0, 4}, {"B", 7, 30}}, 0, 10, "A"},
        {"time before the range does not count", {{"A", -20, 3}, {"B", 3, 10}}, 0, 10, "B"},
        {"a speaker's segments add up", {{"A", 0, 2}, {"A", 3, 5}, {"A", 6, 8}, {"B", 8, 12}}, 0, 12, "A"},
        {"touching at the lower end only", {{"A", 0, 10}}, 10, 12, nobody},
        {"starting at the upper end only", {{"A", 12, 20}}, 10, 12, nobody},
        {"an empty range overlaps nothing", {{"A", 0, 20}}, 10, 10, nobody},
        {"a segment inside the range", {{"A", 11, 11.5}}, 10, 12, "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utterances::Timeline(c.segments).dominantSpeaker(c.lower, c.upper), c.expected) << c.name;
}

TEST(UtterancesBuildTest, TurnsFromWords) {
    struct Case {
        const char* name;
        Segments segments;
        std::vector<TranscriptWord> words;
        std::vector<Utterance> expected;
    };
    // Silence runs from the end of the turn to the start of the next word: 3 - 1 = 2 s still
    // continues it, 2.01 s doesn't. The fallback window is measured from the word's midpoint: 5.2
    // to 5.6 has its middle at 5.4, 0.4 s after B's end, and goes to B; 5.4 to 5.8 has it at 5.6,
    // which is too far, so the word stays with A. The word at 49.5 to 50.5 is missed by speaker()
    // but found by nearestSpeaker() at distance zero.
    const Case cases[] = {
        {"consecutive words of one speaker form one turn",
         {{"A", 0, 10}},
         {{"Hello", 0.5, 1.0, 1}, {"there", 1.1, 1.6, 1}},
         {{"A", 0.5, 1.6, "Hello there"}}},
        {"a word of B between words of A gives three turns",
         {{"A", 0, 2}, {"B", 2, 3}, {"A", 3, 5}},
         {{"one", 0.5, 1.0, 1}, {"two", 2.2, 2.8, 1}, {"three", 3.2, 3.6, 1}},
         {{"A", 0.5, 1.0, "one"}, {"B", 2.2, 2.8, "two"}, {"A", 3.2, 3.6, "three"}}},
        {"a silence of exactly the largest gap continues the turn",
         {{"A", 0, 10}},
         {{"one", 0, 1, 1}, {"two", 3, 4, 1}},
         {{"A", 0, 4, "one two"}}},
        {"a longer silence starts a new turn of the same speaker",
         {{"A", 0, 10}},
         {{"one", 0, 1, 1}, {"two", 3.01, 4, 1}},
         {{"A", 0, 1, "one"}, {"A", 3.01, 4, "two"}}},
        {"0.4 s after B's segment the word goes to B",
         {{"A", 0, 2}, {"B", 3, 5}},
         {{"one", 1, 1.5, 1}, {"two", 5.2, 5.6, 1}},
         {{"A", 1, 1.5, "one"}, {"B", 5.2, 5.6, "two"}}},
        {"0.6 s after B's segment the word keeps the speaker before it",
         {{"A", 0, 2}, {"B", 3, 5}},
         {{"one", 1, 1.5, 1}, {"two", 5.4, 5.8, 1}},
         {{"A", 1, 1.5, "one"}, {"A", 5.4, 5.8, "two"}}},
        {"words before any speaker was found belong to nobody",
         {{"A", 10, 20}},
         {{"so", 0, 1, 1}, {"yes", 1.2, 2, 1}, {"right", 10.5, 11, 1}},
         {{"", 0, 2, "so yes"}, {"A", 10.5, 11, "right"}}},
        {"the speaker comes from the midpoint, not the start",
         {{"A", 0, 2}, {"B", 2, 4}},
         {{"long", 1.8, 3.0, 1}},
         {{"B", 1.8, 3.0, "long"}}},
        {"a word inside the turn keeps the largest end",
         {{"A", 0, 10}},
         {{"long", 1, 5, 1}, {"short", 2, 3, 1}},
         {{"A", 1, 5, "long short"}}},
        {"a long segment hidden behind four short ones still gets its words",
         {{"A", 0, 100}, {"B", 10, 11}, {"C", 20, 21}, {"D", 30, 31}, {"E", 40, 41}},
         {{"here", 49.5, 50.5, 1}},
         {{"A", 49.5, 50.5, "here"}}},
        {"without speaker segments only silences split",
         {},
         {{"one", 0, 1, 1}, {"two", 2.5, 3, 1}, {"three", 5.5, 6, 1}},
         {{"", 0, 3, "one two"}, {"", 5.5, 6, "three"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utterances::build(withWords(c.words), spokenTurns(c.segments)), c.expected) << c.name;
}

TEST(UtterancesBuildTest, TurnsFromTranscriptSegmentsWithoutWords) {
    struct Case {
        const char* name;
        Segments segments;
        std::vector<TranscriptSegment> items;
        std::vector<Utterance> expected;
    };
    // With an end before its start, the item from 5.0 to 3.0 overlaps nothing and is looked up
    // from its start: A ended 0.4 s earlier, B begins 0.3 s later, so B gets it. A midpoint of 4.0
    // would have given A. In the last row 6 is a full second after A's end, beyond the window, so
    // A is kept; the silence of 6 - 4 = 2 s then joins both texts.
    const Case cases[] = {
        {"the speaker with most time in the segment",
         {{"A", 10, 14}, {"B", 13, 20}},
         {{10, 20, "A long answer."}},
         {{"B", 10, 20, "A long answer."}}},
        {"outside every turn the nearest start within the window",
         {{"A", 0, 5}, {"B", 8.4, 12}},
         {{1, 4, "First."}, {8, 8.3, "Second."}},
         {{"A", 1, 4, "First."}, {"B", 8, 8.3, "Second."}}},
        {"an end before the start counts as an empty range",
         {{"A", 0, 4.6}, {"B", 5.3, 9}},
         {{4, 4.5, "Yes."}, {5.0, 3.0, "No."}},
         {{"A", 4, 4.5, "Yes."}, {"B", 5.0, 3.0, "No."}}},
        {"nothing found keeps the speaker before",
         {{"A", 0, 5}},
         {{1, 4, "First."}, {6, 7, "Second."}},
         {{"A", 1, 7, "First. Second."}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utterances::build(withSegments(c.items), spokenTurns(c.segments)), c.expected) << c.name;
}

TEST(UtterancesBuildTest, WordsWinOverSegmentsAndNothingGivesNoTurns) {
    const auto diarization = spokenTurns({{"A", 0, 10}, {"B", 10, 20}});
    // The word lies in B's time and the segment in A's, so the speaker of the result tells which
    // of the two was used.
    Transcript both = withWords({{"word", 12, 13, 1}});
    both.segments = {{0, 10, "segment"}};
    EXPECT_EQ(Utterances::build(both, diarization), (std::vector<Utterance>{{"B", 12, 13, "word"}}));
    // Speaker segments only label transcript pieces; speech without any transcript makes no turn.
    EXPECT_TRUE(Utterances::build(Transcript{}, diarization).empty());
    EXPECT_TRUE(Utterances::build(Transcript{}, Diarization{}).empty());
}

}  // namespace
}  // namespace velmarin
