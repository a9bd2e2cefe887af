/*
 * Checks the lines of a podcast's status box: a PodcastProgress goes into Box::lines, and the
 * mark, percent and detail that come out are compared with literal values. The table tests set one
 * field of a default PodcastProgress and pick the affected line by its title through line(). They
 * compare the wide form and, for the detail, the narrow one. Colour and symbol are asked for
 * separately, from a line's mark. The last test builds its progress from episode rows, so the
 * counting of rows is covered there too.
 */
#include "rules/PodcastStatusBox.h"

#include "analysis/AnalyzerIdentity.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace velmarin::app {
namespace {

using Mark = PodcastProgress::Mark;
namespace Box = PodcastStatusBox;

// Finds a line by title, so the table tests don't depend on its position in the box. A missing
// title records a failure and gives back a default line, so the caller's own comparisons still
// run.
Box::Line line(const PodcastProgress& progress, bool wide, const std::string& title) {
    for (const Box::Line& each : Box::lines(progress, wide))
        if (each.title == title) return each;
    ADD_FAILURE() << "no line " << title;
    return {};
}

TEST(PodcastStatusBoxTest, EmptyPodcast) {
    const PodcastProgress empty;
    for (bool wide : {true, false}) {
        const auto lines = Box::lines(empty, wide);
        // Fatal, because the index further down needs at least one line.
        ASSERT_EQ(lines.size(), 6U);
        for (const Box::Line& each : lines) {
            EXPECT_EQ(each.mark, Mark::open) << each.title;
            // Zero of zero is 0 percent and open, not complete: with nothing counted the box must
            // not claim that the work is done.
            EXPECT_EQ(each.percent, 0) << each.title;
            // Only the speakers line opens anything.
            EXPECT_EQ(each.opens, each.title == "Speakers named") << each.title;
        }
        EXPECT_EQ(lines[0].detail, "0 of 0");
    }
    // The wide form keeps the current count even at zero but drops the other parts when they are
    // zero.
    EXPECT_EQ(line(empty, true, "Analyzed").detail, "0 current");
    EXPECT_EQ(line(empty, false, "Analyzed").detail, "0 of 0");
    EXPECT_EQ(line(empty, true, "Speakers named").detail, "counting…");
    EXPECT_EQ(Box::incompleteSuffix(0), " · none");
    EXPECT_EQ(Box::incompleteSuffix(3), " · 3");
}

TEST(PodcastStatusBoxTest, CountLines) {
    struct Case {
        const char* name;
        // Done, then total: 1 of 3 is 33.3 and shows as 33, while 99 of 100 stays open because one
        // is left.
        PodcastProgress::Count count;
        Mark mark;
        std::int64_t percent;
    };
    const std::vector<Case> cases{
        {"nothing to do", {0, 0}, Mark::open, 0},
        {"a third, rounded down", {1, 3}, Mark::open, 33},
        {"all but one", {99, 100}, Mark::open, 99},
        {"done", {4, 4}, Mark::complete, 100},
    };
    for (const Case& c : cases) {
        PodcastProgress progress;
        progress.transcribed = c.count;
        const Box::Line got = line(progress, true, "Transcribed");
        EXPECT_EQ(got.mark, c.mark) << c.name;
        EXPECT_EQ(got.percent, c.percent) << c.name;
        EXPECT_EQ(Box::symbol(got.mark), c.mark == Mark::open ? "circle" : "checkmark.circle.fill") << c.name;
        // The count lines read the same in both forms.
        EXPECT_EQ(got, line(progress, false, "Transcribed")) << c.name;
    }
}

TEST(PodcastStatusBoxTest, AnalyzedLine) {
    struct Case {
        const char* name;
        // The four numbers are current, how many of those came from another model, old prompt, and
        // not analyzed. The second is part of the first, so {3, 1, 0, 0} is 3 episodes, not 4. Old
        // prompts count as analyzed: {1, 0, 1, 2} gives 1 + 1 of 4, hence "2 of 4" and 50 percent.
        PodcastProgress::Analyzed analyzed;
        Mark mark;
        std::string colour;
        std::int64_t percent;
        std::string wide;
        std::string narrow;
    };
    const std::vector<Case> cases{
        {"all current, some by another model",
         {3, 1, 0, 0},
         Mark::complete,
         "blue",
         100,
         "3 current · 1 other model",
         "3 of 3"},
        {"all current", {3, 0, 0, 0}, Mark::complete, "green", 100, "3 current", "3 of 3"},
        {"some by an old prompt", {2, 0, 2, 0}, Mark::passable, "orange", 100, "2 current · 2 old prompt", "4 of 4"},
        {"some missing",
         {1, 0, 1, 2},
         Mark::open,
         "secondary",
         50,
         "1 current · 1 old prompt · 2 not analyzed",
         "2 of 4"},
    };
    for (const Case& c : cases) {
        PodcastProgress progress;
        progress.analyzed = c.analyzed;
        const Box::Line wide = line(progress, true, "Analyzed");
        EXPECT_EQ(wide.mark, c.mark) << c.name;
        // The mark alone can't tell the first two cases apart, since both are complete: byOthers
        // turns green into blue.
        EXPECT_EQ(Box::colour(wide.mark, wide.byOthers), c.colour) << c.name;
        EXPECT_EQ(wide.percent, c.percent) << c.name;
        EXPECT_EQ(wide.detail, c.wide) << c.name;
        EXPECT_EQ(line(progress, false, "Analyzed").detail, c.narrow) << c.name;
    }
}

TEST(PodcastStatusBoxTest, SpeakersLine) {
    struct Case {
        const char* name;
        // Confirmed, probable, unknown. Unlike old prompts on the analyzed line, probable names
        // don't count towards the percent: {3, 1, 0} is 3 of 4, so 75, though the mark is already
        // passable. No tally means the count is still to come, which reads differently from a
        // tally of zeros.
        std::optional<SpeakerTally> tally;
        Mark mark;
        std::string colour;
        std::int64_t percent;
        std::string wide;
        std::string narrow;
    };
    const std::vector<Case> cases{
        {"not counted yet", std::nullopt, Mark::open, "secondary", 0, "counting…", "counting…"},
        {"no voices", SpeakerTally{0, 0, 0}, Mark::open, "secondary", 0, "none found yet", "none found yet"},
        {"all confirmed", SpeakerTally{4, 0, 0}, Mark::complete, "green", 100, "4 confirmed", "4 of 4"},
        {"some by a guess", SpeakerTally{3, 1, 0}, Mark::passable, "orange", 75, "3 confirmed · 1 probable", "3 of 4"},
        {"an unknown voice", SpeakerTally{1, 1, 2}, Mark::open, "secondary", 25, "1 confirmed · 1 probable · 2 unknown",
         "1 of 4"},
    };
    for (const Case& c : cases) {
        PodcastProgress progress;
        progress.speakers = c.tally;
        const Box::Line wide = line(progress, true, "Speakers named");
        EXPECT_EQ(wide.mark, c.mark) << c.name;
        EXPECT_EQ(Box::colour(wide.mark, wide.byOthers), c.colour) << c.name;
        EXPECT_EQ(wide.percent, c.percent) << c.name;
        EXPECT_EQ(wide.detail, c.wide) << c.name;
        EXPECT_EQ(line(progress, false, "Speakers named").detail, c.narrow) << c.name;
    }
}

// Discarded audio counts as downloaded; the detailed form says how many were
// discarded, so a deleted audio file shows in the box at once.
TEST(PodcastStatusBoxTest, DiscardedAudioCountsAsDownloadedAndTheDetailSaysSo) {
    PodcastProgress::Row kept;
    kept.audioState = AudioState::downloaded;
    kept.hasEnclosure = true;
    PodcastProgress::Row discarded = kept;
    discarded.audioState = AudioState::discarded;
    discarded.transcriptState = TranscriptState::done;
    const AnalyzerConfig config = AnalyzerConfig::standard("Show");
    const AnalyzerIdentity identity(config, "Show");
    const struct {
        const char* name;
        std::vector<PodcastProgress::Row> rows;
        // Discarded episodes are part of the total, not added to it: one kept and one discarded
        // read "2 of 2 · 1 discarded".
        const char* wide;
        const char* narrow;
    } cases[] = {
        {"all kept", {kept, kept}, "2 of 2", "2 of 2"},
        {"one discarded", {kept, discarded}, "2 of 2 · 1 discarded", "2 of 2"},
        {"only discarded", {discarded}, "1 of 1 · 1 discarded", "1 of 1"},
    };
    for (const auto& c : cases) {
        const PodcastProgress progress(c.rows, identity, std::nullopt);
        EXPECT_EQ(line(progress, true, "Downloaded").detail, c.wide) << c.name;
        EXPECT_EQ(line(progress, false, "Downloaded").detail, c.narrow) << c.name;
        EXPECT_EQ(line(progress, true, "Downloaded").mark, Mark::complete) << c.name;
        EXPECT_EQ(line(progress, true, "Downloaded").percent, 100) << c.name;
    }
}

}  // namespace
}  // namespace velmarin::app
