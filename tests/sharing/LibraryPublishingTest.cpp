/*
 * Checks publishFingerprints, which finds a podcast in a library and computes its fingerprints
 * from the stored episodes and the podcast's folder. A harness builds a library inside a temporary
 * folder, and the tests add a podcast to it, then compare the result with a direct computation or
 * provoke a refusal.
 */
#include "library/PodcastLibrary.h"
#include "sharing/LibraryPublishing.h"
#include "sharing/PublishFingerprints.h"
#include "store/LibraryError.h"
#include "support/CancellationError.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

struct PublishLibrary {
    // Has to stay above library: members are built in order and the library's initializer reads
    // temp.path(). Destruction runs the other way, so the library goes before its folder.
    TemporaryFolder temp{"velmarin-library-publish-"};
    std::unique_ptr<PodcastLibrary> library = [this] {
        PodcastLibrary::Options options;
        options.indexPath = temp.path() / "support" / "library.json";
        options.fixedRoot = temp.path() / "podcasts";
        // An attempt to fetch a feed through this hook throws, so a test cannot come to depend on
        // the network.
        options.fetchFeed = [](const Url&, std::stop_token) -> PodcastLibrary::FetchedFeed {
            throw std::runtime_error("no feeds here");
        };
        options.environment = {{"HOME", (temp.path() / "home").string()},
                               {"VELMARIN_HOME", (temp.path() / "support").string()}};
        return std::make_unique<PodcastLibrary>(std::move(options));
    }();

    LibraryEntry add(std::vector<ParsedEpisode> episodes) {
        ParsedFeed feed;
        feed.title = "Show";
        feed.episodes = std::move(episodes);
        return library->add(feed, *Url::parse("https://example.com/feed.xml"), std::nullopt, std::nullopt, false,
                            false);
    }
};

ParsedEpisode item(std::string guid) {
    ParsedEpisode episode;
    episode.guid = std::move(guid);
    episode.title = "Episode";
    return episode;
}

TEST(PodcastLibraryPublish, FingerprintsComeFromTheStoredEpisodesAndTheFolder) {
    PublishLibrary h;
    const auto entry = h.add({item("a"), item("b")});
    const auto store = h.library->store(entry);
    // Episode "a" gets both the finished state and the file under its stem. Episode "b" gets
    // neither, which leaves one fingerprint.
    store->markTranscribed("a");
    const auto stem = EpisodeKey::fileStem("a");
    fs::create_directories(entry.folder().transcriptsDirectory());
    std::ofstream(entry.folder().transcriptsDirectory() / (stem + ".json")) << "words";

    const auto fingerprints = publishFingerprints(*h.library, entry);
    EXPECT_EQ(fingerprints, PublishFingerprints::compute(entry.folder(), store->episodeRefs()));
    EXPECT_EQ(fingerprints.episodes.size(), 1u);
    EXPECT_TRUE(fingerprints.episodes.contains(stem));
}

TEST(PodcastLibraryPublish, UnknownAndClosingPodcastsAreRefused) {
    PublishLibrary h;
    const auto entry = h.add({});
    auto stranger = entry;
    // Only the folder path differs while the id stays the same, so matching by id alone would not
    // refuse this entry.
    stranger.folderPath += "-elsewhere";
    EXPECT_THROW(publishFingerprints(*h.library, stranger), LibraryError);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(publishFingerprints(*h.library, entry, stop.get_token()), CancellationError);
    // Closing comes last: done earlier, it could itself cause the CancellationError that the stop
    // token is meant to cause above.
    h.library->lifetime().close(entry.id);
    EXPECT_THROW(publishFingerprints(*h.library, entry), CancellationError);
}

}  // namespace
}  // namespace velmarin
