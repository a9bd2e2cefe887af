// Loading a podcast's analyses into the index and building the catalogue, over
// 2,000 analysis files of realistic size, against a bare read-and-parse of the
// same files with nlohmann-json (the floor of any load).

#include "BenchReport.h"
#include "analysis/AnalysisIndex.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using namespace velmarin;

constexpr int episodeCount = 2000;

const char* const people[] = {"Anna Berg",   "Jón Smith",       "Marie Curie",       "Ada Lovelace",  "Grace Hopper",
                              "Alan Turing", "Tim Berners-Lee", "Katherine Johnson", "Linus Torvalds"};
const char* const topics[] = {"archives",   "letters",   "1920s",         "wrong names",    "family history", "radio",
                              "newspapers", "migration", "war memorials", "local councils", "recipes",        "weather",
                              "shipwrecks", "football",  "elections",     "railways"};

// Everything follows from i alone, so each run writes the same analyses and timings stay
// comparable.
Analysis makeAnalysis(int i) {
    Analysis analysis;
    analysis.episodeKey = "https://example.com/episodes/" + std::to_string(i) + ".mp3";
    analysis.episodeTitle = "Episode " + std::to_string(i) + ": A letter from the archive";
    // One day apart per episode. The sum is worked out in int, so i must stay at or below 6336;
    // the last episode, 1999, gives 1772713600.
    analysis.publishedAt = TimePoint{std::chrono::seconds{1600000000 + i * 86400}};
    analysis.createdAt = TimePoint{std::chrono::seconds{1700000000 + i}};
    analysis.model = "claude-sonnet-4-6";
    analysis.promptFingerprint = "0123456789abcdef";
    analysis.inputTokens = 24000 + i;
    analysis.outputTokens = 310;
    analysis.transcriptChars = 95000;
    // Even episodes take names 0 and 1, odd ones 1 and 2, so name 1 hosts them all; guests come
    // from names 3 to 8.
    analysis.values["hosts"] = {people[i % 2], people[(i % 2) + 1]};
    analysis.values["guests"] = {people[3 + i % 6]};
    // Steps of 5 modulo 16 do not repeat within six, so an episode has six different topics: i = 1
    // gives 3, 8, 13, 2, 7, 12.
    for (int t = 0; t < 6; ++t) analysis.values["topics"].push_back(topics[(i * 3 + t * 5) % 16]);
    analysis.values["rating"] = {std::to_string(1 + i % 5)};
    analysis.values["is_interview"] = {i % 3 == 0 ? "true" : "false"};
    // Must follow the values above, since it is their JSON text.
    analysis.rawResponse = analysis.toJson()["values"].dump(2);
    return analysis;
}

struct Fixture {
    // Declared before podcast, which is built from its path.
    TemporaryFolder folder{"velmarin-bench-analysis-"};
    PodcastFolder podcast{folder.path()};
    std::int64_t bytes = 0;
    Fixture() {
        for (int i = 0; i < episodeCount; ++i) {
            // Starting at 100000 keeps the stems equally long, from stem100000 to stem101999;
            // BM_CatalogOnly relies on the first.
            const auto file = AnalysisFiles::url("stem" + std::to_string(100000 + i), podcast);
            AnalysisFiles::save(makeAnalysis(i), file);
            bytes += static_cast<std::int64_t>(std::filesystem::file_size(file));
        }
    }
};

// The files are written on the first call and shared by the benchmarks, which call this before
// their timed loops.
Fixture& fixture() {
    static Fixture shared;
    return shared;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // stol skips the blanks after the label and stops at the unit, so only the number is read.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

void BM_BareReadAndParse(benchmark::State& state) {
    auto& files = fixture();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& file : AnalysisFiles::allPaths(files.podcast))
            total += nlohmann::json::parse(readFile(file)).size();
        benchmark::DoNotOptimize(total);
    }
    state.counters["fileMB"] = static_cast<double>(files.bytes) / 1e6;
    bench::noteMachine(state, 1);
}
// The ratio divides times in each benchmark's own unit, so this one and BM_LoadAndCatalog must
// keep the same unit.
BENCHMARK(BM_BareReadAndParse)->Unit(benchmark::kMillisecond);

void BM_LoadAndCatalog(benchmark::State& state) {
    auto& files = fixture();
    long grown = 0;
    for (auto _ : state) {
        const long before = residentKilobytes();
        // Built anew in each iteration, so each load starts from an empty index.
        AnalysisIndex index(files.podcast);
        // The ratio reporter leaves out a run with an error, so a partial load cannot pass for a
        // fast one.
        if (index.load() != episodeCount) state.SkipWithError("not every file loaded");
        const auto catalog = index.catalog();
        benchmark::DoNotOptimize(catalog->values("topics"));
        // Read while index and catalogue are still alive. The largest growth is kept because later
        // iterations may reuse memory already held by the process and show less.
        grown = std::max(grown, residentKilobytes() - before);
    }
    state.counters["rssGrowthMB"] = static_cast<double>(grown) / 1000.0;
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_LoadAndCatalog)->Unit(benchmark::kMillisecond);

void BM_CatalogOnly(benchmark::State& state) {
    AnalysisIndex index(fixture().podcast);
    // Loaded once outside the loop, so the timing covers one reload and the rebuild of the
    // catalogue.
    index.load();
    for (auto _ : state) {
        index.reload("stem100000");  // drops the cached catalogue
        benchmark::DoNotOptimize(index.catalog());
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_CatalogOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registered benchmarks exactly, or the ratio is printed as not
    // measured.
    return velmarin::bench::runWithRatios(
        argc, argv, {{"BM_LoadAndCatalog", "BM_BareReadAndParse", "load and catalogue / bare read and parse"}});
}
