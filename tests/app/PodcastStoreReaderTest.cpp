/*
 * Tests a reader that counts a podcast's episodes in background work and hands results back
 * through the main queue. HeldWork runs a job only on runOne() and runAll() delivers what waits,
 * so a change or stop can be placed exactly between the two.
 */
#include <gtest/gtest.h>

#include "ModelTestFixture.h"
#include "model/podcast/PodcastStoreReader.h"
#include "platform/BackgroundWork.h"

namespace velmarin::app {
namespace {

using testing::HeldWork;
using testing::ModelFixture;

class PodcastStoreReaderTest : public ModelFixture {
protected:
    // A read without a count is recorded as -1, distinct from 0 for no episodes.
    PodcastStoreReader<std::int64_t> reader{
        [](PodcastStore& store) { return store.episodeCount(); },
        [this](std::optional<std::int64_t> count) { counts.push_back(count.value_or(-1)); }};
    std::vector<std::int64_t> counts;
};

TEST_F(PodcastStoreReaderTest, AChangeCommittedWhileTheFirstResultIsOnItsWayIsReadToo) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"a", 1}});
    HeldWork held;
    BackgroundWork work(queue_, held.starter());

    reader.read(*library_, work, entry);
    ASSERT_TRUE(held.runOne());  // the first read, done; its result waits on the main queue
    addEpisodes(entry, {{"b", 2}});
    queue_->runAll();
    ASSERT_EQ(counts, (std::vector<std::int64_t>{1}));

    // The change was heard and asks for another read.
    ASSERT_TRUE(held.runOne());
    queue_->runAll();
    EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2}));

    // Followed from then on, once.
    addEpisodes(entry, {{"c", 3}});
    queue_->runAll();
    while (held.runOne()) queue_->runAll();
    // Only the last count is checked, so an extra read on the way would not fail here.
    EXPECT_EQ(counts.back(), 3);
}

TEST_F(PodcastStoreReaderTest, AfterStopNothingMoreIsHandedBack) {
    const auto entry = addPodcast("Show");
    HeldWork held;
    BackgroundWork work(queue_, held.starter());

    reader.read(*library_, work, entry);
    ASSERT_TRUE(held.runOne());
    // The finished read's result still waits on the queue, so both it and the later change must
    // stay silent.
    reader.stop();
    addEpisodes(entry, {{"a", 1}});
    queue_->runAll();
    while (held.runOne()) queue_->runAll();
    EXPECT_TRUE(counts.empty());
}

}  // namespace
}  // namespace velmarin::app
