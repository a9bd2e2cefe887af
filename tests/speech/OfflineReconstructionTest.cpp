/*
 * Feeds small hand-made windows through OfflineReconstruction and compares the speaker turns that
 * come out with literal expectations. A test writes Window values, layoutOf turns them into the
 * two inputs of buildSegments, and turnsOf reduces the returned segments to speaker, start and
 * end. Further tests call mergeSegments, sanitize, buildSpeakerDatabase and the ZeroVoteReembedder
 * functions directly, so those rules are checked apart from frame voting. Cluster index k shows up
 * in the results as speaker S(k+1). Where log output is checked, a SpeechLogCapture has to exist
 * before the call under test.
 */
#include "speech/engine/OfflineReconstruction.h"

#include "SpeechLogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmarin {
namespace {

using Rows = std::vector<std::vector<double>>;
using Level = LogLevel;

// A cluster entry of -2 gives that local speaker no vote, though its activity still counts towards
// the number of speakers. With clusters {0, -2, -2} just local speaker 0 votes, and its vote goes
// to S1.
struct Window {
    double offset;
    std::vector<std::vector<float>> weights;  // frame × local speaker
    std::vector<int> clusters;                // per local speaker
};

// The first index of speakerWeights, chunkOffsets and hardClusters is the window number, so the
// three have to stay in the same order.
struct Layout {
    SegmentationOutput segmentation;
    std::vector<std::vector<int>> hardClusters;
};

// numFrames is read from the first window alone, so the windows of one layout need equal frame
// counts. The default of three speakers matches the three columns that active() writes.
Layout layoutOf(const std::vector<Window>& windows, double frameDuration, int numSpeakers = 3) {
    Layout layout;
    auto& seg = layout.segmentation;
    seg.numChunks = static_cast<int>(windows.size());
    seg.numFrames = windows.empty() ? 0 : static_cast<int>(windows.front().weights.size());
    seg.numSpeakers = numSpeakers;
    seg.frameDuration = frameDuration;
    for (const auto& w : windows) {
        seg.speakerWeights.push_back(w.weights);
        seg.chunkOffsets.push_back(w.offset);
        layout.hardClusters.push_back(w.clusters);
    }
    return layout;
}

// Frames [from, to) of a window of n frames where the listed local speakers talk.
std::vector<std::vector<float>> active(int n, int from, int to, std::vector<int> speakers) {
    // There are three columns whatever the list holds, so speaker indices must be 0 to 2 and the
    // end frame at most n; the writes below use unchecked indexing.
    std::vector<std::vector<float>> frames(static_cast<std::size_t>(n), std::vector<float>(3, 0.0f));
    for (int t = from; t < to; ++t)
        for (int s : speakers) frames[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)] = 1.0f;
    return frames;
}

// Lifts the embedding length limit and lets segments of different speakers overlap, so that
// expectations show the voting result before any trimming.
OfflineDiarizerConfig looseConfig() {
    OfflineDiarizerConfig config;
    config.embedding.minSegmentDurationSeconds = 0.0;
    config.postProcessing.exclusiveSegments = false;
    return config;
}

// Each centroid lies on its own axis, so the embedding of a finished segment tells which cluster
// it came from.
const Rows threeCentroids = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Leaves out id, embedding and quality, so a comparison covers who spoke and when. Times are
// compared exactly, which is why expectations are written as float values.
struct Turn {
    std::string speaker;
    float start;
    float end;
    bool operator==(const Turn&) const = default;
};
// GoogleTest picks up this operator to print turns in failure messages instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Turn& t) {
    return out << t.speaker << " " << t.start << "-" << t.end;
}

// Keeps the order of the segments, so comparing with an expected list checks the output order too.
std::vector<Turn> turnsOf(const std::vector<TimedSpeakerSegment>& segments) {
    std::vector<Turn> turns;
    for (const auto& s : segments) turns.push_back({s.speakerId, s.startTimeSeconds, s.endTimeSeconds});
    return turns;
}

