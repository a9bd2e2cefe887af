// Applying a large feed to a podcast store: first into an empty store, then
// the same feed again (the routine refresh, which must change no episode).
// The reference is a bare SQLite read of the same rows. Each runs at 5,000
// and 20,000 episodes to show the growth.
#include "BenchReport.h"
#include "store/PodcastStore.h"
#include "store/SqliteDatabase.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>

namespace velmarin {
namespace {

ParsedFeed largeFeed(std::int64_t episodeCount) {
    ParsedFeed feed;
    feed.title = "Benchmark Show";
    feed.summary = "A show with many episodes";
    feed.author = "Host";
    feed.homepage = Url::parse("https://example.com/");
    for (std::int64_t i = 0; i < episodeCount; ++i) {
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
        episode.duration = static_cast<double>(3600 + i % 600);
        episode.episodeType = "full";
        episode.episodeNumber = i + 1;
        feed.episodes.push_back(std::move(episode));
    }
    return feed;
}

const ParsedFeed& sharedFeed(std::int64_t episodeCount) {
    static std::map<std::int64_t, ParsedFeed> feeds;
    auto found = feeds.find(episodeCount);
    if (found == feeds.end()) found = feeds.emplace(episodeCount, largeFeed(episodeCount)).first;
    return found->second;
}

void BM_ApplyFeedToNewStore(benchmark::State& state) {
    const std::int64_t episodeCount = state.range(0);
    const auto& feed = sharedFeed(episodeCount);
    for (auto _ : state) {
        state.PauseTiming();
        TemporaryFolder folder("velmarin-bench-");
        PodcastStore store(PodcastSchema::container(PodcastFolder(folder.path())));
        store.createPodcast("Show", std::nullopt, std::nullopt, "", std::nullopt, false, false);
        state.ResumeTiming();
        const auto summary = store.applyFeed(feed);
        if (static_cast<std::int64_t>(summary.inserted) != episodeCount)
            state.SkipWithError("not every episode was inserted");
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_ApplyFeedToNewStore)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ApplyUnchangedFeedAgain(benchmark::State& state) {
    const auto& feed = sharedFeed(state.range(0));
    TemporaryFolder folder("velmarin-bench-");
    PodcastStore store(PodcastSchema::container(PodcastFolder(folder.path())));
    store.createPodcast("Show", feed, *Url::parse("https://example.com/feed.xml"), false, false);
    for (auto _ : state) {
        const auto summary = store.applyFeed(feed);
        if (summary.inserted != 0 || summary.updated != 0) state.SkipWithError("an unchanged feed changed records");
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_ApplyUnchangedFeedAgain)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// Reference: reading every stored column of the same rows with bare SQLite.
void BM_ReferenceReadAllRows(benchmark::State& state) {
    TemporaryFolder folder("velmarin-bench-");
    {
        PodcastStore store(PodcastSchema::container(PodcastFolder(folder.path())));
        store.createPodcast("Show", sharedFeed(state.range(0)), *Url::parse("https://example.com/feed.xml"), false,
                            false);
    }
    SqliteDatabase database(folder.path() / "podcast.store");
    for (auto _ : state) {
        SqliteStatement select(database, "SELECT * FROM Episode");
        std::size_t bytes = 0;
        while (select.step()) bytes += select.text(0).size() + select.text(2).size() + select.text(4).size();
        benchmark::DoNotOptimize(bytes);
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_ReferenceReadAllRows)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace velmarin

int main(int argc, char** argv) {
    std::vector<velmarin::bench::RatioReporter::Ratio> ratios;
    for (const char* count : {"5000", "20000"}) {
        const std::string at = std::string("/") + count;
        ratios.push_back({"BM_ApplyUnchangedFeedAgain" + at, "BM_ReferenceReadAllRows" + at,
                          std::string("unchanged refresh / bare read, ") + count + " episodes"});
    }
    ratios.push_back(
        {"BM_ApplyFeedToNewStore/20000", "BM_ApplyFeedToNewStore/5000", "first apply, 20000 / 5000 episodes"});
    ratios.push_back({"BM_ApplyUnchangedFeedAgain/20000", "BM_ApplyUnchangedFeedAgain/5000",
                      "unchanged refresh, 20000 / 5000 episodes"});
    return velmarin::bench::runWithRatios(argc, argv, std::move(ratios));
}
