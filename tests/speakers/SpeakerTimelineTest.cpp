/*
 * Checks how overlapping diarization segments become spans that do not overlap, and who is shown
 * as speaking at a given time. Raw segments go through spansOf, silences up to the hold are closed
 * as in bridged, and the timeline looks a time up in the result. Cluster identities are kept
 * beside the spans, keyed by local label, and are resolved against a registry passed in at each
 * card lookup. Tables fix the edge cases, a random test compares the spans with a plain statement
 * of the rule, and a fixture covers the cards.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "speakers/SpeakerRegistry.h"
#include "speakers/SpeakerTimeline.h"

namespace velmarin {
namespace {

using Span = SpeakerTimeline::Span;
using Segment = Diarization::Segment;
using Spans = std::vector<Span>;

Diarization::Cluster cluster(std::string id, double duration, std::optional<Uuid> speaker = std::nullopt,
                             bool confirmed = false) {
    Diarization::Cluster c;
    c.localSpeakerID = std::move(id);
    c.duration = duration;
    c.globalSpeakerID = speaker;
    c.confirmed = confirmed;
    return c;
}

GlobalSpeaker person(std::string name) { return {Uuid::random(), std::move(name), {}, {}}; }

TEST(SpeakerTimelineTest, SpansFromSegmentsTable) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        Spans spans;
    };
    // A segment whose start is not below its end is ignored; a NaN edge fails that comparison too.
    // In the nested case C starts last and takes 4–8, then B, still going until 9, gets 8–9, and A
    // the rest, so an earlier speaker has to be remembered while a later one covers it.
    const std::vector<Case> cases = {
        {"no segments", {}, {}},
        {"only empty and inverted ones", {{"A", 5, 5}, {"B", 7, 3}, {"C", nan, 4}, {"D", 1, nan}}, {}},
        {"empty and inverted ones ignored", {{"A", 0, 10}, {"B", 5, 5}, {"C", 12, 11}, {"D", 10, 10}}, {{"A", 0, 10}}},
        {"one inside another", {{"A", 0, 10}, {"B", 5, 7}}, {{"A", 0, 5}, {"B", 5, 7}, {"A", 7, 10}}},
        {"same start: the later end wins", {{"A", 0, 10}, {"B", 0, 4}}, {{"A", 0, 10}}},
        {"same start and end: the later record wins", {{"A", 0, 5}, {"B", 0, 5}}, {{"B", 0, 5}}},
        {"the later start wins the overlap", {{"A", 0, 10}, {"B", 3, 12}}, {{"A", 0, 3}, {"B", 3, 12}}},
        {"nested twice, back to the one still going",
         {{"A", 0, 10}, {"B", 3, 9}, {"C", 4, 8}},
         {{"A", 0, 3}, {"B", 3, 4}, {"C", 4, 8}, {"B", 8, 9}, {"A", 9, 10}}},
        {"stored out of order", {{"B", 4, 6}, {"A", 0, 2}, {"A", 8, 9}}, {{"A", 0, 2}, {"B", 4, 6}, {"A", 8, 9}}},
        {"touching turns of one speaker join", {{"A", 0, 2}, {"A", 2, 5}}, {{"A", 0, 5}}},
        {"a gap keeps one speaker's turns apart", {{"A", 0, 2}, {"A", 3, 5}}, {{"A", 0, 2}, {"A", 3, 5}}},
        {"a short turn stays its own",
         {{"A", 0, 10}, {"B", 10, 10.1}, {"A", 10.1, 20}},
         {{"A", 0, 10}, {"B", 10, 10.1}, {"A", 10.1, 20}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SpeakerTimeline::spansOf(c.segments), c.spans) << c.name;
}

TEST(SpeakerTimelineTest, BridgingTable) {
    struct Case {
        const char* name;
        Spans spans;
        double hold;
        Spans bridged;
    };
    // A silence of at most hold goes to the speaker before it, and if the same speaker follows,
    // both spans merge. Each gap is measured alone: in the chain the gaps 3 and 4 are both within
    // 5, so 0–10 becomes one span, while the gap of 10 before B stays.
    const std::vector<Case> cases = {
        {"nothing", {}, 5, {}},
        {"one speaker over a short silence", {{"A", 0, 2}, {"A", 3, 5}}, 5, {{"A", 0, 5}}},
        {"the next speaker starts where the silence ends", {{"A", 0, 2}, {"B", 4, 6}}, 5, {{"A", 0, 4}, {"B", 4, 6}}},
        {"a silence longer than hold stays", {{"A", 0, 2}, {"B", 8, 9}}, 5, {{"A", 0, 2}, {"B", 8, 9}}},
        {"a silence of exactly hold is bridged", {{"A", 0, 2}, {"A", 7, 9}}, 5, {{"A", 0, 9}}},
        {"exactly hold, another speaker", {{"A", 0, 2}, {"B", 7, 9}}, 5, {{"A", 0, 7}, {"B", 7, 9}}},
        {"just over hold", {{"A", 0, 2}, {"A", 7.000001, 9}}, 5, {{"A", 0, 2}, {"A", 7.000001, 9}}},
        {"touching spans of two speakers",
         {{"A", 0, 10}, {"B", 10, 10.1}, {"A", 10.1, 20}},
         5,
         {{"A", 0, 10}, {"B", 10, 10.1}, {"A", 10.1, 20}}},
        {"a chain of one speaker",
         {{"A", 0, 1}, {"A", 4, 5}, {"A", 9, 10}, {"B", 20, 21}},
         5,
         {{"A", 0, 10}, {"B", 20, 21}}},
        {"hold zero keeps any gap", {{"A", 0, 1}, {"A", 1.5, 2}}, 0, {{"A", 0, 1}, {"A", 1.5, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SpeakerTimeline::bridged(c.spans, c.hold), c.bridged) << c.name;
}

// Who speaks at t by the rule itself: of the segments covering t, the one
// latest by start, then end, then place in the record.
std::optional<std::string> coveringSpeaker(const std::vector<Segment>& segments, double t) {
    const Segment* best = nullptr;
    for (const auto& s : segments) {
        // The negated comparison also drops segments with a NaN edge. The end is exclusive, so at
        // a shared edge the speaker starting there wins.
        if (!(s.start < s.end) || t < s.start || t >= s.end) continue;
        // Using >= on the end lets the later record win when both start and end are equal.
        if (!best || s.start > best->start || (s.start == best->start && s.end >= best->end)) best = &s;
    }
    if (!best) return std::nullopt;
    return best->localSpeakerID;
}

TEST(SpeakerTimelineTest, SpansAgreeWithTheCoveringRuleOnRandomOverlaps) {
    std::mt19937 random(20261216);
    // Lengths from -2 to 12 include empty and inverted segments. Whole numbers from a small range
    // make equal starts and shared edges frequent, which is where the tie rules matter.
    std::uniform_int_distribution<int> time(0, 40), length(-2, 12), who(0, 3);
    for (int round = 0; round < 200; ++round) {
        std::vector<Segment> segments;
        const int count = 1 + round % 25;
        for (int i = 0; i < count; ++i) {
            const double start = time(random);
            segments.push_back({std::string(1, static_cast<char>('A' + who(random))), start, start + length(random)});
        }
        Diarization record;
        record.segments = segments;
        const SpeakerTimeline timeline(record, 0);  // no bridging: the raw spans
        const auto& spans = timeline.spans();
        for (std::size_t i = 0; i < spans.size(); ++i) {
            ASSERT_LT(spans[i].start, spans[i].end);
            if (i > 0) {
                ASSERT_LE(spans[i - 1].end, spans[i].start);
                // Touching spans of one speaker should have been joined, so equal neighbours are
                // allowed only across a gap.
                if (spans[i - 1].end == spans[i].start) {
                    ASSERT_NE(spans[i - 1].speaker, spans[i].speaker);
                }
            }
        }
        // The latest possible end is 40 + 12 = 52, so the steps run from before the first start to
        // past the last end. Half seconds fall on the edges and between them, and are exact in
        // binary.
        for (double t = -0.5; t <= 55; t += 0.5)
            ASSERT_EQ(timeline.localSpeaker(t), coveringSpeaker(segments, t)) << "round " << round << " at " << t;
    }
}

TEST(SpeakerTimelineTest, IdentitiesFollowTheClustersByRank) {
    const auto x = Uuid::random(), y = Uuid::random();
    Diarization record;
    record.clusters = {cluster("S1", 5, x, true), cluster("S2", 9), cluster("S3", 9, y), cluster("S1", 20, y, false)};
    const SpeakerTimeline timeline(record, SpeakerTimeline::hold);

    // Ranks S1 (20), S2, S3, S1 again: the first place counts, with the first cluster of that id.
    const std::map<std::string, SpeakerTimeline::Identity> expected = {
        {"S1", {x, true, 0}}, {"S2", {std::nullopt, false, 1}}, {"S3", {y, false, 2}}};
    EXPECT_EQ(timeline.identities(), expected);
    // Ids come in rank order: S1 gives x, S2 has no speaker, S3 gives y. The second S1 cluster
    // adds nothing, though it names y.
    EXPECT_EQ(timeline.speakerIDs(), (std::vector<Uuid>{x, y}));

    // Without segments nothing is spoken, but identities stay.
    EXPECT_TRUE(timeline.spans().empty());
    EXPECT_TRUE(timeline.boundaries().empty());
    SpeakerRegistry registry;
    registry.speakers = {{x, "Xan", {}, {}}, {y, "Yu", {}, {}}};
    for (double t : {0.0, 1.0, 100.0}) EXPECT_TRUE(timeline.card(t, registry).isPodcast()) << t;
    EXPECT_EQ(SpeakerTimeline{}, SpeakerTimeline(Diarization{}, SpeakerTimeline::hold));
}

TEST(SpeakerTimelineTest, OneNamedSpeakerMatchedTwiceIsListedTwice) {
    const auto x = Uuid::random(), y = Uuid::random();
    Diarization record;
    // By duration the order is S4, S2, S3, S1. S4 has no speaker, and the list has one entry per
    // matched label, not per person, so x appears twice.
    record.clusters = {cluster("S1", 1, x), cluster("S2", 3, y), cluster("S3", 2, x), cluster("S4", 4)};
    EXPECT_EQ(SpeakerTimeline(record, 5).speakerIDs(), (std::vector<Uuid>{y, x, x}));
}

class SpeakerTimelineCardTest : public ::testing::Test {
protected:
    // gone gets an id but is not put into the registry, so cluster C can refer to a person who
    // can't be looked up.
    GlobalSpeaker ana = person("Ana"), bo = person("Bo"), gone = person("Gone");
    SpeakerRegistry registry;
    Diarization record;

    void SetUp() override {
        registry.speakers = {ana, bo};
        // A talks most (confirmed Ana), B is guessed as Bo, C was matched to a
        // speaker since removed, D is unmatched and E has no cluster.
        record.clusters = {cluster("A", 40, ana.id, true), cluster("B", 30, bo.id, false),
                           cluster("C", 20, gone.id, true), cluster("D", 10)};
        // There is silence at 20–22, 30–40 and 70–80. The hold covers the first, of 2 seconds, but
        // not the other two, of 10.
        record.segments = {{"A", 0, 10},  {"B", 10, 20}, {"A", 22, 30}, {"C", 40, 50},
                           {"D", 50, 60}, {"E", 60, 70}, {"B", 80, 90}};
    }
};

TEST_F(SpeakerTimelineCardTest, CardsTable) {
    const SpeakerTimeline timeline(record, SpeakerTimeline::hold);
    const auto face = [](const GlobalSpeaker& s, bool guess, std::int64_t rank) {
        return SpeakerCard::speaker({s.id, s.name, guess, rank});
    };
    struct Case {
        const char* name;
        double at;
        SpeakerCard card;
    };
    // Spans include their start and not their end: at 10 B is shown, at 90 nobody. C, D and E show
    // the podcast card for different reasons: no registry entry, no matched speaker, no cluster.
    const std::vector<Case> cases = {
        {"before anything", -1, SpeakerCard::podcast()},
        {"first instant", 0, face(ana, false, 0)},
        {"confirmed", 5, face(ana, false, 0)},
        {"at an end where the next span starts", 10, face(bo, true, 1)},
        {"guessed", 15, face(bo, true, 1)},
        {"bridged silence goes to the speaker before", 21, face(bo, true, 1)},
        {"removed from the registry", 45, SpeakerCard::podcast()},
        {"unmatched", 55, SpeakerCard::podcast()},
        {"no cluster", 65, SpeakerCard::podcast()},
        {"silence longer than hold", 75, SpeakerCard::podcast()},
        {"at the last end", 90, SpeakerCard::podcast()},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), SpeakerCard::podcast()},
    };
    for (const auto& c : cases) EXPECT_EQ(timeline.card(c.at, registry), c.card) << c.name;

    EXPECT_EQ(timeline.localSpeaker(65), "E");
    EXPECT_EQ(timeline.localSpeaker(75), std::nullopt);
    EXPECT_EQ(timeline.localSpeaker(30), std::nullopt);  // A 22–30 then nobody until C at 40
    EXPECT_EQ(timeline.card(29.9, registry), face(ana, false, 0));
}

TEST_F(SpeakerTimelineCardTest, LabelsAndARenameShowAtTheNextLookup) {
    const SpeakerTimeline timeline(record, SpeakerTimeline::hold);
    const auto confirmed = timeline.card(5, registry).face();
    const auto guessed = timeline.card(15, registry).face();
    ASSERT_TRUE(confirmed && guessed);
    EXPECT_EQ(confirmed->label(), "Ana");
    EXPECT_EQ(guessed->label(), "Bo?");

    // speakers[1] is Bo, as SetUp filled the registry. The timeline keeps ids and names are read
    // from the registry at each lookup, so a rename or removal shows without building it again.
    registry.speakers[1].name = "Bo Chen";
    EXPECT_EQ(timeline.card(15, registry).face()->label(), "Bo Chen?");
    registry.remove(ana.id);
    EXPECT_TRUE(timeline.card(5, registry).isPodcast());
}

TEST(SpeakerTimelineTest, BoundariesListSharedEdgesOnce) {
    Diarization record;
    record.segments = {{"A", 0, 4}, {"B", 4, 6}, {"A", 8, 9}};
    const SpeakerTimeline apart(record, 1);
    EXPECT_EQ(apart.spans(), (Spans{{"A", 0, 4}, {"B", 4, 6}, {"A", 8, 9}}));
    // The edge at 4 ends A and starts B but is listed once. With the longer hold B reaches to 8,
    // so 6 is no boundary any more and 8 becomes a shared one.
    EXPECT_EQ(apart.boundaries(), (std::vector<double>{0, 4, 6, 8, 9}));

    const SpeakerTimeline bridged(record, SpeakerTimeline::hold);
    EXPECT_EQ(bridged.spans(), (Spans{{"A", 0, 4}, {"B", 4, 8}, {"A", 8, 9}}));
    EXPECT_EQ(bridged.boundaries(), (std::vector<double>{0, 4, 8, 9}));
}

}  // namespace
}  // namespace velmarin
