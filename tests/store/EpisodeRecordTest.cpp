/*
 * Checks how a feed item becomes an episode record, how later items update it, and how its stored
 * text is read back as states, addresses and paths. Most tests start from the same filled item,
 * change one field and look at the result through a typed accessor. Some write the raw fields
 * directly, as loaded data would, to show that odd values are read as absent or none. The playback
 * tests then pair a record with a folder on disk, where state, file name and file must agree
 * before the local copy is used. The rest covers the sorting of absent values and podcast
 * snapshots.
 */
#include "feeds/ParsedFeed.h"
#include "store/Episode.h"
#include "store/EpisodeRef.h"
#include "store/OptionalComparator.h"
#include "store/Podcast.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace velmarin {
namespace {

using namespace std::chrono;

// Fills the fields the tests compare, so a test can clear or change one and know the others still
// match. Each call builds a new item, which lets apply() be tested with an equal but separate
// copy.
ParsedEpisode feedItem() {
    ParsedEpisode item;
    item.guid = "g-1";
    item.title = "First";
    item.publishedAt = Instant(sys_days(2024y / March / 5));
    item.summary = "Notes";
    item.descriptionHTML = "<p>Notes</p>";
    item.link = Url::parse("https://example.com/1");
    item.enclosureURL = Url::parse("https://cdn.example.com/1.mp3");
    item.enclosureLength = 1234;
    item.enclosureType = "audio/mpeg";
    item.duration = 61.5;
    return item;
}

// One day after the item's publishedAt, so a record that mixed up the two dates would fail.
const Instant seen = Instant(sys_days(2024y / March / 6));

TEST(JobStatesTest, RawStrings) {
    EXPECT_EQ(stateFromRaw<AudioState>("downloaded"), AudioState::downloaded);
    // Matching is case-sensitive, and unknown text gives nullopt here; choosing a fallback is left
    // to the caller.
    EXPECT_EQ(stateFromRaw<AudioState>("Downloaded"), std::nullopt);
    EXPECT_EQ(rawValue(SummaryState::failed), "failed");
    const auto cases = allCases<AudioState>();
    // Also fixes the order of the enumerators: discarded must stay at index 2.
    EXPECT_EQ(cases[2], AudioState::discarded);
    EXPECT_EQ(nlohmann::json(TranscriptState::done), "done");
    EXPECT_EQ(nlohmann::json("failed").get<AnalysisState>(), AnalysisState::failed);
    // JSON reading is strict where the record is lenient: "Done" throws here, while
    // transcriptState() reads the same text as none.
    EXPECT_THROW(nlohmann::json("Done").get<AnalysisState>(), nlohmann::json::exception);
}

TEST(EpisodeTest, MadeFromAFeedItem) {
    const Episode episode(feedItem(), seen);
    EXPECT_EQ(episode.key, "g-1");
    EXPECT_EQ(episode.linkString, "https://example.com/1");
    EXPECT_EQ(episode.link(), Url::parse("https://example.com/1"));
    EXPECT_EQ(episode.firstSeenAt, seen);
    for (const auto* raw : {&episode.audioStateRaw, &episode.transcriptStateRaw, &episode.analysisStateRaw,
                            &episode.diarizationStateRaw, &episode.summaryStateRaw})
        EXPECT_EQ(*raw, "none");
    EXPECT_EQ(episode.inputTokens, 0);
    EXPECT_EQ(episode.outputTokens, 0);
    EXPECT_EQ(episode.playbackPosition, 0.0);
    // An optional that holds 0 or false still counts as set in this test, so these fields must be
    // absent, not just zero.
    EXPECT_FALSE(episode.audioFileName || episode.audioBytes || episode.downloadedAt || episode.promptFingerprint ||
                 episode.analyzedAt || episode.analysisModel || episode.lastError || episode.promptChars ||
                 episode.promptMeasuredAt || episode.transcriptHasWords);
    EXPECT_EQ(episode.fileStem(), EpisodeKey::fileStem("g-1"));

    auto noLink = feedItem();
    noLink.link.reset();
    const Episode without(noLink, seen);
    EXPECT_EQ(without.linkString, std::nullopt);
    EXPECT_EQ(without.link(), std::nullopt);
}

TEST(EpisodeTest, ApplyWritesOnlyWhatChanged) {
    Episode episode(feedItem(), seen);
    // Set before the first apply() so that the end of the test can show that feed updates leave
    // job state and playback position alone.
    episode.setTranscriptState(TranscriptState::done);
    episode.playbackPosition = 12;
    // An item equal to the stored feed fields reports no change, although the job fields have
    // moved on since creation.
    EXPECT_FALSE(episode.apply(feedItem()));

    auto retitled = feedItem();
    retitled.title = "Renamed";
    EXPECT_TRUE(episode.apply(retitled));
    EXPECT_EQ(episode.title, "Renamed");

    // Copied from the retitled item, so the guid is the only difference and the true result can
    // have no other cause.
    auto noGuid = retitled;
    noGuid.guid.reset();
    EXPECT_TRUE(episode.apply(noGuid));
    // A value missing from the new item clears the stored one; the old guid is not kept.
    EXPECT_EQ(episode.guid, std::nullopt);
    // The key was fixed at creation; job fields stay.
    EXPECT_EQ(episode.key, "g-1");
    EXPECT_EQ(episode.transcriptState(), TranscriptState::done);
    EXPECT_EQ(episode.playbackPosition, 12);
}

TEST(EpisodeTest, StatesAndAddressesReadLeniently) {
    Episode episode(feedItem(), seen);
    // Written past the setter, as stored text could be. The accessor falls back to none and does
    // not throw.
    episode.transcriptStateRaw = "Done";
    EXPECT_EQ(episode.transcriptState(), TranscriptState::none);
    episode.transcriptStateRaw = "";
    EXPECT_EQ(episode.transcriptState(), TranscriptState::none);
    episode.setTranscriptState(TranscriptState::failed);
    EXPECT_EQ(episode.transcriptStateRaw, "failed");
    episode.setAudioState(AudioState::downloaded);
    EXPECT_EQ(episode.audioStateRaw, "downloaded");
    episode.linkString = "not a url";
    EXPECT_EQ(episode.link(), std::nullopt);

    const PodcastFolder folder("/podcasts/news");
    EXPECT_EQ(episode.audioPath(folder), std::nullopt);  // downloaded without a file name
    episode.audioFileName = "abc.mp3";
    // The test creates no such file, so audioPath() works from state and name alone and doesn't
    // look at the disk.
    EXPECT_EQ(episode.audioPath(folder), std::filesystem::path("/podcasts/news/audio/abc.mp3"));
    // Only a single plain file name is accepted. Names that climb out, go into a subfolder or are
    // just dots give no path, even though the state is downloaded.
    for (const char* name : {"../../secret.mp3", "sub/a.mp3", "..", ".", ""}) {
        episode.audioFileName = name;
        EXPECT_EQ(episode.audioPath(folder), std::nullopt) << name;
    }
    episode.audioFileName = "abc.mp3";
    // The name is valid again here, so it is the state alone that withholds the path.
    for (AudioState state : {AudioState::none, AudioState::discarded}) {
        episode.setAudioState(state);
        EXPECT_EQ(episode.audioPath(folder), std::nullopt);
    }
}

// A stored name that leads out of the audio folder is not played, even when a
// file is there.
TEST(EpisodeRefTest, PlaybackNeverLeavesTheAudioFolder) {
    TemporaryFolder temporary("velmarin-ref-test-");
    // The podcast sits one level below the temporary root, so "../../outside.mp3" taken from
    // show/audio leads exactly to the file created in that root.
    const PodcastFolder folder(temporary.path() / "show");
    std::filesystem::create_directories(folder.audioDirectory() / "sub");
    std::ofstream(temporary.path() / "outside.mp3") << "x";
    // Both names point at real files. Falling back to the enclosure must therefore come from the
    // check of the name, not from a missing file.
    std::ofstream(folder.audioDirectory() / "sub" / "a.mp3") << "x";
    Episode episode(feedItem(), seen);
    episode.setAudioState(AudioState::downloaded);
    for (const char* name : {"../../outside.mp3", "sub/a.mp3"}) {
        episode.audioFileName = name;
        EXPECT_EQ(EpisodeRef(episode).playbackURL(folder), Url::parse("https://cdn.example.com/1.mp3")) << name;
    }
}

TEST(EpisodeRefTest, SnapshotEqualityAndPlayback) {
    TemporaryFolder temporary("velmarin-ref-test-");
    const PodcastFolder folder(temporary.path());
    Episode episode(feedItem(), seen);
    episode.setAudioState(AudioState::downloaded);
    // The space shows that the path is percent-encoded when it becomes a file URL.
    episode.audioFileName = "a b.mp3";

    const EpisodeRef before(episode);
    EXPECT_EQ(before.id(), "g-1");
    EXPECT_EQ(before.fileStem(), EpisodeKey::fileStem("g-1"));
    // Downloaded but the file is gone: the enclosure plays.
    EXPECT_EQ(before.playbackURL(folder), Url::parse("https://cdn.example.com/1.mp3"));

    std::filesystem::create_directories(folder.audioDirectory());
    std::ofstream(folder.audioDirectory() / "a b.mp3") << "x";
    // The same snapshot now gives another answer: playbackURL() looks at the disk on each call,
    // not when the snapshot is made.
    const auto local = before.playbackURL(folder);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->scheme(), "file");
    EXPECT_NE(local->text().find("a%20b.mp3"), std::string::npos);