// A frame's speaker count is the mean over the windows covering it, with halves rounded to the
// even number: (1 + 2) / 2 = 1.5 gives 2, and (2 + 3 + 3 + 2) / 4 = 2.5 also gives 2. That many
// clusters are then taken by votes, the lower index winning a tie.
TEST(OfflineReconstruction, FrameVotesAndSpeakerCounts) {
    struct Case {
        const char* name;
        std::vector<Window> windows;
        std::vector<Turn> turns;
    };
    const std::vector<Case> cases = {
        {"two windows, one vote each: the lower cluster wins the single speaker",
         {{0, active(1, 0, 1, {0}), {0, -2, -2}}, {0, active(1, 0, 1, {0}), {1, -2, -2}}},
         {{"S1", 0, 1}}},
        {"1 and 2 active speakers: 1.5 rounds to 2",
         {{0, active(1, 0, 1, {0}), {0, -2, -2}}, {0, active(1, 0, 1, {0, 1}), {0, 1, -2}}},
         {{"S1", 0, 1}, {"S2", 0, 1}}},
        {"2, 3, 3 and 2 active speakers: 2.5 rounds to 2",
         {{0, active(1, 0, 1, {0, 1}), {0, 1, 2}},
          {0, active(1, 0, 1, {0, 1, 2}), {0, 1, 2}},
          {0, active(1, 0, 1, {0, 1, 2}), {0, 1, 2}},
          {0, active(1, 0, 1, {0, 1}), {0, 1, 2}}},
         {{"S1", 0, 1}, {"S2", 0, 1}}},
        {"two speakers, one cluster voted: the lowest unvoted cluster is added",
         {{0, active(1, 0, 1, {0, 1}), {1, -2, -2}}},
         {{"S1", 0, 1}, {"S2", 0, 1}}},
        {"speech that no cluster voted for keeps the tie-break speaker",
         {{0, active(4, 0, 4, {0}), {-2, -2, -2}}},
         {{"S1", 0, 4}}},
        {"an unclustered interjection after a turn goes to the tie-break speaker",
         {{0,
           [] {
               // Local speaker 1 talks in frames 0 to 2 and votes for cluster 1. Local speaker 2
               // talks in frames 3 to 5 but has no cluster, so those frames count one speaker with
               // no vote; the result must be S1 there, not a continuation of S2.
               auto frames = active(6, 0, 3, {1});
               for (int t = 3; t < 6; ++t) frames[static_cast<std::size_t>(t)][2] = 1.0f;
               return frames;
           }(),
           {-2, 1, -2}}},
         {{"S2", 0, 3}, {"S1", 3, 6}}},
        {"a window without its cluster row adds to the count but votes for nobody",
         {{0, active(2, 0, 2, {0}), {0, -2, -2}}, {0, active(2, 0, 2, {1}), {}}},
         {{"S1", 0, 2}}},
    };
    const OfflineReconstruction reconstruction(looseConfig());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames of one second make frame numbers and expected seconds the same.
        const Layout layout = layoutOf(c.windows, 1.0);
        EXPECT_EQ(turnsOf(reconstruction.buildSegments(layout.segmentation, layout.hardClusters, threeCentroids)),
                  c.turns);
    }
}

TEST(OfflineReconstruction, MissingOrBrokenWindowOffsetsFallBackToTheWindowStart) {
    // Ten frames of a second per window, a hop of two seconds (10 s windows,
    // step ratio 0.2): window 2 starts at 4 s, not at 20 s.
    const OfflineReconstruction reconstruction(looseConfig());
    // All three windows hear the same turn from 4 s to 7 s.
    const std::vector<Window> windows = {{0, active(10, 4, 7, {0}), {1, -2, -2}},
                                         {2, active(10, 2, 5, {0}), {1, -2, -2}},
                                         {4, active(10, 0, 3, {0}), {1, -2, -2}}};
    // Window 2 falls back to 2 × 2 s = 4 s, so its active frames 0 to 2 land on 4 s to 7 s like
    // those of the other windows. Any other start would put its speech elsewhere and change the
    // turns.
    for (const double broken : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        Layout layout = layoutOf(windows, 1.0);
        layout.segmentation.chunkOffsets[2] = broken;
        EXPECT_EQ(turnsOf(reconstruction.buildSegments(layout.segmentation, layout.hardClusters, threeCentroids)),
                  (std::vector<Turn>{{"S2", 4, 7}}));
    }
    Layout shortOffsets = layoutOf(windows, 1.0);
    // Windows 1 and 2 now have no offset at all and must get 2 s and 4 s from their index, the
    // same as for an offset that is not finite.
    shortOffsets.segmentation.chunkOffsets.resize(1);
    EXPECT_EQ(
        turnsOf(reconstruction.buildSegments(shortOffsets.segmentation, shortOffsets.hardClusters, threeCentroids)),
        (std::vector<Turn>{{"S2", 4, 7}}));
}

