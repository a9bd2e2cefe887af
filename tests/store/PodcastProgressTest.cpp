/*
 * Checks how PodcastProgress turns episode rows into counts, percentages and marks, and how an
 * Episode record is reduced to such a row. Rows are built by hand and passed to the constructor
 * with an analyzer and an optional speaker tally, and the results are read from the finished
 * object. A fake analyzer lets a row's fingerprint choose its standing, while the last test passes
 * a real AnalyzerIdentity through the same parameter. No store or database is involved.
 */
#include "analysis/AnalyzerIdentity.h"
#include "feeds/ParsedFeed.h"
#include "store/Episode.h"
#include "store/PodcastProgress.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

enum class Standing { current, otherModel, oldPrompt };

// Stands in for the podcast's analyzer identity: the fingerprint names the standing.
struct FakeAnalyzer {
    // The model is ignored, so the fingerprint alone decides. An absent fingerprint equals neither
    // string and ends as oldPrompt, like any unknown one.
    Standing standing(const std::optional<std::string>& fingerprint, const std::optional<std::string>&) const {
        if (fingerprint == "now") return Standing::current;
        if (fingerprint == "now-other-model") return Standing::otherModel;
        return Standing::oldPrompt;
    }
};

using Row = PodcastProgress::Row;
using Mark = PodcastProgress::Mark;
const FakeAnalyzer analyzer;

// With each step done, the fingerprint is the one thing that can make a row built here incomplete.
Row fullyDone(std::optional<std::string> fingerprint) {
    return Row{AudioState::downloaded,
               true,
               TranscriptState::done,
               DiarizationState::done,
               AnalysisState::done,
               fingerprint,
               "model",
               SummaryState::done};
}

TEST(PodcastProgressTest, EmptyPodcastIsOpenEverywhere) {
    const PodcastProgress progress({}, analyzer, std::nullopt);
    EXPECT_EQ(progress.episodes, 0);
    EXPECT_EQ(progress.incomplete, 0);
    // With no episodes a count is 0 of 0. That has to give 0 percent without a division by zero,
    // and its mark stays open although nothing is left to do.
    for (const auto& count : {progress.downloaded, progress.transcribed, progress.diarized, progress.summarized}) {
        EXPECT_EQ(count, PodcastProgress::Count{});
        EXPECT_EQ(count.percent(), 0);
        EXPECT_EQ(count.mark(), Mark::open);
    }
    EXPECT_EQ(progress.analyzed.mark(), Mark::open);
    EXPECT_EQ(progress.speakersPercent(), 0);
    EXPECT_EQ(progress.speakersMark(), Mark::open);
}

TEST(PodcastProgressTest, RowRules) {
    struct Case {
        const char* name;
        Row row;
        bool incomplete;
        // A count holds the number done, then the number the step applies to. An episode the step
        // cannot apply to is left out of the second number instead of counting as undone.
        PodcastProgress::Count downloaded, transcribed, diarized, summarized;
        // The four numbers are usable results, those among them made by another model, results of
        // an older prompt, and missing ones. An episode analysed by another model is therefore
        // counted twice, as {1, 1, 0, 0}.
        PodcastProgress::Analyzed analyzed;
    };
    // In the first case the discarded audio still counts as downloaded, 1 of 1. Diarization is 0
    // of 0, because neither audio nor an enclosure is left to work from, and the missing analysis
    // alone keeps the row incomplete.
    const Case cases[] = {
        {"discarded audio without enclosure, transcript done",
         Row{AudioState::discarded, false, TranscriptState::done, DiarizationState::none, AnalysisState::none},
         true,
         {1, 1},
         {1, 1},
         {0, 0},
         {0, 0},
         {0, 0, 0, 1}},
        {"nothing to work on", Row{AudioState::none, false}, false, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0, 0, 0}},
        {"enclosure only, nothing done",
         Row{AudioState::none, true},
         true,
         {0, 1},
         {0, 1},
         {0, 1},
         {0, 0},
         {0, 0, 0, 1}},
        {"failed steps count like untried",
         Row{AudioState::downloaded, true, TranscriptState::failed, DiarizationState::failed, AnalysisState::failed,
             std::nullopt, std::nullopt, SummaryState::failed},
         true,
         {1, 1},
         {0, 1},
         {0, 1},
         {0, 0},
         {0, 0, 0, 1}},
        {"analysed by another model is not incomplete",
         fullyDone("now-other-model"),
         false,
         {1, 1},
         {1, 1},
         {1, 1},
         {1, 1},
         {1, 1, 0, 0}},
        {"older prompt makes the row incomplete",
         fullyDone("before"),
         true,
         {1, 1},
         {1, 1},
         {1, 1},
         {1, 1},
         {0, 0, 1, 0}},
        {"summary missing never makes a row incomplete",
         Row{AudioState::downloaded, true, TranscriptState::done, DiarizationState::done, AnalysisState::done, "now",
             "m", SummaryState::none},
         false,
         {1, 1},
         {1, 1},
         {1, 1},
         {0, 1},
         {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.row.isIncomplete(analyzer), c.incomplete);
        // A single row per object makes the podcast's totals equal to that row's own contribution.
        const PodcastProgress progress({c.row}, analyzer, std::nullopt);
        EXPECT_EQ(progress.incomplete, c.incomplete ? 1 : 0);
        EXPECT_EQ(progress.downloaded, c.downloaded);
        EXPECT_EQ(progress.transcribed, c.transcribed);
        EXPECT_EQ(progress.diarized, c.diarized);
        EXPECT_EQ(progress.summarized, c.summarized);
        EXPECT_EQ(progress.analyzed, c.analyzed);
    }
}