    // The file is still on disk, but a discarded episode must not use it.
    episode.setAudioState(AudioState::discarded);
    EXPECT_EQ(EpisodeRef(episode).playbackURL(folder), Url::parse("https://cdn.example.com/1.mp3"));

    // Restores the state, so the playback position is the only field in which the two snapshots
    // differ.
    episode.setAudioState(AudioState::downloaded);
    episode.playbackPosition = 30;
    const EpisodeRef after(episode);
    EXPECT_NE(before, after);
    EXPECT_EQ(before.id(), after.id());
    // The id stays the same while equality and hash follow the content, so a container keyed by
    // the snapshot treats a changed episode as a new entry.
    EXPECT_NE(std::hash<EpisodeRef>{}(before), std::hash<EpisodeRef>{}(after));
    EXPECT_EQ(std::hash<EpisodeRef>{}(after), std::hash<EpisodeRef>{}(EpisodeRef(episode)));

    episode.enclosureURLString = "::bad::";
    EXPECT_EQ(EpisodeRef(episode).enclosureURL, std::nullopt);
}

TEST(OptionalComparatorTest, AbsentValuesSortLastBothWays) {
    std::vector<std::optional<int>> values = {3, std::nullopt, 1};
    auto sorted = [&](SortOrder order) {
        auto copy = values;
        const OptionalComparator comparator{order};
        // Ascending means that a goes before b in the requested order. Equal values give false, as
        // the strict ordering of stable_sort requires.
        std::stable_sort(copy.begin(), copy.end(), [&](const auto& a, const auto& b) {
            return comparator.compare(a, b) == ComparisonResult::ascending;
        });
        return copy;
    };
    EXPECT_EQ(sorted(SortOrder::forward), (std::vector<std::optional<int>>{1, 3, std::nullopt}));
    EXPECT_EQ(sorted(SortOrder::reverse), (std::vector<std::optional<int>>{3, 1, std::nullopt}));
    const OptionalComparator reverse{SortOrder::reverse};
    EXPECT_EQ(reverse.compare<int>(std::nullopt, std::nullopt), ComparisonResult::same);
    // Reversing flips only the comparison of two present values. An absent one is still placed
    // after 1, which is why reverse gives 3, 1, absent and not absent, 3, 1.
    EXPECT_EQ(reverse.compare<int>(std::nullopt, 1), ComparisonResult::descending);
    EXPECT_EQ(reverse.compare<int>(1, std::nullopt), ComparisonResult::ascending);
    EXPECT_EQ(reverse.compare<int>(2, 2), ComparisonResult::same);
}

TEST(PodcastTest, RecordAndSnapshot) {
    const auto id = Uuid::random();
    Podcast podcast(id, "News", std::nullopt, Url::parse("https://example.com"), std::nullopt, "About", std::nullopt,
                    false, true, seen);
    EXPECT_EQ(podcast.feedURLString, "");
    EXPECT_EQ(podcast.feedURL(), std::nullopt);
    EXPECT_EQ(podcast.homepageString, "https://example.com");
    EXPECT_EQ(podcast.imageURLString, std::nullopt);
    EXPECT_EQ(podcast.lastRefreshedAt, std::nullopt);

    podcast.imageURLString = "not a url";
    EXPECT_EQ(podcast.imageURL(), std::nullopt);
    // The record keeps addresses as text, and the snapshot holds them parsed.
    podcast.feedURLString = "https://example.com/feed.xml";
    const PodcastSnapshot first(podcast, 3);
    // Same record, different second argument, so equality must take that number into account too.
    const PodcastSnapshot second(podcast, 4);
    EXPECT_EQ(first.feedURL, Url::parse("https://example.com/feed.xml"));
    EXPECT_NE(first, second);
    EXPECT_EQ(first, PodcastSnapshot(podcast, 3));
}

}  // namespace
}  // namespace velmarin
