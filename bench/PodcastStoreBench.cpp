// Applying a large feed to a podcast store: first into an empty store, then
// the same feed again (the routine refresh, which must change no episode).
// The reference is a bare SQLite read of the same rows.
#include "store/PodcastStore.h"
#include "store/SqliteDatabase.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

namespace velmarin {
namespace {

constexpr int episodeCount = 5000;

ParsedFeed largeFeed() {
    ParsedFeed feed;
    feed.title = "Benchmark Show";
    feed.summary = "A show with many episodes";
    feed.author = "Host";
    feed.homepage = Url::parse("https://example.com/");
    for (int i = 0; i < episodeCount; ++i) {
        ParsedEpisode episode;
        const auto n = std::to_string(i);
        episode.guid = "urn:uuid:episode-" + n;
        episode.title = "Episode " + n + ": a title of ordinary length";
        episode.publishedAt = Instant(std::chrono::seconds(1'500'000'000 + i * 86'400));
        episode.summary = std::string(400, 'x');
        episode.descriptionHTML = "<p>" + std::string(800, 'y') + "</p>";
        episode.link = Url::parse("https://example.com/episodes/" + n);
        episode.enclosureURL = Url::parse("https://cdn.example.com/audio/" + n + ".mp3?source=feed");
        episode.enclosureLength = 50'000'000 + i;
        episode.enclosureType = "audio/mpeg";
        episode.duration = 3600 + i % 600;
        episode.episodeType = "full";
        episode.episodeNumber = i + 1;
        feed.episodes.push_back(std::move(episode));
    }
    return feed;
}

const ParsedFeed& sharedFeed() {
    static const ParsedFeed feed = largeFeed();
    return feed;
}

void BM_ApplyFeedToNewStore(benchmark::State& state) {
    const auto& feed = sharedFeed();
    for (auto _ : state) {
        state.PauseTiming();
        TemporaryFolder folder("velmarin-bench-");
        PodcastStore store(PodcastSchema::container(PodcastFolder(folder.path())));
        store.createPodcast("Show", std::nullopt, std::nullopt, "", std::nullopt, false, false);
        state.ResumeTiming();
        const auto summary = store.applyFeed(feed);
        if (summary.inserted != episodeCount) state.SkipWithError("not every episode was inserted");
    }
}
BENCHMARK(BM_ApplyFeedToNewStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ApplyUnchangedFeedAgain(benchmark::State& state) {
    const auto& feed = sharedFeed();
    TemporaryFolder folder("velmarin-bench-");
    PodcastStore store(PodcastSchema::container(PodcastFolder(folder.path())));
    store.createPodcast("Show", feed, *Url::parse("https://example.com/feed.xml"), false, false);
    for (auto _ : state) {
        const auto summary = store.applyFeed(feed);
        if (summary.inserted != 0 || summary.updated != 0) state.SkipWithError("an unchanged feed changed records");
    }
}
BENCHMARK(BM_ApplyUnchangedFeedAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Reference: reading every stored column of the same 5,000 rows with bare SQLite.
void BM_ReferenceReadAllRows(benchmark::State& state) {
    TemporaryFolder folder("velmarin-bench-");
    {
        PodcastStore store(PodcastSchema::container(PodcastFolder(folder.path())));
        store.createPodcast("Show", sharedFeed(), *Url::parse("https://example.com/feed.xml"), false, false);
    }
    SqliteDatabase database(folder.path() / "podcast.store");
    for (auto _ : state) {
        SqliteStatement select(database, "SELECT * FROM Episode");
        std::size_t bytes = 0;
        while (select.step()) bytes += select.text(0).size() + select.text(2).size() + select.text(4).size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReferenceReadAllRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
}  // namespace velmarin

BENCHMARK_MAIN();
