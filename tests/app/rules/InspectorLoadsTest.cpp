/*
 * Checks when a finding shown in the inspector is read again and which answers may replace the
 * value on show. A Loader is asked through update with a LoadKey and returns a Read when a read is
 * due; the result goes back through deliver with that Read, and valueFor gives it out for its own
 * episode only. The loader remembers its last key, ticket and value, so the order of calls is what
 * these tests are about. The last test derives the keys from an episode and its revision counters.
 */
#include "rules/InspectorLoads.h"

#include <gtest/gtest.h>

#include <array>

#include "feeds/ParsedFeed.h"

namespace velmarin {
namespace {

using InspectorLoads::Loader;
using InspectorLoads::LoadKey;

Episode episode(const std::string& key) {
    Episode record(ParsedEpisode{}, Instant{});
    record.key = key;
    return record;
}

// A key that permits reading: "done" goes with the flag true, while the tests pair "failed" and
// "none" with false. The counters default to zero, so a call names only what it changes.
LoadKey doneKey(const std::string& episodeKey, std::int64_t revision = 0, std::int64_t speakers = 0) {
    return LoadKey{episodeKey, "done", true, revision, speakers};
}

TEST(InspectorLoads, ReadsAgainExactlyWhenTheKeyChanges) {
    struct Case {
        const char* name;
        LoadKey next;
        bool reads;
    };
    const LoadKey first = doneKey("a", 1, 2);
    // The last row differs from the first key and still reads nothing, because its state is not
    // done.
    const Case cases[] = {
        {"same key", first, false},
        {"other episode", doneKey("b", 1, 2), true},
        {"revision raised", doneKey("a", 2, 2), true},
        {"speakers' counter raised", doneKey("a", 1, 3), true},
        {"state failed", LoadKey{"a", "failed", false, 1, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loader<int> loader;
        ASSERT_TRUE(loader.update(first).has_value());
        EXPECT_EQ(loader.update(c.next).has_value(), c.reads);
        // Asking again with the same key never reads twice.
        EXPECT_FALSE(loader.update(c.next).has_value());
    }
}

TEST(InspectorLoads, AStaleOrForeignResultIsDropped) {
    Loader<int> loader;
    const auto first = loader.update(doneKey("a"));
    ASSERT_TRUE(first);
    // Lands a value first, so that the reload has something old to keep on show while it runs.
    ASSERT_TRUE(loader.deliver(*first, 1, true));
    const auto reload = loader.update(doneKey("a", 1));
    ASSERT_TRUE(reload);
    // The value read before stays until the new read answers.
    ASSERT_NE(loader.valueFor("a"), nullptr);
    EXPECT_EQ(*loader.valueFor("a"), 1);

    const auto other = loader.update(doneKey("b"));
    ASSERT_TRUE(other);
    // The reload for "a" answers late: dropped, whatever it read.
    EXPECT_FALSE(loader.deliver(*reload, 2, true));
    // Episode "a"'s value is never shown as "b"'s while "b" reads.
    EXPECT_EQ(loader.valueFor("b"), nullptr);
    // A read that names another episode than the one asked for is dropped too.
    EXPECT_FALSE(loader.deliver(Loader<int>::Read{other->ticket, "a"}, 3, true));
    // The refused answers did not use up the ticket: the read for "b" still lands.
    EXPECT_TRUE(loader.deliver(*other, 4, true));
    ASSERT_NE(loader.valueFor("b"), nullptr);
    EXPECT_EQ(*loader.valueFor("b"), 4);
    // One loader holds one episode's value, so landing "b" leaves nothing for "a".
    EXPECT_EQ(loader.valueFor("a"), nullptr);
}

TEST(InspectorLoads, AStateNotDoneClearsWithoutReading) {
    Loader<int> loader;
    const auto read = loader.update(doneKey("a"));
    ASSERT_TRUE(read);
    ASSERT_TRUE(loader.deliver(*read, 7, true));
    // Both states run on the same loader. The first pass clears the 7, and the second shows that
    // another change between states that are not done neither reads nor brings it back.
    for (const char* state : {"none", "failed"}) {
        SCOPED_TRACE(state);
        EXPECT_FALSE(loader.update(LoadKey{"a", state, false, 0, 0}).has_value());
        EXPECT_EQ(loader.valueFor("a"), nullptr);
    }
    // The read started before the state left done no longer lands.
    EXPECT_FALSE(loader.deliver(*read, 7, true));
    EXPECT_EQ(loader.valueFor("a"), nullptr);
}

TEST(InspectorLoads, APodcastGoneWhileReadingKeepsTheValue) {
    Loader<int> loader;
    const auto first = loader.update(doneKey("a"));
    ASSERT_TRUE(loader.deliver(*first, 1, true));
    const auto second = loader.update(doneKey("a", 1));
    // The last argument separates two kinds of empty answer. With false the answer is refused and
    // the 1 stays; with true, as further down, the same nullopt lands and clears the value.
    EXPECT_FALSE(loader.deliver(*second, std::nullopt, false));
    ASSERT_NE(loader.valueFor("a"), nullptr);
    EXPECT_EQ(*loader.valueFor("a"), 1);
    // A missing or unreadable file (none) clears it.
    const auto third = loader.update(doneKey("a", 2));
    EXPECT_TRUE(loader.deliver(*third, std::nullopt, true));
    EXPECT_EQ(loader.valueFor("a"), nullptr);
}

TEST(InspectorLoads, ASpeakerRevisionBumpReloadsOnlyTheSpeakerFinding) {
    auto record = episode("a");
    record.setTranscriptState(TranscriptState::done);
    record.setAnalysisState(AnalysisState::done);
    record.setSummaryState(SummaryState::done);
    record.setDiarizationState(DiarizationState::done);
    InspectorLoads::Revisions revisions{1, 2, 3, 4, 5};
    Loader<int> transcript, analysis, summary, diarization;
    // Derives the keys afresh from the captured record and revisions, and tells which loaders
    // asked for a read, in the order transcript, analysis, summary, diarization. The loaders keep
    // their keys between calls, so each expectation builds on the calls before it.
    auto update = [&] {
        const auto keys = InspectorLoads::keys(record, revisions);
        return std::array<bool, 4>{transcript.update(keys.transcript).has_value(),
                                   analysis.update(keys.analysis).has_value(), summary.update(keys.summary).has_value(),
                                   diarization.update(keys.diarization).has_value()};
    };
    EXPECT_EQ(update(), (std::array<bool, 4>{true, true, true, true}));
    revisions.speakers += 1;
    EXPECT_EQ(update(), (std::array<bool, 4>{false, false, false, true}));
    revisions.summary += 1;
    EXPECT_EQ(update(), (std::array<bool, 4>{false, false, true, false}));
    record.setTranscriptState(TranscriptState::failed);
    EXPECT_EQ(update(), (std::array<bool, 4>{false, false, false, false}));
    // The failed key was taken over although nothing was read.
    EXPECT_EQ(transcript.key()->state, "failed");
    // Another episode makes the three done findings read again; the transcript is still failed and
    // stays out.
    record.key = "b";
    EXPECT_EQ(update(), (std::array<bool, 4>{false, true, true, true}));
}

}  // namespace
}  // namespace velmarin
