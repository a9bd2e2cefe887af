#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "AppTestKit.h"
#include "model/player/SubtitleAreaModel.h"
#include "platform/BackgroundWork.h"

namespace velmarin::app::testing {
namespace {

class SubtitleAreaTest : public ::testing::Test {
protected:
    SubtitleAreaTest() {
        application();
        area = std::make_unique<SubtitleAreaModel>(*work, [this]() -> SubtitleLayout::Measure {
            return [this](std::string_view text) {
                ++measured;
                return 10.2 * static_cast<double>(text.size());
            };
        });
    }
    // The measuring callback captures this and counts in a member, so background work is shut down
    // while the members still exist.
    ~SubtitleAreaTest() override { work->shutDown(); }

    void waitForLayout() {
        // Returns at once if a layout is already present, so it waits for a new one only after a
        // change that dropped the old.
        queue->runUntil([&] { return area->layout() != nullptr; });
    }

    static std::vector<SubtitleWord> words(std::initializer_list<std::pair<const char*, double>> list) {
        std::vector<SubtitleWord> result;
        for (const auto& [text, start] : list) result.push_back({text, start});
        return result;
    }

    std::shared_ptr<PumpedMainQueue> queue = std::make_shared<PumpedMainQueue>();
    std::unique_ptr<BackgroundWork> work = std::make_unique<BackgroundWork>(queue);
    std::unique_ptr<SubtitleAreaModel> area;
    // Atomic because the count is raised by measuring done for background layout and read by the
    // test.
    std::atomic<int> measured{0};
};

TEST_F(SubtitleAreaTest, LaysOutForTheSettingAndMeasuresEachTextOncePerPass) {
    // The empty area's pass measures nothing; the words' pass measures two texts.
    area->setSize(300, 140);
    waitForLayout();
    area->setWords("ep", words({{"aa", 1}, {"bb", 1.5}, {"aa", 2}, {"aa", 3}}));
    waitForLayout();
    // The width is the area's less 24 points: 300 gives 276. The 4 counts every word, repeats
    // included, though only two distinct texts are measured.
    EXPECT_EQ(area->layoutSetting(), (PlayerRules::SubtitleSetting{"ep", 4, 276, 6}));
    EXPECT_EQ(area->layout()->rows(), 6);
    EXPECT_EQ(measured.load(), 2);
    // Widths are whole points: "aa" measures 20.4 and counts as 21, so two
    // need 46.5 points with the space between them.
    struct Case {
        double areaWidth;
        std::size_t lines;
    };
    // Less the 24 points, 70 leaves 46, too narrow for 46.5, so the words split; 71 leaves 47 and
    // they share a line.
    for (const Case c : {Case{70, 2}, Case{71, 1}}) {
        area->setWords("ep" + std::to_string(c.areaWidth), words({{"aa", 0}, {"aa", 0}}));
        area->setSize(c.areaWidth, 140);
        waitForLayout();
        EXPECT_EQ(area->layout()->lines().size(), c.lines) << c.areaWidth;
    }
}

TEST_F(SubtitleAreaTest, ASizeKeepingTheWholePointWidthKeepsTheLayout) {
    area->setWords("ep", words({{"one", 0}}));
    area->setSize(90.2, 60);
    waitForLayout();

    // 90.2 and 90.8 both come to 66 points of text width, so the layout stays; 91.2 comes to 67
    // and drops it.
    area->setSize(90.8, 60);
    EXPECT_NE(area->layout(), nullptr);
    area->setSize(91.2, 60);
    EXPECT_EQ(area->layout(), nullptr) << "captions hide until the new layout is ready";
    EXPECT_TRUE(area->rows().isEmpty());
    waitForLayout();
    EXPECT_EQ(area->layoutSetting()->width, 67);
}

TEST_F(SubtitleAreaTest, TheSameNumberOfOtherWordsKeepsTheOldLayout) {
    area->setSize(300, 140);
    area->setWords("ep", words({{"one", 0}, {"two", 1}}));
    waitForLayout();
    area->setWords("ep", words({{"three", 0}, {"four", 1}}));
    // The old layout is still present, so waitForLayout would prove nothing; running the queue
    // gives a replacement the chance to arrive.
    queue->runAll();
    EXPECT_EQ(area->layout()->lines().front().words.front().text, "one");
}

TEST_F(SubtitleAreaTest, WordsShowForFiveSecondsFromTheirSecond) {
    area->setSize(300, 140);
    area->setWords("ep", words({{"hello", 3.4}}));
    waitForLayout();
    struct Case {
        int second;
        bool shown;
    };
    // A start of 3.4 counts from second 3, so the word shows through second 7 and is gone at 8,
    // which is 3 + 5.
    for (const Case c : {Case{2, false}, Case{3, true}, Case{7, true}, Case{8, false}}) {
        area->setSecond(c.second);
        EXPECT_EQ(area->hasWords(), c.shown) << c.second;
        // The top row exists even when nothing is shown; a line of -1 marks it as empty.
        const auto top = area->rows().front().toMap();
        EXPECT_EQ(top["line"].toLongLong(), c.shown ? 0 : -1) << c.second;
    }
}

TEST_F(SubtitleAreaTest, NoWordsGiveNoLinesAndNoGradient) {
    area->setSize(300, 140);
    area->setWords("ep", {});
    // No words still produce a layout, one without lines, so this wait ends.
    waitForLayout();
    EXPECT_TRUE(area->layout()->lines().empty());
    area->setSecond(10);
    EXPECT_FALSE(area->hasWords());
}

}  // namespace
}  // namespace velmarin::app::testing
