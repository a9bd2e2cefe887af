/*
 * Builds speaker reviews from small hand-made diarization records and checks which clusters become
 * voices, how they are ordered and how a voice is found again. The helpers make clusters in three
 * states: confirmed, guessed for a speaker, or without a speaker. SpeakerReview::build takes a map
 * from stem to record plus the registry; confirmed clusters end in the tally alone, guesses are
 * gathered by speaker id and the rest by embedding. The later tests use the built review for
 * lookups and for carrying a selection over from an older one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "kit/VoiceVectors.h"
#include "speakers/SpeakerReview.h"
#include "speakers/VoiceGrouping.h"

namespace velmarin {
namespace {

using testing::voiceAt;

GlobalSpeaker speaker(std::string name, std::vector<std::vector<float>> references) {
    GlobalSpeaker s{Uuid::random(), std::move(name), {}, {}};
    for (auto& r : references) s.references.push_back({std::move(r), "ref", 30});
    return s;
}

// Neither speaker nor confidence is set and confirmed is false. An empty embedding is allowed
// here: build still counts such a cluster but makes no voice of it.
Diarization::Cluster unknown(std::string id, double duration, std::vector<float> embedding) {
    return {std::move(id), std::move(embedding), duration, std::nullopt, std::nullopt, false, {}};
}

// A speaker id with confirmed left false is what makes a guess. When confidence is nullopt, build
// works out the match from the embedding, which then has to be chosen with care.
Diarization::Cluster guess(std::string id, double duration, const Uuid& who, std::optional<double> confidence,
                           std::vector<float> embedding = voiceAt(0)) {
    return {std::move(id), std::move(embedding), duration, who, confidence, false, {}};
}

// A nullopt speaker means the cluster was confirmed as nobody. That is still a decision, and the
// confirmed flag is what tells it from an unknown cluster.
Diarization::Cluster confirmed(std::string id, std::optional<Uuid> who) {
    return {std::move(id), voiceAt(0), 100, who, who ? std::optional<double>(1) : std::nullopt, true, {}};
}

// The key goes to episodeKey, which a sighting carries along; sighting ids are built from the map
// key given to build, so "s2" and "k2" stay apart.
Diarization record(std::string key, std::vector<Diarization::Cluster> clusters) {
    Diarization d;
    d.episodeKey = std::move(key);
    d.clusters = std::move(clusters);
    return d;
}

std::vector<std::string> ids(const ReviewVoice& voice) {
    std::vector<std::string> result;
    for (const auto& s : voice.sightings) result.push_back(s.id());
    return result;
}

TEST(SpeakerReviewTest, SightingIdentityAndPercent) {
    const SpeakerSighting s{"0123", "https://x/1", "S2", 12, 0.5};
    EXPECT_EQ(s.id(), "0123#S2");
    // The percentage is cut off, not rounded: 0.57 * 100 gives 56.99999999999999 in double
    // arithmetic, hence 56%. So 100% appears only from a match of 1 upwards. NaN needs a result of
    // its own because converting it to an integer is undefined in C++.
    const struct {
        const char* name;
        double match;
        const char* text;
    } cases[] = {
        {"just below one", 0.999999, "99%"},
        {"0.99", 0.99, "99%"},
        {"0.57 is just below 57", 0.57, "56%"},
        {"0.29 is just below 29", 0.29, "28%"},
        {"one", 1, "100%"},
        {"above one", 1.2, "100%"},
        {"zero", 0, "0%"},
        {"negative", -0.2, "0%"},
        {"half", 0.5, "50%"},
        {"NaN", std::nan(""), "0%"},
    };
    for (const auto& c : cases) EXPECT_EQ((SpeakerSighting{"a", "k", "S1", 1, c.match}.matchText()), c.text) << c.name;

    // The third sighting has the same id but match 0.6, and it stays a separate element, so
    // equality covers the match and not just the id. The repeated s collapses, which needs equal
    // hashes for equal values.
    std::unordered_set<SpeakerSighting> set{s, s, {"0123", "https://x/1", "S2", 12, 0.6}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(SpeakerReviewTest, TallyCountsEveryClusterOnce) {
    const Uuid kept = Uuid::random(), gone = Uuid::random();
    Diarization::Cluster ruledOutOnly = unknown("X", 1, voiceAt(0));
    ruledOutOnly.ruledOut = {kept};
    const struct {
        const char* name;
        Diarization::Cluster cluster;
        // The three numbers are confirmed, guessed and neither, in that order. count gets no
        // registry, so a guess for a removed speaker still counts as a guess.
        SpeakerTally expected;
    } cases[] = {
        {"confirmed to a speaker", confirmed("A", kept), {1, 0, 0}},
        {"confirmed as nobody", confirmed("A", std::nullopt), {1, 0, 0}},
        {"guessed", guess("A", 5, kept, 0.9), {0, 1, 0}},
        {"guessed to a removed speaker", guess("A", 5, gone, 0.9), {0, 1, 0}},
        {"no guess", unknown("A", 5, voiceAt(0)), {0, 0, 1}},
        {"ruled out does not count as a guess", ruledOutOnly, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SpeakerTally tally;
        tally.count(c.cluster);
        EXPECT_EQ(tally, c.expected) << c.name;
        EXPECT_EQ(tally.total(), 1) << c.name;
    }
}

TEST(SpeakerReviewTest, NoRecordsIsTheEmptyReview) {
    SpeakerRegistry registry;
    registry.speakers.push_back(speaker("Ann", {voiceAt(0)}));
    EXPECT_EQ(SpeakerReview::build({}, registry), SpeakerReview::empty());
    EXPECT_EQ(SpeakerReview::empty().tally.total(), 0);
}

TEST(SpeakerReviewTest, WhichClustersBecomeVoices) {
    const auto ann = speaker("Ann", {voiceAt(0)});
    const Uuid removed = Uuid::random();
    SpeakerRegistry registry{1, {ann}};
    const std::map<std::string, Diarization> records = {
        {"s1", record("k1", {confirmed("A", ann.id), confirmed("B", std::nullopt), guess("C", 10, removed, 0.8),
                             unknown("D", 5, {})})},
        {"s2", record("k2", {confirmed("A", ann.id), unknown("B", 7, voiceAt(90))})},
    };
    const auto review = SpeakerReview::build(records, registry);
    // Confirmed are s1#A, s1#B and s2#A, guessed is s1#C, and s1#D and s2#B are neither. The lists
    // hold fewer than these six: s1#C points to a speaker absent from the registry and does not
    // move to the unnamed voices either, and s1#D has no embedding to group by.
    EXPECT_EQ(review.tally, (SpeakerTally{3, 1, 2}));
    EXPECT_TRUE(review.guessed.empty());
    ASSERT_EQ(review.unnamed.size(), 1u);
    EXPECT_EQ(ids(review.unnamed[0]), std::vector<std::string>{"s2#B"});
    EXPECT_EQ(review.unnamed[0].kind, ReviewVoice::Kind::unnamed("s2#B"));
    EXPECT_EQ(review.unnamed[0].sightings[0].episodeKey, "k2");

    const std::map<std::string, Diarization> allConfirmed = {
        {"s1", record("k1", {confirmed("A", ann.id), confirmed("B", std::nullopt)})},
        {"s2", record("k2", {confirmed("A", std::nullopt)})},
    };
    const auto decided = SpeakerReview::build(allConfirmed, registry);
    EXPECT_EQ(decided, (SpeakerReview{{}, {}, {3, 0, 0}}));
}

TEST(SpeakerReviewTest, GuessedVoiceOfOneSpeakerOverEpisodes) {
    const auto ann = speaker("Ann", {voiceAt(10)});
    SpeakerRegistry registry{1, {ann}};
    const std::map<std::string, Diarization> records = {
        {"s1", record("k1", {guess("A", 30, ann.id, 0.7, voiceAt(0))})},
        {"s2", record("k2", {guess("B", 1200, ann.id, std::nullopt, voiceAt(40))})},
    };
    const auto review = SpeakerReview::build(records, registry);
    ASSERT_EQ(review.guessed.size(), 1u);
    const auto& voice = review.guessed[0];
    EXPECT_EQ(voice.kind, ReviewVoice::Kind::guessed(ann.id));
    EXPECT_EQ(voice.speakerID(), ann.id);
    EXPECT_EQ(voice.episodes(), 2);
    // Seconds add the full durations, 30 + 1200, although the centroid below limits the weight of
    // the long one.
    EXPECT_EQ(voice.seconds(), 1230);
    // Without a confidence the match is the similarity to the reference voice: cos 30° beats 0.7.
    ASSERT_EQ(ids(voice), (std::vector<std::string>{"s2#B", "s1#A"}));
    // The reference lies at 10° and s2#B at 40°, so the match is cos 30°, about 0.866. s1#A keeps
    // its stored confidence 0.7 although its own distance of 10° would give about 0.985.
    EXPECT_NEAR(voice.sightings[0].match, std::cos(30 * M_PI / 180), 1e-6);
    EXPECT_EQ(voice.sightings[1].match, 0.7);
    // The centroid weighs the long voice 600 and the short one 30.
    const double x = 30 * 1 + 600 * std::cos(40 * M_PI / 180), y = 600 * std::sin(40 * M_PI / 180);
    ASSERT_EQ(voice.centroid.size(), 3u);
    EXPECT_NEAR(voice.centroid[0], x / std::hypot(x, y), 1e-6);
    EXPECT_NEAR(voice.centroid[1], y / std::hypot(x, y), 1e-6);
    EXPECT_TRUE(review.unnamed.empty());
    EXPECT_EQ(review.tally, (SpeakerTally{0, 2, 0}));
}

TEST(SpeakerReviewTest, SpeakerWithoutReferencesGivesMatchZero) {
    const auto ann = speaker("Ann", {});
    SpeakerRegistry registry{1, {ann}};
    const auto review = SpeakerReview::build({{"s1", record("k1", {guess("A", 30, ann.id, std::nullopt)})}}, registry);
    ASSERT_EQ(review.guessed.size(), 1u);
    // With neither a confidence nor a reference there is nothing to derive a match from. The guess
    // must still be listed, with match 0.
    EXPECT_EQ(review.guessed[0].sightings.at(0).match, 0);
    EXPECT_EQ(review.guessed[0].sightings.at(0).matchText(), "0%");
}

TEST(SpeakerReviewTest, SightingOrder) {
    const auto ann = speaker("Ann", {voiceAt(0)});
    SpeakerRegistry registry{1, {ann}};
    // Stems are compared by the code points of their composed forms: "B" before "a", and "e" with a
    // combining acute is "é", which comes after "f" (its decomposed bytes would come before).
    const std::map<std::string, Diarization> records = {
        {"f", record("k1", {guess("X", 10, ann.id, 0.5), guess("low", 99, Uuid::random(), 0.1)})},
        {"e\u0301", record("k2", {guess("X", 10, ann.id, 0.5)})},
        {"a", record("k3", {guess("X", 10, ann.id, 0.5)})},
        {"B", record("k4", {guess("X", 10, ann.id, 0.5)})},
        {"s5", record("k5", {guess("short", 9, ann.id, 0.5)})},
        {"s6", record("k6", {guess("better", 1, ann.id, 0.6)})},
    };
    const auto review = SpeakerReview::build(records, registry);
    ASSERT_EQ(review.guessed.size(), 1u);
    // Higher match comes first, then longer duration, then the stem: s6 leads with 0.6 despite
    // lasting 1 second, and s5 is last with 9 seconds against 10. f#low is missing since its
    // speaker is not registered. The id keeps the decomposed spelling of the stem.
    EXPECT_EQ(ids(review.guessed[0]),
              (std::vector<std::string>{"s6#better", "B#X", "a#X", "f#X", "e\u0301#X", "s5#short"}));
}

TEST(SpeakerReviewTest, VoiceOrder) {
    const auto ann = speaker("Ann", {voiceAt(0)}), bob = speaker("Bob", {voiceAt(90)}),
               cy = speaker("Cy", {voiceAt(180)});
    SpeakerRegistry registry{1, {ann, bob, cy}};
    // Ann: two episodes; Bob and Cy: one each, Cy longer; unnamed voices far apart stay separate.
    const std::map<std::string, Diarization> records = {
        {"s1", record("k1", {guess("A", 5, ann.id, 0.9), guess("B", 50, bob.id, 0.9), unknown("U", 5, {0, 0, 1})})},
        {"s2", record("k2", {guess("A", 5, ann.id, 0.9), guess("C", 60, cy.id, 0.9), unknown("V", 5, {0, 1, 0})})},
        {"s3", record("k3", {unknown("W", 30, {1, 0, 0})})},
    };
    const auto review = SpeakerReview::build(records, registry);
    // More episodes win over more seconds: Ann has 10 seconds over two episodes and precedes Cy
    // with 60 and Bob with 50. The guesses share the default embedding, so the speaker id alone
    // keeps these voices apart.
    ASSERT_EQ(review.guessed.size(), 3u);
    EXPECT_EQ(review.guessed[0].speakerID(), ann.id);
    EXPECT_EQ(review.guessed[1].speakerID(), cy.id);
    EXPECT_EQ(review.guessed[2].speakerID(), bob.id);
    ASSERT_EQ(review.unnamed.size(), 3u);
    // W is longest; U and V are equal and fall back to the first sighting's id.
    EXPECT_EQ(review.unnamed[0].kind.anchor(), "s3#W");
    EXPECT_EQ(review.unnamed[1].kind.anchor(), "s1#U");
    EXPECT_EQ(review.unnamed[2].kind.anchor(), "s2#V");
}

TEST(SpeakerReviewTest, UnnamedVoicesGroupAcrossEpisodes) {
    SpeakerRegistry registry;
    const std::map<std::string, Diarization> records = {
        {"s1", record("k1", {unknown("A", 100, voiceAt(0)), unknown("B", 50, voiceAt(120))})},
        {"s2", record("k2", {unknown("A", 40, voiceAt(10)), unknown("B", 45, voiceAt(125))})},
        {"s3", record("k3", {unknown("A", 10, voiceAt(5))})},
    };
    const auto review = SpeakerReview::build(records, registry);
    ASSERT_EQ(review.unnamed.size(), 2u);
    // The anchor is s1#A, the longest member with 100 seconds, while the sightings begin with
    // s3#A. Code that needs the anchor must take it from kind, not from sightings[0].
    EXPECT_EQ(review.unnamed[0].kind, ReviewVoice::Kind::unnamed("s1#A"));
    // In sighting order: the closest to the centroid first.
    EXPECT_EQ(ids(review.unnamed[0]), (std::vector<std::string>{"s3#A", "s1#A", "s2#A"}));
    EXPECT_EQ(ids(review.unnamed[1]), (std::vector<std::string>{"s1#B", "s2#B"}));
    const auto ms = review.unnamed[0].sightings;
    EXPECT_GE(ms[0].match, ms[1].match);
    EXPECT_GE(ms[1].match, ms[2].match);

    // voice needs the exact kind, so s2#B, a member but not the anchor, gives nullptr.
    // unnamedVoice searches the sightings and finds the group by it. Both return pointers into
    // review, which must outlive them.
    EXPECT_EQ(review.voice(ReviewVoice::Kind::unnamed("s1#B")), &review.unnamed[1]);
    EXPECT_EQ(review.voice(ReviewVoice::Kind::unnamed("s2#B")), nullptr);
    EXPECT_EQ(review.unnamedVoice("s2#B"), &review.unnamed[1]);
    EXPECT_EQ(review.unnamedVoice("s9#A"), nullptr);
}

TEST(SpeakerReviewTest, LookupsKeepGuessedAndUnnamedApart) {
    const auto ann = speaker("Ann", {voiceAt(0)});
    SpeakerRegistry registry{1, {ann}};
    const auto review = SpeakerReview::build(
        {{"s1", record("k1", {guess("A", 5, ann.id, 0.9), unknown("B", 5, voiceAt(90))})}}, registry);
    EXPECT_EQ(review.voice(ReviewVoice::Kind::guessed(ann.id)), &review.guessed.at(0));
    EXPECT_EQ(review.voice(ReviewVoice::Kind::guessed(Uuid::random())), nullptr);
    // Guessed sightings are not searched.
    EXPECT_EQ(review.unnamedVoice("s1#A"), nullptr);
    EXPECT_EQ(review.unnamedVoice("s1#B"), &review.unnamed.at(0));
}

// selection tries the followed speaker first, then the previous kind, then, for an unnamed voice
// whose anchor is gone, the voices that now hold its sightings. nullopt means nothing is left to
// select.
TEST(SpeakerReviewTest, SelectionAfterRebuild) {
    const auto ann = speaker("Ann", {voiceAt(0)}), bob = speaker("Bob", {voiceAt(90)});
    SpeakerRegistry registry{1, {ann, bob}};
    // The new review: Ann guessed in s1; unnamed voice X holds s2#A and s3#A, voice Y holds s4#A
    // and s5#A (longer), voice Z holds s6#A.
    const std::map<std::string, Diarization> records = {
        {"s1", record("k1", {guess("A", 5, ann.id, 0.9)})},  {"s2", record("k2", {unknown("A", 10, {1, 0, 0})})},
        {"s3", record("k3", {unknown("A", 10, {1, 0, 0})})}, {"s4", record("k4", {unknown("A", 30, {0, 1, 0})})},
        {"s5", record("k5", {unknown("A", 30, {0, 1, 0})})}, {"s6", record("k6", {unknown("A", 5, {0, 0, 1})})},
    };
    const auto review = SpeakerReview::build(records, registry);
    ASSERT_EQ(review.unnamed.size(), 3u);
    const auto x = ReviewVoice::Kind::unnamed("s2#A"), y = ReviewVoice::Kind::unnamed("s4#A"),
               z = ReviewVoice::Kind::unnamed("s6#A");
    ASSERT_NE(review.voice(x), nullptr);
    ASSERT_NE(review.voice(y), nullptr);

    // The key "k" differs from "k1" to "k6" in the records, so old sightings can be matched to new
    // ones by id but not by full equality.
    const auto sighting = [](const char* stem) { return SpeakerSighting{stem, "k", "A", 10, 1}; };
    const auto old = [&](ReviewVoice::Kind kind, std::vector<const char*> stems) {
        ReviewVoice v{std::move(kind), {}, {}};
        for (const auto* s : stems) v.sightings.push_back(sighting(s));
        return v;
    };
    const auto gone = ReviewVoice::Kind::unnamed("s0#A");
    const auto annVoice = old(ReviewVoice::Kind::guessed(ann.id), {"s1"});
    const auto bobVoice = old(ReviewVoice::Kind::guessed(bob.id), {"s7"});
    // X holds s2#A and s3#A, Y only s4#A, and s8#A is held by no voice. X wins by two to one
    // although Y has 60 seconds against 20.
    const auto splitMostlyX = old(gone, {"s2", "s3", "s4", "s8"});
    // One sighting each, so the seconds of the new voices decide: 60 for Y against 20 for X. The
    // old sightings all carry 10 and could not settle it.
    const auto splitEvenly = old(gone, {"s2", "s4"});
    const auto splitAway = old(gone, {"s8", "s9"});
    const auto stillZ = old(z, {"s6"});

    const struct {
        const char* name;
        const ReviewVoice* previous;
        std::optional<Uuid> follow;
        std::optional<ReviewVoice::Kind> expected;
    } cases[] = {
        {"followed speaker still guessed wins over the previous voice", &stillZ, ann.id,
         ReviewVoice::Kind::guessed(ann.id)},
        {"followed speaker no longer guessed, no previous voice", nullptr, bob.id, std::nullopt},
        {"followed speaker no longer guessed, previous voice still there", &stillZ, bob.id, z},
        {"nothing given", nullptr, std::nullopt, std::nullopt},
        {"the same unnamed voice", &stillZ, std::nullopt, z},
        {"the same guessed voice", &annVoice, std::nullopt, ReviewVoice::Kind::guessed(ann.id)},
        {"a guessed voice that is gone", &bobVoice, std::nullopt, std::nullopt},
        {"a split group follows the part with most sightings", &splitMostlyX, std::nullopt, x},
        {"equal parts: the one with more seconds", &splitEvenly, std::nullopt, y},
        {"no sighting held any more", &splitAway, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(review.selection(c.previous, c.follow), c.expected) << c.name;
}

}  // namespace
}  // namespace velmarin