TEST(OfflineReconstruction, SegmentsCarryCentroidsAndQuality) {
    const OfflineReconstruction reconstruction(looseConfig());
    Layout layout = layoutOf({{0, active(4, 0, 4, {0}), {1, -2, -2}}}, 0.5);
    // The weight of 0.75 still counts as speech, so the turn keeps its four frames of 0.5 s and
    // ends at 2 s. Quality is the mean weight over them: (1 + 1 + 1 + 0.75) / 4 = 0.9375.
    layout.segmentation.speakerWeights[0][3][0] = 0.75f;  // a weaker last frame
    const auto segments = reconstruction.buildSegments(layout.segmentation, layout.hardClusters, threeCentroids);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].speakerId, "S2");
    EXPECT_EQ(segments[0].embedding, (std::vector<float>{0, 1, 0}));
    EXPECT_FLOAT_EQ(segments[0].endTimeSeconds, 2.0f);
    EXPECT_FLOAT_EQ(segments[0].qualityScore, 3.75f / 4.0f);

    // Created after the successful build, so the check for no records covers just the two calls
    // that follow. Empty input and a frame duration of zero both give an empty result in silence.
    testing::SpeechLogCapture log;
    EXPECT_TRUE(reconstruction.buildSegments({}, {}, threeCentroids).empty());
    layout.segmentation.frameDuration = 0.0;
    EXPECT_TRUE(reconstruction.buildSegments(layout.segmentation, layout.hardClusters, threeCentroids).empty());
    EXPECT_TRUE(log.records().empty());
}

TEST(OfflineReconstruction, SpeakerCountHistogramIsLogged) {
    testing::SpeechLogCapture log;
    // Frames 0 and 4 are silent and frames 1 to 3 have one speaker, hence two frames with count 0
    // and three with count 1 in the message.
    const Layout layout = layoutOf({{0, active(5, 1, 4, {0}), {0, -2, -2}}}, 1.0);
    OfflineReconstruction(looseConfig()).buildSegments(layout.segmentation, layout.hardClusters, threeCentroids);
    EXPECT_EQ(log.messages(Level::debug), std::vector<std::string>{"Speaker-count histogram 0:2, 1:3"});
}

// Supplies one recording with a long and a short run of speech without a vote, and a configuration
// whose minimum length lies between the two. Tests differ in the embedder, the switch or the
// centroids, so a change in the turns can be traced to one of these.
class ZeroVoteReembedTest : public ::testing::Test {
protected:
    // Frames 0–3 voted for S1, 4–9 speech without a vote (0.6 s), 10–11 S1,
    // 12–13 speech without a vote (0.2 s).
    Layout layout() const {
        // An empty speaker list yields a silent grid. The loop then marks exactly one speaker per
        // frame, column 0 with a cluster or column 1 without, which keeps the speaker count at 1
        // throughout.
        auto frames = active(14, 0, 14, {});
        for (int t = 0; t < 14; ++t) frames[static_cast<std::size_t>(t)][(t < 4 || t == 10 || t == 11) ? 0 : 1] = 1.0f;
        return layoutOf({{0, frames, {0, -2, -2}}}, 0.1);
    }
    OfflineDiarizerConfig config() const {
        OfflineDiarizerConfig c = looseConfig();
        c.zeroVoteReembed.enabled = true;
        // The 0.6 s run reaches this limit and the 0.2 s run does not.
        c.zeroVoteReembed.minDurationSeconds = 0.4;
        c.postProcessing.minGapDurationSeconds = 0.0;
        return c;
    }
    // With unit axes as centroids, the cosines of an embedding are simply its normalised
    // components.
    const Rows centroids_ = {{1, 0}, {0, 1}};
};

