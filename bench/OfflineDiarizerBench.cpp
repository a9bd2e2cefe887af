// Audio through the whole offline diarizer (segmentation and embeddings side
// by side, PLDA, clustering, VBx, reconstruction) with full-size random
// models. Goal: at most 200 s per hour of audio on 8 cores and peak memory
// under 1.5 GB, the samples included. Arguments: threads, minutes of audio,
// rounds. The hour is the figure, the shorter runs are for quick comparisons
// (their per-hour figures are scaled). Prints each round as it ends, then
// reports the least and the median of the rounds for each stage's seconds,
// the wall and CPU time and the embedding's GFLOP/s (the multiply-adds executed, and
// beside them the direct form's count of the same output), and the peak resident
// memory of each round. A second benchmark times the models' load alone, as a
// run's first call makes it (least and median of its iterations).
#include "audio/SampleViewSource.h"
#include "speech/engine/OfflineDiarizerManager.h"
#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/Model.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/TemporaryFolder.h"

#include "BenchReport.h"
#include "EmbeddingWork.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace velmarin {
namespace {

// Two alternating tones with noise, changing every 20 s, so that windows see
// changes; random weights make any labels meaningless.
std::vector<float> generatedAudio(std::int64_t minutes) {
    std::vector<float> out(static_cast<std::size_t>(minutes * 60 * 16000));
    std::uint32_t state = 12345;
    for (std::size_t n = 0; n < out.size(); ++n) {
        state = state * 1664525u + 1013904223u;
        const bool first = (n / (20 * 16000)) % 2 == 0;
        out[n] = 0.3f * std::sin(static_cast<float>(n) * (first ? 0.07f : 0.11f)) +
                 0.05f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    return out;
}

// The resident peak since the last resetRoundPeak(), so each round's peak is
// its own and not the most any earlier run of the process reached (the
// process's own peak, ru_maxrss, no longer holds once it has been reset).
void resetRoundPeak() {
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

double roundPeakMegabytes() {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    double kilobytes = -1;
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "VmHWM: %lf kB", &kilobytes) == 1) break;
    std::fclose(file);
    return kilobytes >= 0 ? kilobytes / 1024.0 : 0;
}

// User and system seconds of the whole process: on a shared machine a
// steadier figure than the wall time.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The smallest and the middle of a run's values.
struct Spread {
    double min = 0;
    double median = 0;
};

Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return {values.front(), values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2};
}

// Sets name_min and name_median.
void noteSpread(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    const Spread spread = spreadOf(values);
    state.counters[name + "_min"] = spread.min;
    state.counters[name + "_median"] = spread.median;
}

