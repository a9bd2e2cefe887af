// One hour of audio through the whole offline diarizer (segmentation and
// embeddings side by side, PLDA, clustering, VBx, reconstruction) with
// full-size random models. Goal: under 120 s per hour of audio (real-time
// factor 0.033) and peak memory under 1.5 GB, the samples included.
// Reports each stage's seconds, the wall time and the peak resident memory.
#include "audio/SampleViewSource.h"
#include "speech/engine/OfflineDiarizerManager.h"
#include "speech/runtime/Model.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/TemporaryFolder.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>

namespace velmarin {
namespace {

constexpr std::int64_t hourSamples = 3600 * 16000;

// Two alternating tones with noise, changing every 20 s, so that windows see
// changes; random weights make any labels meaningless.
const std::vector<float>& hourOfAudio() {
    static const std::vector<float> samples = [] {
        std::vector<float> out(static_cast<std::size_t>(hourSamples));
        std::uint32_t state = 12345;
        for (std::size_t n = 0; n < out.size(); ++n) {
            state = state * 1664525u + 1013904223u;
            const bool first = (n / (20 * 16000)) % 2 == 0;
            out[n] = 0.3f * std::sin(static_cast<float>(n) * (first ? 0.07f : 0.11f)) +
                     0.05f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
        }
        return out;
    }();
    return samples;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// User and system seconds of the whole process: on a shared machine a
// steadier figure than the wall time.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_OfflineDiarizerOneHour(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    RuntimeThreads::setCount(threads);
    TemporaryFolder models("velmarin-bench-diarizer-");
    // With seed 1 the random segmentation hears two speakers at once in
    // nearly every frame, which overlap exclusion leaves without embeddings;
    // seed 4 hears mostly one speaker, so every stage has work.
    RandomModelFolder::install(models.path(), RandomModelFolder::Size::full, 4);
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
    manager.prepareModels(models.path());
    const auto& samples = hourOfAudio();
    DiarizationResult result;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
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
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu = cpuSeconds() - cpuBefore;
        benchmark::DoNotOptimize(result.segments.data());
    }
    const auto& t = *result.timings;
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["segmentation_s"] = t.segmentationSeconds;
    state.counters["embedding_s"] = t.embeddingExtractionSeconds;
    state.counters["clustering_s"] = t.speakerClusteringSeconds;
    state.counters["post_s"] = t.postProcessingSeconds;
    state.counters["rtf"] = wall / 3600.0;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["samples_MB"] = static_cast<double>(samples.size() * sizeof(float)) / 1e6;
    state.counters["segments"] = static_cast<double>(result.segments.size());
    state.counters["speakers"] = result.speakerDatabase ? static_cast<double>(result.speakerDatabase->size()) : 0;
    bench::noteMachine(state, threads);
}

BENCHMARK(BM_OfflineDiarizerOneHour)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace velmarin

BENCHMARK_MAIN();