TEST(PodcastProgressTest, PercentagesAndMarks) {
    // 2 of 3 is 66.67 percent; the fraction is cut off, not rounded up to 67.
    PodcastProgress::Count twoOfThree{2, 3};
    EXPECT_EQ(twoOfThree.percent(), 66);
    EXPECT_EQ(twoOfThree.mark(), Mark::open);
    EXPECT_EQ(twoOfThree.left(), 1);
    EXPECT_EQ((PodcastProgress::Count{3, 3}.percent()), 100);
    EXPECT_EQ((PodcastProgress::Count{3, 3}.mark()), Mark::complete);
    // More done than expected must not give a negative remainder or more than 100 percent: 3 - 5
    // is held at 0.
    EXPECT_EQ((PodcastProgress::Count{5, 3}.left()), 0);
    EXPECT_EQ((PodcastProgress::Count{5, 3}.percent()), 100);

    const PodcastProgress mixed({fullyDone("now"), fullyDone("now-other-model")}, analyzer, std::nullopt);
    EXPECT_EQ(mixed.analyzed.mark(), Mark::complete);
    // An older prompt lowers the mark to passable but not the percentage: both episodes have an
    // analysis, so it is 2 of 2.
    const PodcastProgress withStale({fullyDone("now"), fullyDone("before")}, analyzer, std::nullopt);
    EXPECT_EQ(withStale.analyzed.mark(), Mark::passable);
    EXPECT_EQ(withStale.analyzed.percent(), 100);
    // The second row has an enclosure and no analysis, so it counts as missing: 1 of 2 gives 50
    // percent and an open mark.
    const PodcastProgress withMissing({fullyDone("now"), Row{AudioState::none, true}}, analyzer, std::nullopt);
    EXPECT_EQ(withMissing.analyzed.mark(), Mark::open);
    EXPECT_EQ(withMissing.analyzed.percent(), 50);

    struct TallyCase {
        const char* name;
        std::optional<SpeakerTally> tally;
        Mark mark;
        std::int64_t percent;
    };
    // The tally lists confirmed, probable and unknown speakers, and the percentage is the
    // confirmed share: 2 of 3 gives 66, 1 of 2 gives 50. One unknown speaker keeps the mark open;
    // a probable one only lowers it to passable.
    const TallyCase tallies[] = {
        {"absent", std::nullopt, Mark::open, 0},
        {"unknown speakers", SpeakerTally{2, 0, 1}, Mark::open, 66},
        {"only confirmed", SpeakerTally{3, 0, 0}, Mark::complete, 100},
        {"confirmed and probable", SpeakerTally{1, 1, 0}, Mark::passable, 50},
        {"empty tally", SpeakerTally{0, 0, 0}, Mark::open, 0},
    };
    for (const auto& t : tallies) {
        const PodcastProgress progress({}, analyzer, t.tally);
        EXPECT_EQ(progress.speakersMark(), t.mark) << t.name;
        EXPECT_EQ(progress.speakersPercent(), t.percent) << t.name;
    }
}

TEST(PodcastProgressTest, EpisodeRowReadsTheRecord) {
    ParsedEpisode item;
    item.guid = "g";
    Episode episode(item, Instant{});
    // Having some text here is not enough for an enclosure; it must be readable as an address.
    episode.enclosureURLString = "not an address";
    // Raw states are matched with their exact case, so this unknown spelling falls back to none.
    episode.analysisStateRaw = "Done";
    const Row row = episode.progressRow();
    EXPECT_FALSE(row.hasEnclosure);
    EXPECT_EQ(row.analysisState, AnalysisState::none);
    episode.enclosureURLString = "https://x/a.mp3";
    episode.setAnalysisState(AnalysisState::done);
    episode.promptFingerprint = "now";
    EXPECT_TRUE(episode.progressRow().hasEnclosure);
    EXPECT_EQ(episode.progressRow().standing(analyzer), Standing::current);
}

TEST(PodcastProgressTest, CountsWithThePodcastsAnalyzerIdentity) {
    const AnalyzerIdentity identity(AnalyzerConfig::standard("News"), "News");
    Row current = fullyDone(std::nullopt);
    // Fingerprint and model come from the identity itself, so this row matches it whatever the
    // standard configuration contains.
    current.promptFingerprint = identity.fingerprint();
    current.analysisModel = identity.model();
    const Row unknown = fullyDone(std::nullopt);  // no fingerprint reads as an older prompt
    const PodcastProgress progress({current, unknown}, identity, std::nullopt);
    EXPECT_EQ(progress.analyzed, (PodcastProgress::Analyzed{1, 0, 1, 0}));
    EXPECT_EQ(progress.incomplete, 1);
    EXPECT_EQ(current.standing(identity), AnalysisStanding::current);
}

}  // namespace
}  // namespace velmarin
