/*
 * Checks how voices from several episodes are gathered into groups by similarity. Items are taken
 * from the longest to the shortest; each joins the most similar group whose running centroid is
 * close enough and which has no voice of the same episode yet, or else founds a group of its own.
 * Normalizing, weighting and averaging are tested first, because the centroids and match values of
 * a group rest on them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/VoiceVectors.h"
#include "speakers/VoiceGrouping.h"

namespace velmarin {
namespace {

namespace VG = VoiceGrouping;

using testing::voiceAt;

// The stem is copied, not moved, because the key after it is built from the same string. The
// "key-" prefix lets a test notice when key and stem are mixed up.
VG::Item item(std::string stem, std::string id, double duration, std::vector<float> embedding) {
    return {stem, "key-" + stem, std::move(id), duration, std::move(embedding)};
}

std::vector<std::string> anchors(const std::vector<VG::Group>& groups) {
    std::vector<std::string> result;
    for (const auto& g : groups) result.push_back(g.anchor);
    return result;
}

// Ids have the form "a#S1", stem before speaker. They come in the group's own order, the founder
// first and then the others as they joined.
std::vector<std::string> members(const VG::Group& group) {
    std::vector<std::string> result;
    for (const auto& s : group.sightings) result.push_back(s.id());
    return result;
}

void expectVectorNear(const std::vector<float>& actual, const std::vector<double>& expected, double tolerance,
                      const std::string& context) {
    // A fatal failure here leaves only this helper, which is enough to keep the loop from reading
    // past a shorter vector; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << context;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << context << " [" << i << "]";
}

TEST(VoiceGroupingTest, Normalized) {
    EXPECT_TRUE(VG::normalized({}).empty());
    EXPECT_EQ(VG::normalized({0, 0, 0}), (std::vector<float>{0, 0, 0}));
    expectVectorNear(VG::normalized({3, 4}), {0.6, 0.8}, 1e-7, "3-4-5");
    expectVectorNear(VG::normalized({-2, 0, 0, 0}), {-1, 0, 0, 0}, 0, "axis");
    // The result is dropped on purpose: only the argument matters here, which has to keep its
    // values.
    const std::vector<float> input{3, 4};
    VG::normalized(input);
    EXPECT_EQ(input, (std::vector<float>{3, 4}));
}

TEST(VoiceGroupingTest, WeightIsClampedToOneSecondAndTenMinutes) {
    // NaN compares false with both limits, so a plain clamp would pass it on and spoil every sum
    // it enters. The lowest weight is expected instead.
    const struct {
        const char* name;
        double duration;
        float weight;
    } cases[] = {
        {"below a second", 0.5, 1},    {"zero", 0, 1},
        {"negative", -3, 1},           {"one second", 1, 1},
        {"in range", 42.5, 42.5f},     {"ten minutes", 600, 600},
        {"twenty minutes", 1200, 600}, {"NaN", std::nan(""), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(VG::weight(c.duration), c.weight) << c.name;
}

// In the weighted case {2, 0} becomes (1, 0) times 3 and {0, 5} becomes (0, 1) times 1. The sum
// (3, 1) has length sqrt(10), by which it is divided. The entry with three values is dropped in
// spite of its weight of 100.
TEST(VoiceGroupingTest, Centroid) {
    EXPECT_TRUE(VG::centroid({}).empty());
    // The first entry sets the length, even when it is empty.
    EXPECT_TRUE(VG::centroid({{{}, 1}, {{1, 0}, 1}}).empty());
    // Entries are scaled to unit length before weighting; other lengths are left out.
    expectVectorNear(VG::centroid({{{2, 0}, 3}, {{0, 5}, 1}, {{1, 1, 1}, 100}}),
                     {3 / std::sqrt(10.0), 1 / std::sqrt(10.0)}, 1e-6, "weighted");
    // Opposite voices of equal weight cancel out to the zero vector.
    EXPECT_EQ(VG::centroid({{{1, 0}, 2}, {{-1, 0}, 2}}), (std::vector<float>{0, 0}));
}

TEST(VoiceGroupingTest, NoItemsOrNoLengthGiveNoGroups) {
    EXPECT_TRUE(VG::group({}, 0.35).empty());
    // The first item decides the length; an empty one leaves nothing to compare.
    EXPECT_TRUE(VG::group({item("a", "S1", 10, {}), item("b", "S1", 10, voiceAt(0))}, 0.35).empty());
}

TEST(VoiceGroupingTest, SingleItem) {
    const auto groups = VG::group({item("a", "S1", 12, {0, 3, 4})}, 0.35);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].anchor, "a#S1");
    expectVectorNear(groups[0].centroid, {0, 0.6, 0.8}, 1e-6, "centroid");
    ASSERT_EQ(groups[0].sightings.size(), 1u);
    const auto& s = groups[0].sightings[0];
    // The match is copied from the result so that this line compares the other fields exactly; the
    // match itself may be off by rounding and gets its own check below.
    EXPECT_EQ(s, (SpeakerSighting{"a", "key-a", "S1", 12, s.match}));
    EXPECT_NEAR(s.match, 1, 1e-6);
}

TEST(VoiceGroupingTest, WhoJoinsWhom) {
    struct Case {
        const char* name;
        std::vector<VG::Item> items;
        // A limit on distance, not on similarity: a voice joins only if 1 - similarity is below
        // it. At similarity 0.5, a limit of 0.5 keeps two voices apart and 0.5000001 joins them.
        double threshold;
        std::vector<std::vector<std::string>> groups;  // member ids per group, in founding order
    };
    // Exactly representable: the unit vectors below have similarity 0.5 with no rounding at all.
    const std::vector<float> axis{1, 0, 0, 0}, diagonal{0.5f, 0.5f, 0.5f, 0.5f};
    // For "most similar group wins", c is 20 degrees from a (distance 0.060) and 10 from b
    // (0.015), both under 0.1, so it goes to b. For the running centroid, weights 600 at 0 degrees
    // and 300 at 24 put the centroid near 7.9 degrees. C at -20 is then about 27.9 degrees away, a
    // distance near 0.117 and over the limit, although A alone would be at 0.060.
    const std::vector<Case> cases = {
        {"similar voices of two episodes, longer one founds",
         {item("a", "S1", 20, voiceAt(0)), item("b", "S2", 80, voiceAt(std::acos(0.9) * 180 / M_PI))},
         0.35,
         {{"b#S2", "a#S1"}}},
        {"identical voices of one episode stay apart",
         {item("a", "S1", 20, voiceAt(0)), item("a", "S2", 10, voiceAt(0))},
         0.35,
         {{"a#S1"}, {"a#S2"}}},
        {"similarity exactly at the bar stays apart",
         {item("a", "S1", 20, axis), item("b", "S1", 10, diagonal)},
         0.5,
         {{"a#S1"}, {"b#S1"}}},
        {"similarity just above the bar joins",
         {item("a", "S1", 20, axis), item("b", "S1", 10, diagonal)},
         0.5000001,
         {{"a#S1", "b#S1"}}},
        {"dissimilar voices stay apart",
         {item("a", "S1", 20, voiceAt(0)), item("b", "S1", 10, voiceAt(60))},
         0.35,
         {{"a#S1"}, {"b#S1"}}},
        {"equal durations: the smaller id founds",
         {item("b", "S1", 10, voiceAt(0)), item("a", "S1", 10, voiceAt(5))},
         0.35,
         {{"a#S1", "b#S1"}}},
        {"the most similar group wins over the first one above the bar",
         {item("a", "S1", 100, voiceAt(0)), item("b", "S1", 90, voiceAt(30)), item("c", "S1", 10, voiceAt(20))},
         0.1,
         {{"a#S1"}, {"b#S1", "c#S1"}}},
        {"equal similarity: the group founded first (A longer)",
         {item("a", "S1", 100, {1, 0, 0}), item("b", "S1", 90, {0, 1, 0}), item("c", "S1", 10, {1, 1, 0})},
         0.35,
         {{"a#S1", "c#S1"}, {"b#S1"}}},
        {"equal similarity: the group founded first (B longer)",
         {item("a", "S1", 90, {1, 0, 0}), item("b", "S1", 100, {0, 1, 0}), item("c", "S1", 10, {1, 1, 0})},
         0.35,
         {{"b#S1", "c#S1"}, {"a#S1"}}},
        // A joins B's group and pulls its centroid away from C: C is close enough to A alone, not to the group.
        {"compared with the running centroid, not the founder",
         {item("a", "S1", 600, voiceAt(0)), item("b", "S1", 300, voiceAt(24)), item("c", "S1", 100, voiceAt(-20))},
         0.1,
         {{"a#S1", "b#S1"}, {"c#S1"}}},
        {"an episode already in a group sends its second voice elsewhere",
         {item("a", "S1", 100, voiceAt(0)), item("b", "S1", 50, voiceAt(2)), item("b", "S2", 40, voiceAt(1))},
         0.35,
         {{"a#S1", "b#S1"}, {"b#S2"}}},
        {"a voice of another length takes no part",
         {item("a", "S1", 10, voiceAt(0)), item("b", "S1", 100, {1, 0}), item("c", "S1", 5, voiceAt(1))},
         0.35,
         {{"a#S1", "c#S1"}}},
    };
    for (const auto& c : cases) {
        const auto groups = VG::group(c.items, c.threshold);
        std::vector<std::vector<std::string>> actual;
        for (const auto& g : groups) actual.push_back(members(g));
        EXPECT_EQ(actual, c.groups) << c.name;
        // The anchor is the id of the founder, which each expected list names first.
        for (std::size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i].anchor, c.groups[i].front()) << c.name;
    }
}

// A zero vector has no direction, so its similarity to anything is 0 and its distance 1, above the
// limit. It must not turn into NaN through a division by its length either, hence the exact zeros
// expected for centroid and match.
TEST(VoiceGroupingTest, ZeroEmbeddingFoundsItsOwnGroup) {
    const auto groups = VG::group({item("a", "S1", 30, voiceAt(0)), item("b", "S1", 10, {0, 0, 0})}, 0.35);
    // Stops the test on a mismatch, since the lines below index the second group.
    ASSERT_EQ(anchors(groups), (std::vector<std::string>{"a#S1", "b#S1"}));
    EXPECT_EQ(groups[1].centroid, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(groups[1].sightings.at(0).match, 0);
}

TEST(VoiceGroupingTest, WeightsAndMatchesOfAGroup) {
    // 1,200 seconds weigh 600 and 0.5 seconds weigh 1.
    const auto groups = VG::group({item("a", "S1", 0.5, {0.8f, 0.6f}), item("b", "S1", 1200, {1, 0})}, 0.35);
    ASSERT_EQ(groups.size(), 1u);
    // The sum before scaling: (1, 0) times 600 plus (0.8, 0.6) times 1 gives (600.8, 0.6).
    const double x = 600 + 0.8, y = 0.6, norm = std::hypot(x, y);
    expectVectorNear(groups[0].centroid, {x / norm, y / norm}, 1e-6, "centroid");
    EXPECT_EQ(groups[0].anchor, "b#S1");
    ASSERT_EQ(groups[0].sightings.size(), 2u);
    // Matches are taken against the finished centroid, so even the founder falls slightly short of
    // 1 once another voice has joined.
    EXPECT_NEAR(groups[0].sightings[0].match, x / norm, 1e-6);
    EXPECT_NEAR(groups[0].sightings[1].match, (0.8 * x + 0.6 * y) / norm, 1e-6);
    // The sighting keeps the real duration; the clamp to one second applies to the weight alone.
    EXPECT_EQ(groups[0].sightings[1].duration, 0.5);
    EXPECT_EQ(groups[0].sightings[1].episodeKey, "key-a");
}

}  // namespace
}  // namespace velmarin
