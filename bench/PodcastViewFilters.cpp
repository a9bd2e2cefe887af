// One change of a podcast view's filters over a large podcast: 10,000
// episodes, 6 analysed dimensions and 3 active chips, derived once per change
// (the kept episodes, the toolbar's counts and the status box's progress), on
// one thread, through the index the view keeps between changes; against a
// bare pass that only tests the chips on each episode through the catalogue,
// and the making of that index, paid when the episodes or the catalogue change.

#include "BenchReport.h"
#include "rules/EpisodeFilterIndex.h"
#include "rules/PodcastViewRules.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace velmarin;
using namespace velmarin::app;

constexpr int episodeCount = 10000;
const char* const dimensions[] = {"hosts", "guests", "topics", "places", "moods", "books"};

struct Fixture {
    AnalyzerConfig config = AnalyzerConfig::standard("Show");
    std::shared_ptr<std::vector<EpisodeFacts>> episodeList = std::make_shared<std::vector<EpisodeFacts>>();
    std::vector<EpisodeFacts>& episodes = *episodeList;
    std::shared_ptr<AnalysisCatalog> catalogHeld = std::make_shared<AnalysisCatalog>();
    AnalysisCatalog& catalog = *catalogHeld;
    Selections selections;

    Fixture() {
        config.dimensions.clear();
        for (const char* key : dimensions) {
            AnalyzerDimension::Fields fields;
            fields.key = key;
            fields.label = key;
            config.dimensions.emplace_back(fields);
        }
        const AnalyzerIdentity identity(config, "Show");
        std::vector<Analysis> analyses;
        for (int i = 0; i < episodeCount; ++i) {
            EpisodeFacts episode;
            episode.key = "https://example.com/episodes/" + std::to_string(i) + ".mp3";
            episode.title = "Episode " + std::to_string(i) + ": a letter from the archive";
            episode.progress.hasEnclosure = true;
            episode.progress.audioState = i % 3 == 0 ? AudioState::downloaded : AudioState::none;
            episode.audioBytes = 40'000'000;
            episode.progress.transcriptState = i % 2 == 0 ? TranscriptState::done : TranscriptState::none;
            if (i % 4 == 0) {
                episode.progress.analysisState = AnalysisState::done;
                episode.progress.promptFingerprint = i % 8 == 0 ? identity.fingerprint() : "older";
                episode.progress.analysisModel = identity.model();
            }
            episodes.push_back(episode);
            // Most episodes are analysed, with a few values in each dimension.
            if (i % 10 == 9) continue;
            Analysis analysis;
            analysis.episodeKey = episode.key;
            for (int d = 0; d < 6; ++d) {
                std::vector<std::string> values;
                for (int v = 0; v < 3; ++v) values.push_back("value " + std::to_string((i * (d + 3) + v * 7) % 40));
                analysis.values[dimensions[d]] = values;
            }
            analyses.push_back(std::move(analysis));
        }
        catalog = AnalysisCatalog(analyses);
        selections = {{"guests", {{"value 3", "value 10"}, false}},
                      {"topics", {{"value 12"}, false}},
                      {"moods", {{"value 1", "value 20"}, false}}};
    }
};

const Fixture& fixture() {
    static const Fixture made;
    return made;
}

void BM_FilterAndCount(benchmark::State& state) {
    const Fixture& f = fixture();
    const AnalyzerIdentity identity(f.config, "Show");
    const EpisodeFilterIndex index(f.episodeList, f.catalogHeld, f.config);
    for (auto _ : state) {
        auto derived = PodcastViewRules::derive(index, f.selections, false, identity, true, std::nullopt, false);
        benchmark::DoNotOptimize(derived);
    }
    state.counters["episodes"] = episodeCount;
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_FilterAndCount)->Unit(benchmark::kMillisecond);

// The type tab also counts every episode's type, classified once per index.
void BM_FilterAndCountWithTypes(benchmark::State& state) {
    const Fixture& f = fixture();
    const AnalyzerIdentity identity(f.config, "Show");
    const EpisodeFilterIndex index(f.episodeList, f.catalogHeld, f.config);
    for (auto _ : state) {
        auto derived = PodcastViewRules::derive(index, f.selections, true, identity, true, std::nullopt, true);
        benchmark::DoNotOptimize(derived);
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_FilterAndCountWithTypes)->Unit(benchmark::kMillisecond);

// Made again when the catalogue changes, not per change of filters; the
// types are classified here too, as the type tab asks for them.
void BM_MakeIndex(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const EpisodeFilterIndex index(f.episodeList, f.catalogHeld, f.config);
        benchmark::DoNotOptimize(index.types().size());
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_MakeIndex)->Unit(benchmark::kMillisecond);

// After a store change: the episodes are new, the catalogue's numbers are kept.
void BM_MakeIndexForNewEpisodes(benchmark::State& state) {
    const Fixture& f = fixture();
    const EpisodeFilterIndex previous(f.episodeList, f.catalogHeld, f.config);
    const auto reread = std::make_shared<const std::vector<EpisodeFacts>>(f.episodes);
    for (auto _ : state) {
        const EpisodeFilterIndex index(reread, f.catalogHeld, f.config, &previous);
        benchmark::DoNotOptimize(index.rows().size());
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_MakeIndexForNewEpisodes)->Unit(benchmark::kMillisecond);

void BM_BareChipTest(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        std::size_t kept = 0;
        for (const EpisodeFacts& episode : f.episodes) kept += f.catalog.matches(episode.key, f.selections) ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_BareChipTest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return velmarin::bench::runWithRatios(
        argc, argv, {{"BM_FilterAndCount", "BM_BareChipTest", "filter and count / bare chip test"}});
}
