// Audio through the whole offline diarizer (segmentation and embeddings side
// by side, PLDA, clustering, VBx, reconstruction) with full-size random
// models. Goal: at most 200 s per hour of audio on 8 cores and peak memory
// under 1.5 GB, the samples included. Arguments: threads, minutes of audio;
// the hour is the figure, the shorter runs are for quick comparisons (their
// per-hour figures are scaled). Reports each stage's seconds, the wall time,
// the peak resident memory and the embedding's GFLOP/s.
#include "audio/SampleViewSource.h"
#include "speech/engine/OfflineDiarizerManager.h"
#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/Model.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/TemporaryFolder.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <set>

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

// Multiply-adds of one window through the embedding's convolutions, as FLOP.
double embeddingWindowFlop(const EmbeddingModel::Parameters& p) {
    const auto convOut = [](std::int64_t size, std::int64_t stride) { return (size + 2 - 3) / stride + 1; };
    std::int64_t h = convOut(p.melCount, p.stemStride), w = convOut(p.frames, p.stemStride);
    double flop = 2.0 * p.stemChannels * 9 * static_cast<double>(h * w);
    std::int64_t in = p.stemChannels;
    for (std::size_t s = 0; s < p.channels.size(); ++s) {
        const std::int64_t c = p.channels[s];
        for (std::int64_t b = 0; b < p.blocks[s]; ++b) {
            const std::int64_t stride = b == 0 ? p.strides[s] : 1;
            h = convOut(h, stride);
            w = convOut(w, stride);
            const double positions = static_cast<double>(h * w);
            flop += 2.0 * c * in * 9 * positions + 2.0 * c * c * 9 * positions;
            if (b == 0 && (stride != 1 || in != c)) flop += 2.0 * c * in * positions;
            in = c;
        }
    }
    return flop;
}

void BM_OfflineDiarizer(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::int64_t minutes = state.range(1);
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
    const double perHour = 60.0 / static_cast<double>(minutes);
    // Windows whose features went through the network: those with an embedding.
    std::set<int> windows;
    if (result.chunkEmbeddings)
        for (const auto& chunk : *result.chunkEmbeddings) windows.insert(chunk.chunkIndex);
    const double flop = embeddingWindowFlop(EmbeddingModel::Parameters{}) * static_cast<double>(windows.size());
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["segmentation_s"] = t.segmentationSeconds;
    state.counters["embedding_s"] = t.embeddingExtractionSeconds;
    state.counters["clustering_s"] = t.speakerClusteringSeconds;
    state.counters["post_s"] = t.postProcessingSeconds;
    state.counters["s_per_hour"] = wall * perHour;
    state.counters["rtf"] = wall / (60.0 * static_cast<double>(minutes));
    state.counters["embedded_windows"] = static_cast<double>(windows.size());
    state.counters["embedding_GFLOPs"] = t.embeddingExtractionSeconds > 0 ? flop / t.embeddingExtractionSeconds / 1e9
                                                                          : 0;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["samples_MB"] = static_cast<double>(samples.size() * sizeof(float)) / 1e6;
    state.counters["segments"] = static_cast<double>(result.segments.size());
    state.counters["speakers"] = result.speakerDatabase ? static_cast<double>(result.speakerDatabase->size()) : 0;
    bench::noteMachine(state, threads);
}

BENCHMARK(BM_OfflineDiarizer)
    ->ArgNames({"threads", "minutes"})
    ->Args({8, 60})
    ->Args({8, 5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace velmarin

BENCHMARK_MAIN();