void BM_OfflineDiarizer(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::int64_t minutes = state.range(1);
    const auto rounds = static_cast<int>(state.range(2));
    RuntimeThreads::setCount(threads);
    TemporaryFolder models("velmarin-bench-diarizer-");
    // With seed 1 the random segmentation hears two speakers at once in
    // nearly every frame, which overlap exclusion leaves without embeddings;
    // seed 4 hears mostly one speaker, so every stage has work.
    RandomModelFolder::install(models.path(), RandomModelFolder::Size::full, 4);
    auto config = OfflineDiarizerConfig::defaults();
    config.exposeChunkEmbeddings = true;  // to count the windows that were embedded
    OfflineDiarizerManager manager(config);
    manager.prepareModels(models.path());
    const auto samples = generatedAudio(minutes);
    DiarizationResult result;
    // Per round: the whole run and each stage, in seconds.
    std::vector<double> wall, cpu, segmentation, embedding, clustering, post, embeddingRate, directRate, peak;
    const auto windowWork = bench::embeddingWindowWork(EmbeddingModel::Parameters{});
    for (auto _ : state) {
        // One state iteration holds every round: the models are loaded once,
        // and a round of an hour is long enough to need no repeating of its own.
        for (int round = 0; round < rounds; ++round) {
            result = {};
            // What earlier rounds freed goes back to the system first, so it
            // does not count as this round's.
            malloc_trim(0);
            resetRoundPeak();
            const double cpuBefore = cpuSeconds();
            const auto started = std::chrono::steady_clock::now();
            try {
                result = manager.process(std::make_shared<SampleViewSource>(samples), 0.0);
            } catch (const std::exception& error) {
                // Random weights may find no speech at all; the timing lines on
                // standard error still give the stages that ran.
                state.SkipWithError(error.what());
                return;
            }
            wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            cpu.push_back(cpuSeconds() - cpuBefore);
            peak.push_back(roundPeakMegabytes());
            benchmark::DoNotOptimize(result.segments.data());
            const auto& t = *result.timings;
            segmentation.push_back(t.segmentationSeconds);
            embedding.push_back(t.embeddingExtractionSeconds);
            clustering.push_back(t.speakerClusteringSeconds);
            post.push_back(t.postProcessingSeconds);
            // Windows whose features went through the network: those with an embedding.
            std::set<int> windows;
            if (result.chunkEmbeddings)
                for (const auto& chunk : *result.chunkEmbeddings) windows.insert(chunk.chunkIndex);
            // Work executed, and the direct form's count of the same output beside it.
            const auto rate = [&](double flopPerWindow) {
                return t.embeddingExtractionSeconds > 0
                           ? flopPerWindow * static_cast<double>(windows.size()) / t.embeddingExtractionSeconds / 1e9
                           : 0;
            };
            embeddingRate.push_back(rate(windowWork.executed));
            directRate.push_back(rate(windowWork.direct));
            state.counters["embedded_windows"] = static_cast<double>(windows.size());
            std::printf("round %d: %.1f s wall (%.1f s per hour), %.1f CPU-s; segmentation %.1f s, embedding %.1f s "
                        "(%.1f GFLOP/s executed, %.1f as the direct form counts), clustering %.1f s, post %.1f s; peak "
                        "%.0f MB; "
                        "load average %.2f\n",
                        round + 1, wall.back(), wall.back() * 60.0 / static_cast<double>(minutes), cpu.back(),
                        segmentation.back(), embedding.back(), embeddingRate.back(), directRate.back(),
                        clustering.back(), post.back(), peak.back(), bench::loadAverage());
            std::fflush(stdout);
        }
    }
    const double perHour = 60.0 / static_cast<double>(minutes);
    std::vector<double> hourly;
    for (double seconds : wall) hourly.push_back(seconds * perHour);
    state.counters["rounds"] = static_cast<double>(wall.size());
    noteSpread(state, "wall_s", wall);
    noteSpread(state, "cpu_s", cpu);
    noteSpread(state, "s_per_hour", hourly);
    noteSpread(state, "segmentation_s", segmentation);
    noteSpread(state, "embedding_s", embedding);
    noteSpread(state, "clustering_s", clustering);
    noteSpread(state, "post_s", post);
    noteSpread(state, "embedding_GFLOPs", embeddingRate);
    noteSpread(state, "embedding_direct_GFLOPs", directRate);
    noteSpread(state, "round_peak_MB", peak);
    const double peakOfRounds = peak.empty() ? 0.0 : *std::max_element(peak.begin(), peak.end());
    state.counters["peak_MB"] = peakOfRounds;
    state.counters["samples_MB"] = static_cast<double>(samples.size() * sizeof(float)) / 1e6;
    state.counters["segments"] = static_cast<double>(result.segments.size());
    state.counters["speakers"] = result.speakerDatabase ? static_cast<double>(result.speakerDatabase->size()) : 0;
    bench::noteMachine(state, threads);
    const Spread hour = spreadOf(hourly);
    std::printf("diarizer, %d threads, %lld min of audio, %zu rounds: %.1f s per hour at best, %.1f s median "
                "(goal: at most 200); peak of a round %.0f MB (goal: under 1.5 GB); load average %.2f\n",
                threads, static_cast<long long>(minutes), wall.size(), hour.min, hour.median, peakOfRounds,
                bench::loadAverage());
}

// Reading, checking and setting up the five files of a full-size folder.
void BM_OfflineDiarizerModelLoad(benchmark::State& state) {
    TemporaryFolder models("velmarin-bench-load-");
    RandomModelFolder::install(models.path(), RandomModelFolder::Size::full, 4);
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto loaded = OfflineDiarizerModels::load(models.path());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        benchmark::DoNotOptimize(loaded.embeddingModel().get());
    }
    noteSpread(state, "load_s", seconds);
    const Spread spread = spreadOf(seconds);
    std::printf("model load, %zu times: %.0f ms at best, %.0f ms median; load average %.2f\n", seconds.size(),
                spread.min * 1000, spread.median * 1000, bench::loadAverage());
}

BENCHMARK(BM_OfflineDiarizerModelLoad)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_OfflineDiarizer)
    ->ArgNames({"threads", "minutes", "rounds"})
    ->Args({8, 60, 3})
    ->Args({8, 5, 5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace velmarin

BENCHMARK_MAIN();