TEST_F(ZeroVoteReembedTest, LongRunsAreEmbeddedAgainShortOnesKeepTheTieBreak) {
    std::vector<std::pair<double, double>> asked;
    // Points mostly along the second axis. Its length is sqrt(0.01 + 0.81) ≈ 0.906, so the cosines
    // are 0.1 / 0.906 ≈ 0.110 and 0.9 / 0.906 ≈ 0.994, and S2 wins.
    const auto embedder = [&](double start, double end) -> std::optional<std::vector<float>> {
        asked.emplace_back(start, end);
        return std::vector<float>{0.1f, 0.9f};
    };
    testing::SpeechLogCapture log;
    const Layout l = layout();
    const auto turns = turnsOf(
        OfflineReconstruction(config()).buildSegments(l.segmentation, l.hardClusters, centroids_, embedder));
    // One request means the short run was never sent to the embedder. The bounds are frames 4 and
    // 10 times 0.1 s, compared with a tolerance because 0.1 has no exact binary form.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(asked[0].first, 0.4, 1e-12);
    EXPECT_NEAR(asked[0].second, 1.0, 1e-12);
    const std::vector<Turn> expected = {{"S1", 0, 0.4f}, {"S2", 0.4f, 1.0f}, {"S1", 1.0f, 1.4f}};
    EXPECT_EQ(turns, expected) << "the short run after it keeps the tie-break speaker S1";
    EXPECT_EQ(log.messages(Level::info),
              std::vector<std::string>{"Zero-vote re-embed [0.40s\u20131.00s]: assigned S2 (cosines [0.110, 0.994])"});
}

// Re-embedding needs all three: an embedder, at least one centroid and the switch. Each call below
// takes one away.
TEST_F(ZeroVoteReembedTest, NothingHappensWithoutEmbedderCentroidsOrSwitch) {
    const Layout l = layout();
    // Speech nobody voted for goes to S1 by the tie-break: no speech is lost.
    const std::vector<Turn> plain = {{"S1", 0, 1.4f}};
    int calls = 0;
    const auto embedder = [&](double, double) -> std::optional<std::vector<float>> {
        ++calls;
        return std::vector<float>{0.0f, 1.0f};
    };
    EXPECT_EQ(turnsOf(OfflineReconstruction(config()).buildSegments(l.segmentation, l.hardClusters, centroids_)),
              plain);
    OfflineDiarizerConfig off = config();
    off.zeroVoteReembed.enabled = false;
    EXPECT_EQ(turnsOf(OfflineReconstruction(off).buildSegments(l.segmentation, l.hardClusters, centroids_, embedder)),
              plain);
    // The turns are not looked at here; this call matters for the counter, which must still be
    // zero after all three.
    OfflineReconstruction(config()).buildSegments(l.segmentation, l.hardClusters, {}, embedder);
    EXPECT_EQ(calls, 0);
}

TEST_F(ZeroVoteReembedTest, AFailedEmbeddingKeepsTheTieBreakAssignment) {
    const Layout l = layout();
    // The answers are no embedding, a zero vector that has no direction, and three values against
    // centroids of two. All must end in the same warning and leave the turns as they were.
    for (const auto& answer : {std::optional<std::vector<float>>{}, std::optional<std::vector<float>>{{0.0f, 0.0f}},
                               std::optional<std::vector<float>>{{1.0f, 2.0f, 3.0f}}}) {
        // A fresh capture per answer, so that exactly one warning is expected each time.
        testing::SpeechLogCapture log;
        const auto turns = turnsOf(OfflineReconstruction(config()).buildSegments(
            l.segmentation, l.hardClusters, centroids_, [&](double, double) { return answer; }));
        EXPECT_EQ(turns, (std::vector<Turn>{{"S1", 0, 1.4f}}));
        EXPECT_EQ(log.messages(Level::warning),
                  std::vector<std::string>{
                      "Zero-vote re-embed [0.40s\u20131.00s]: embedding failed; keeping tie-break assignment"});
    }
}

