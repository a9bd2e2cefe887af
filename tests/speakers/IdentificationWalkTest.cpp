/*
 * Tests the three steps that lead through identifying voices: which unconfirmed speaker comes
 * next, which turn of a speaker comes next, and which episode of a run is current. The speaker and
 * turn searches are circular and take their starting point as an argument, while the run holds its
 * own position and stops at both ends. The searches are checked by tables of cases, the run's
 * movement by one ordered sequence of calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "speakers/Diarization.h"
#include "speakers/IdentificationRun.h"
#include "speakers/Utterances.h"

namespace velmarin {
namespace {

using Next = std::optional<std::string>;
using Index = std::optional<std::size_t>;
const std::nullopt_t none = std::nullopt;

// Voices with descending durations in the order given, so the first is the longest.
Diarization voices(std::vector<std::pair<std::string, bool>> confirmed) {
    Diarization d;
    // The postfix decrement gives 100, 99, 98 and so on, so no two voices tie and the expected
    // order is unambiguous.
    double duration = 100;
    for (auto& [id, isConfirmed] : confirmed)
        d.clusters.push_back({id, {}, duration--, std::nullopt, std::nullopt, isConfirmed, {}});
    return d;
}

TEST(IdentificationWalkTest, NextUnconfirmedSpeaker) {
    const auto onlyS2 = voices({{"S1", false}, {"S2", true}, {"S3", false}});
    const auto all = voices({{"S1", true}, {"S2", true}, {"S3", true}});
    // Stored shortest first: the walk follows speaking time, not record order.
    Diarization reversed = onlyS2;
    // The records now read S3, S2, S1 with durations 98, 99, 100; S3 must still follow S1.
    std::reverse(reversed.clusters.begin(), reversed.clusters.end());
    const struct {
        const char* name;
        // A reference member suffices for the voices built inside the table too: binding them in
        // the braces extends their lifetime to that of the array.
        const Diarization& record;
        const char* after;
        Next expected;
    } cases[] = {
        {"after the longest, the confirmed one is passed over", onlyS2, "S1", "S3"},
        {"after the last it wraps around", onlyS2, "S3", "S1"},
        {"after a confirmed voice", onlyS2, "S2", "S3"},
        {"an empty id starts at the longest", onlyS2, "", "S1"},
        {"an unknown id starts at the longest", onlyS2, "S9", "S1"},
        {"record order does not matter", reversed, "S1", "S3"},
        {"every voice confirmed", all, "", none},
        {"the given voice itself is never the answer", voices({{"S1", false}, {"S2", true}}), "S1", none},
        {"a single voice, asked with an empty id", voices({{"S1", false}}), "", "S1"},
        {"no voices", voices({}), "", none},
    };
    for (const auto& c : cases) EXPECT_EQ(c.record.nextUnconfirmedSpeaker(c.after), c.expected) << c.name;
}

TEST(IdentificationWalkTest, NextTurnOfAVoice) {
    const std::vector<Utterance> turns = {{"A", 0, 1, "a"}, {"B", 1, 2, "b"}, {"A", 2, 3, "a"}, {"C", 3, 4, "c"}};
    const struct {
        const char* name;
        std::vector<Utterance> turns;
        const char* speaker;
        // An index of 0 means the first turn was given, which differs from none: for A, 0 leads to
        // 2 but none leads to 0.
        Index after;
        Index expected;
    } cases[] = {
        {"without an index, the first turn", turns, "A", none, 0},
        {"the next one after the given index", turns, "A", 0, 2},
        {"wraps around past the end", turns, "A", 2, 0},
        {"from another speaker's turn", turns, "A", 1, 2},
        {"the speaker's only turn is found again at the given index", turns, "C", 3, 3},
        {"only turn, without an index", turns, "C", none, 3},
        {"a speaker without turns", turns, "D", 1, none},
        {"no turns", {}, "A", none, none},
        {"an index past the end counts around", turns, "B", 9, 1},
    };
    // The search starts one past the given index and comes to that index last. For A after 2 it
    // looks at 3, then wraps to 0. For C after 3 it passes 0, 1 and 2 and finds 3 again, unlike
    // the speaker walk, which never returns the voice it was given.
    for (const auto& c : cases) EXPECT_EQ(Utterances::nextIndex(c.speaker, c.after, c.turns), c.expected) << c.name;
}

TEST(IdentificationWalkTest, RunStartsAtThePickedEpisode) {
    const struct {
        const char* name;
        std::vector<std::string> keys;
        const char* start;
        std::vector<std::string> runKeys;
        const char* position;
    } cases[] = {
        {"start among the keys", {"a", "b", "c"}, "b", {"a", "b", "c"}, "2 of 3"},
        {"start missing goes in front", {"a", "b", "c"}, "d", {"d", "a", "b", "c"}, "1 of 4"},
        {"the first of repeated keys", {"a", "b", "a"}, "a", {"a", "b", "a"}, "1 of 3"},
        {"no keys at all", {}, "a", {"a"}, "1 of 1"},
    };
    // A run is never empty, since a missing start is inserted, and repeated keys are kept.
    // Positions are counted from one: "b" in a, b, c has index 1 and reads "2 of 3".
    for (const auto& c : cases) {
        const IdentificationRun run(c.keys, c.start);
        EXPECT_EQ(run.keys(), c.runKeys) << c.name;
        EXPECT_EQ(run.current(), c.start) << c.name;
        EXPECT_EQ(run.position(), c.position) << c.name;
    }
}

TEST(IdentificationWalkTest, RunMovesWithoutWrapping) {
    IdentificationRun run({"a", "b", "c"}, "a");
    EXPECT_FALSE(run.hasPrevious());
    EXPECT_TRUE(run.hasNext());
    // Stepping back from the first key changes nothing and doesn't wrap to "c".
    run.previous();
    EXPECT_EQ(run.current(), "a");

    run.next();
    EXPECT_EQ(run.current(), "b");
    EXPECT_TRUE(run.hasPrevious());
    EXPECT_TRUE(run.hasNext());

    run.next();
    EXPECT_EQ(run.position(), "3 of 3");
    EXPECT_FALSE(run.hasNext());
    run.next();
    EXPECT_EQ(run.current(), "c");
    EXPECT_EQ(run.index(), 2u);

    // One step back reaches "b", so the ignored step past the end left no trace in the position.
    run.previous();
    EXPECT_EQ(run.current(), "b");
    EXPECT_EQ(run.count(), 3u);
}

}  // namespace
}  // namespace velmarin
