/*
 * Checks how one speaker's turns become samples: they are joined across short pauses, filtered by
 * length, sorted longest first and cut to a limit. The cases fill only the segments of a
 * Diarization and ask SpeakerSample::samples for speaker "A". Turns of "B" matter as separators
 * between those of "A".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "speakers/SpeakerSample.h"

namespace velmarin {
namespace {

using Samples = std::vector<SpeakerSample>;

Diarization turns(std::vector<Diarization::Segment> segments) {
    Diarization d;
    d.segments = std::move(segments);
    return d;
}

TEST(SpeakerSampleTest, DurationAndEquality) {
    EXPECT_EQ((SpeakerSample{10, 14.5}.duration()), 4.5);
    EXPECT_EQ((SpeakerSample{1, 2}), (SpeakerSample{1, 2}));
    EXPECT_NE((SpeakerSample{1, 2}), (SpeakerSample{1, 3}));
    EXPECT_EQ(std::hash<SpeakerSample>{}({1, 2}), std::hash<SpeakerSample>{}({1, 2}));
}

TEST(SpeakerSampleTest, Samples) {
    struct Case {
        const char* name;
        std::vector<Diarization::Segment> segments;
        // The three numbers are the minimum length, the join gap and the limit, in that order.
        SpeakerSample::Selection selection;
        Samples expected;
    };
    // In the first case 12 to 12.5 is a pause of 0.5, so 10–14 becomes one sample of exactly 4
    // seconds and is kept, while 20–22 is too short. In the second, B splits the same turns, none
    // reaches 4, and all are kept; the two of 2 seconds appear in time order.
    const std::vector<Case> cases = {
        {"turns a short pause apart join; only samples of the minimum length are kept",
         {{"A", 20, 22}, {"A", 12.5, 14}, {"A", 10, 12}},
         {4, 1, 12},
         {{10, 14}}},
        {"a turn of somebody else always separates",
         {{"A", 10, 12}, {"B", 12.1, 12.3}, {"A", 12.5, 14}, {"A", 20, 22}},
         {4, 1, 12},
         {{10, 12}, {20, 22}, {12.5, 14}}},
        {"none long enough: all kept, longest first",
         {{"A", 0, 2}, {"B", 2, 3}, {"A", 5, 8}},
         {4, 1, 12},
         {{5, 8}, {0, 2}}},
        {"a pause longer than the join gap separates", {{"A", 0, 3}, {"A", 4.01, 8}}, {1, 1, 12}, {{4.01, 8}, {0, 3}}},
        {"a pause exactly the join gap joins", {{"A", 0, 3}, {"A", 4, 8}}, {1, 1, 12}, {{0, 8}}},
        {"a turn inside the sample does not shorten it", {{"A", 0, 10}, {"A", 2, 5}}, {1, 1, 12}, {{0, 10}}},
        {"limit 0", {{"A", 0, 10}}, {4, 1, 0}, {}},
        {"a speaker without turns", {{"B", 0, 10}}, {4, 1, 12}, {}},
        {"times that are not finite are left out",
         {{"A", std::numeric_limits<double>::quiet_NaN(), 9},
          {"A", 1, std::numeric_limits<double>::infinity()},
          {"A", 2, 3}},
         {4, 1, 12},
         {{2, 3}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeakerSample::samples(turns(c.segments), "A", c.selection), c.expected) << c.name;
}

TEST(SpeakerSampleTest, TheLongestUpToTheLimit) {
    // Twenty samples of 4 to 23 seconds, separated by turns of another speaker.
    std::vector<Diarization::Segment> segments;
    for (int i = 0; i < 20; ++i) {
        const double start = i * 100.0;
        segments.push_back({"A", start, start + 4 + i});
        segments.push_back({"B", start + 50, start + 51});
    }
    const auto samples = SpeakerSample::samples(turns(segments), "A");
    // The default selection keeps 12 of the 20. Durations are 4 + i, so the longest comes from i =
    // 19 and the list runs from 23 down to 12 seconds.
    ASSERT_EQ(samples.size(), 12u);
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].duration(), 23 - static_cast<double>(i)) << i;
}

}  // namespace
}  // namespace velmarin