// A run is a stretch of frames with a speaker count of 1 and no votes, given as a half-open frame
// range. Frame 2 breaks it by its vote and frame 4 by its count of 2. At 0.1 s per frame, a
// minimum of 0.2 s leaves {0, 2}, while 0.1 s also admits the single frames 3 and 5.
TEST(ZeroVoteReembedder, RunsAndAssignment) {
    const Rows sums = {{0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}};
    const std::vector<int> counts = {1, 1, 1, 1, 2, 1};
    EXPECT_EQ(ZeroVoteReembedder::detectRuns(counts, sums, 0.1, 0.2), (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_EQ(ZeroVoteReembedder::detectRuns(counts, sums, 0.1, 0.1),
              (std::vector<std::pair<int, int>>{{0, 2}, {3, 4}, {5, 6}}));
    EXPECT_TRUE(ZeroVoteReembedder::detectRuns(counts, sums, 0.0, 0.1).empty());

    // Cosine ignores length: {2, 2} scores 1.0 against {1, 1}, while the two axes score about
    // 0.707 each.
    const auto best = ZeroVoteReembedder::assignment({1, 1}, {{1, 0}, {0, 1}, {2, 2}});
    ASSERT_TRUE(best);
    EXPECT_EQ(best->clusterIndex, 2);
    EXPECT_EQ(best->cosines.size(), 3u);
    EXPECT_EQ(ZeroVoteReembedder::assignment({1, 0}, {{1, 1}, {1, -1}})->clusterIndex, 0) << "first of equal maxima";
    EXPECT_FALSE(ZeroVoteReembedder::assignment({std::numeric_limits<double>::quiet_NaN(), 1}, {{1, 0}}));
    // One zero centroid voids the whole assignment, even though the first centroid matches
    // perfectly.
    EXPECT_FALSE(ZeroVoteReembedder::assignment({1, 0}, {{1, 0}, {0, 0}}));
    EXPECT_FALSE(ZeroVoteReembedder::assignment({}, {{1}}));
}

// The one-element embedding is a filler for tests that look at times, ids and quality.
TimedSpeakerSegment seg(const char* speaker, float start, float end, float quality = 1.0f) {
    return {speaker, {0.5f}, start, end, quality};
}

TEST(OfflineReconstruction, MergingAtTheGap) {
    OfflineDiarizerConfig config = looseConfig();
    const OfflineReconstruction r(config);
    // The next float above 1.5 makes the gap exceed 0.5 by the smallest possible step, which pins
    // the limit as inclusive: a gap of exactly 0.5 merges, this one does not.
    const float justOver = std::nextafter(1.5f, 2.0f);
    EXPECT_EQ(turnsOf(r.mergeSegments({seg("S1", 0, 1, 0.2f), seg("S1", 1.5f, 3.5f, 0.8f)}, 0.5)),
              (std::vector<Turn>{{"S1", 0, 3.5f}}));
    // Quality is weighted by duration: (1 × 0.2 + 2 × 0.8) / 3 = 0.6. The silent gap carries no
    // weight.
    EXPECT_FLOAT_EQ(r.mergeSegments({seg("S1", 0, 1, 0.2f), seg("S1", 1.5f, 3.5f, 0.8f)}, 0.5)[0].qualityScore, 0.6f);
    EXPECT_EQ(r.mergeSegments({seg("S1", 0, 1), seg("S1", justOver, 3.5f)}, 0.5).size(), 2u);
    EXPECT_EQ(turnsOf(r.mergeSegments({seg("S1", 2, 4), seg("S1", 0, 5)}, 0.0)), (std::vector<Turn>{{"S1", 0, 5}}))
        << "sorted first; an overlap always merges";
    EXPECT_EQ(turnsOf(r.mergeSegments({seg("S1", 0, 1), seg("S2", 1.2f, 1.3f), seg("S1", 1.4f, 2)}, 1.0)),
              (std::vector<Turn>{{"S1", 0, 1}, {"S2", 1.2f, 1.3f}, {"S1", 1.4f, 2}}))
        << "only neighbours in start order merge";
    const auto a = seg("S1", 0, 1);
    EXPECT_NE(r.mergeSegments({a, seg("S1", 1, 2)}, 0.1)[0].id, a.id) << "a merge is a new segment";
    // Both segments have zero length, so there are no durations to weight by and the plain mean
    // (0.2 + 0.6) / 2 is expected.
    EXPECT_FLOAT_EQ(r.mergeSegments({seg("S1", 1, 1, 0.2f), seg("S1", 1, 1, 0.6f)}, 0.1)[0].qualityScore, 0.4f);
    // The larger of the two gap settings is used when building.
    config.segmentation.minDurationOff = 2.0;
    const Layout layout = layoutOf({{0,
                                     [] {
                                         auto f = active(6, 0, 2, {0});
                                         // Speech resumes at frame 4, leaving a silence from 2 s
                                         // to 4 s. That equals minDurationOff, so the two parts
                                         // become one turn.
                                         f[4][0] = f[5][0] = 1.0f;
                                         return f;
                                     }(),
                                     {0, -2, -2}}},
                                   1.0);
    EXPECT_EQ(
        turnsOf(OfflineReconstruction(config).buildSegments(layout.segmentation, layout.hardClusters, threeCentroids)),
        (std::vector<Turn>{{"S1", 0, 6}}));
}

TEST(OfflineReconstruction, MinimumLengthAndExclusiveSegments) {
    OfflineDiarizerConfig config;
    // The larger of the two minimum lengths applies, here 1.0 s.
    config.embedding.minSegmentDurationSeconds = 1.0;
    config.segmentation.minDurationOn = 0.5;
    config.postProcessing.exclusiveSegments = true;
    const OfflineReconstruction exclusive(config);

    // S2 loses its first two seconds to S1 and keeps 5 s to 8 s. Its quality shrinks with the part
    // that is left, 0.5 × 3 / 5 = 0.3.
    const auto overlapped = exclusive.sanitize({seg("S1", 0, 5, 1.0f), seg("S2", 3, 8, 0.5f)});
    EXPECT_EQ(turnsOf(overlapped), (std::vector<Turn>{{"S1", 0, 5}, {"S2", 5, 8}}));
    EXPECT_FLOAT_EQ(overlapped[1].qualityScore, 0.5f * 3.0f / 5.0f);

    // S2 is trimmed to 5 s to 5.5 s before its length is checked, so 0.5 s falls below the minimum
    // although it began with 2.5 s. S3 is too short from the start at 0.9 s.
    EXPECT_EQ(turnsOf(exclusive.sanitize({seg("S1", 0, 5), seg("S2", 3, 5.5f), seg("S3", 6, 6.9f)})),
              (std::vector<Turn>{{"S1", 0, 5}}))
        << "short remainders and short segments go";
    EXPECT_EQ(turnsOf(exclusive.sanitize({seg("S1", 0, 5), seg("S2", 1, 4)})), (std::vector<Turn>{{"S1", 0, 5}}))
        << "a segment inside another disappears";

    config.postProcessing.exclusiveSegments = false;
    config.embedding.minSegmentDurationSeconds = 0.2;
    const OfflineReconstruction overlapping(config);
    // S3 lasts 0.4 s, above the embedding minimum of 0.2 s but below 0.5 s. The input is out of
    // order on purpose: sanitize returns it by start time.
    EXPECT_EQ(turnsOf(overlapping.sanitize({seg("S2", 3, 8), seg("S1", 0, 5), seg("S3", 9, 9.4f)})),
              (std::vector<Turn>{{"S1", 0, 5}, {"S2", 3, 8}}))
        << "minDurationOn is the larger bound here";
}

TEST(OfflineReconstruction, SpeakerDatabase) {
    EXPECT_TRUE(OfflineReconstruction::buildSpeakerDatabase({}).empty());
    // S1 has two segments, whose embeddings are averaged element by element: (1 + 3) / 2 = 2 and
    // (2 + 2) / 2 = 2. S2 has one and keeps its values.
    const auto database = OfflineReconstruction::buildSpeakerDatabase(
        {{"S1", {1.0f, 2.0f}, 0, 1, 1}, {"S2", {4.0f, 0.0f}, 1, 2, 1}, {"S1", {3.0f, 2.0f}, 2, 3, 1}});
    ASSERT_EQ(database.size(), 2u);
    EXPECT_EQ(database.at("S1"), (std::vector<float>{2.0f, 2.0f}));
    EXPECT_EQ(database.at("S2"), (std::vector<float>{4.0f, 0.0f}));
}

}  // namespace
}  // namespace velmarin
