// The speaker embedding's convolutions: GFLOP/s of the matrix-product kernels
// at each stage's shape on one thread, the same products through ggml's
// kernels (built for this machine with whisper.cpp) for comparison, and whole
// windows of the full-size embedding network on 1 and 8 threads, the way the
// diarizer runs them (one window per thread). Each figure is also given as a
// share of the peak measured at the start on as many threads: independent
// fused multiply-adds held in registers, enough chains for every FMA pipe.
// The clock is measured too (a chain of dependent additions, one a cycle),
// so the peak's FLOP per cycle can be held against the core's design.
// Goal for the network on 8 cores: at least half.
#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/Gemm.h"
#include "speech/runtime/GgufFile.h"
#include "speech/runtime/Model.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/TemporaryFolder.h"

#include "BenchReport.h"
#include "EmbeddingWork.h"

#include <benchmark/benchmark.h>
#include <ggml-cpu.h>
#include <ggml.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>

namespace velmarin {
namespace {

int kernelLanes() {
    const std::string set = Gemm::instructionSet();
    return set == "avx512" ? 16 : set == "avx2+fma" ? 8 : 4;
}

// CPU seconds of the calling thread: what a thread did is measured by the
// time it ran, not by the time other programs on a busy machine took.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The clock the calling thread's core runs at now: 64 dependent additions an
// iteration, one a cycle on every x86 core of the last twenty years; the
// loop's own count and branch run beside them. The best of a few tries.
double measuredGigahertz() {
    constexpr std::int64_t iterations = 1 << 20;
    double best = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::uint64_t value = 0;
        const double started = threadCpuSeconds();
        for (std::int64_t i = 0; i < iterations; ++i) {
            asm volatile(".rept 64\n\t"
                         "addq $1, %0\n\t"
                         ".endr"
                         : "+r"(value));
        }
        const double seconds = threadCpuSeconds() - started;
        if (seconds > 0) best = std::max(best, 64.0 * static_cast<double>(iterations) / seconds * 1e-9);
    }
    return best;
}

// Independent chains of fused multiply-adds, each in a register of its own:
// twelve, so that with a latency of four cycles two pipes always have one
// ready. The fold spells the chains out with constant indices, so even at -O2
// no sum is kept in memory (a loop over an array of sums was).
constexpr int fmaChains = 12;

template <std::size_t... chain>
__attribute__((target("avx512f"))) float fmaChains16(std::int64_t steps, std::index_sequence<chain...>) {
    __m512 sums[] = {_mm512_set1_ps(0.001f * static_cast<float>(chain))...};
    const __m512 scale = _mm512_set1_ps(0.999999f), shift = _mm512_set1_ps(1e-7f);
    for (std::int64_t step = 0; step < steps; ++step) ((sums[chain] = _mm512_fmadd_ps(sums[chain], scale, shift)), ...);
    __m512 total = _mm512_setzero_ps();
    ((total = _mm512_add_ps(total, sums[chain])), ...);
    // Summed by hand: GCC 12 warns of the undefined source _mm512_reduce_add_ps passes.
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, total);
    float sum = 0;
    for (float lane : lanes) sum += lane;
    return sum;
}

template <std::size_t... chain>
__attribute__((target("avx2,fma"))) float fmaChains8(std::int64_t steps, std::index_sequence<chain...>) {
    __m256 sums[] = {_mm256_set1_ps(0.001f * static_cast<float>(chain))...};
    const __m256 scale = _mm256_set1_ps(0.999999f), shift = _mm256_set1_ps(1e-7f);
    for (std::int64_t step = 0; step < steps; ++step) ((sums[chain] = _mm256_fmadd_ps(sums[chain], scale, shift)), ...);
    __m256 total = _mm256_setzero_ps();
    ((total = _mm256_add_ps(total, sums[chain])), ...);
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, total);
    float sum = 0;
    for (float lane : lanes) sum += lane;
    return sum;
}

float fmaLoop16(std::int64_t steps) { return fmaChains16(steps, std::make_index_sequence<fmaChains>()); }
float fmaLoop8(std::int64_t steps) { return fmaChains8(steps, std::make_index_sequence<fmaChains>()); }

// FLOP of one fmaLoop call.
double fmaLoopFlop(int lanes, std::int64_t steps) { return 2.0 * lanes * fmaChains * static_cast<double>(steps); }

float fmaLoop(int lanes, std::int64_t steps) { return lanes == 16 ? fmaLoop16(steps) : fmaLoop8(steps); }

// The peak, measured: the FMA loop on `threads` threads at once, each
// thread's rate over its own CPU time (so a busy machine's other programs do
// not lower it), the best of three tries, summed over the threads; then the
// clock, measured the same way on every thread at once.
struct Peak {
    int lanes = kernelLanes();
    int threads = 1;
    double gflops = 0;     // all the threads together
    double gigahertz = 0;  // the mean of the threads'

    static Peak measure(int threads) {
        Peak peak;
        peak.threads = threads;
        if (peak.lanes < 8) return peak;
        constexpr std::int64_t steps = 1 << 21;
        std::vector<double> rates(static_cast<std::size_t>(threads)), clocks(rates.size());
        auto run = [&](std::size_t t) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                const double started = threadCpuSeconds();
                benchmark::DoNotOptimize(fmaLoop(peak.lanes, steps));
                const double seconds = threadCpuSeconds() - started;
                if (seconds > 0) rates[t] = std::max(rates[t], fmaLoopFlop(peak.lanes, steps) / seconds * 1e-9);
            }
            clocks[t] = measuredGigahertz();
        };
        {
            std::vector<std::jthread> others;
            for (int t = 1; t < threads; ++t) others.emplace_back(run, static_cast<std::size_t>(t));
            run(0);
        }
        for (std::size_t t = 0; t < rates.size(); ++t) {
            peak.gflops += rates[t];
            peak.gigahertz += clocks[t] / static_cast<double>(threads);
        }
        return peak;
    }
    double perCore() const { return gflops / threads; }
    // Per core and cycle: 32 where two 256-bit FMA pipes do 8 lanes × 2 FLOP each.
    double flopPerCycle() const { return gigahertz > 0 ? perCore() / gigahertz : 0; }
    void print() const {
        if (lanes < 8) {
            std::printf("no FMA instructions in the kernels (%s): no peak measured\n", Gemm::instructionSet());
        } else {
            std::printf("peak measured on %d thread(s) at once: %.1f GFLOP/s (%.1f a core; %d chains of %d-lane "
                        "FMAs in registers); clock measured %.3f GHz, so %.1f FLOP per cycle per core; load average "
                        "%.2f\n",
                        threads, gflops, perCore(), fmaChains, lanes, gigahertz, flopPerCycle(), bench::loadAverage());
        }
        std::fflush(stdout);
    }
};

// Measured once per thread count, at the first benchmark that needs it.
const Peak& peakFor(int threads) {
    static std::mutex mutex;
    static std::map<int, Peak> peaks;
    std::lock_guard lock(mutex);
    auto found = peaks.find(threads);
    if (found == peaks.end()) {
        found = peaks.emplace(threads, Peak::measure(threads)).first;
        found->second.print();
    }
    return found->second;
}

// The benchmark loop's wall time and the process's CPU time, for noteFlop.
struct Spent {
    double seconds = 0, cpuSeconds = 0;
};

class LoopTimer {
public:
    Spent spent() const { return {seconds(), cpuSeconds()}; }
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }
    double cpuSeconds() const { return processCpuSeconds() - cpuStarted_; }

private:
    static double processCpuSeconds() {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    double cpuStarted_ = processCpuSeconds();
};

// GFLOP/s of the multiply-adds executed as a rate, the direct form's count of
// the same output beside it (direct_GFLOPs: how soon the same output comes,
// where Winograd's form executes fewer), and plain numbers of the executed
// ones: peak_pct, the share of the peak measured on as many threads, by wall
// time; cpu_peak_pct, each thread's share of one core's peak by the CPU time
// it ran, which a busy machine hardly disturbs.
void noteFlop(benchmark::State& state, bench::ConvolutionWork perIteration, int threads, Spent spent) {
    const double seconds = spent.seconds, cpuSeconds = spent.cpuSeconds;
    const double iterations = static_cast<double>(state.iterations());
    const double flop = perIteration.executed * iterations;
    state.counters["GFLOPs"] = benchmark::Counter(flop * 1e-9, benchmark::Counter::kIsRate);
    state.counters["direct_GFLOPs"] = benchmark::Counter(perIteration.direct * iterations * 1e-9,
                                                         benchmark::Counter::kIsRate);
    const Peak& peak = peakFor(threads);
    state.counters["peak_GFLOPs"] = peak.gflops;
    state.counters["peak_pct"] = peak.gflops > 0 && seconds > 0 ? 100.0 * flop / seconds * 1e-9 / peak.gflops : 0;
    state.counters["cpu_peak_pct"] = peak.gflops > 0 && cpuSeconds > 0
                                         ? 100.0 * flop / cpuSeconds * 1e-9 / peak.perCore()
                                         : 0;
    state.SetLabel(Gemm::instructionSet());
    bench::noteMachine(state, threads);
}

// The FMA loop alone on one thread: the peak every share above is taken of,
// and the clock measured during the run.
void BM_FmaPeak(benchmark::State& state) {
    const int lanes = kernelLanes();
    if (lanes < 8) {
        state.SkipWithError("the kernels use no FMA instructions");
        return;
    }
    constexpr std::int64_t steps = 1 << 22;
    const LoopTimer timer;
    for (auto _ : state) benchmark::DoNotOptimize(fmaLoop(lanes, steps));
    const Spent spent = timer.spent();
    noteFlop(state, {fmaLoopFlop(lanes, steps), fmaLoopFlop(lanes, steps)}, 1, spent);
    const double gigahertz = measuredGigahertz();
    state.counters["clock_GHz"] = gigahertz;
    state.counters["FLOP_per_cycle"] = gigahertz > 0
                                           ? fmaLoopFlop(lanes, steps) * static_cast<double>(state.iterations()) /
                                                 spent.cpuSeconds * 1e-9 / gigahertz
                                           : 0;
}
BENCHMARK(BM_FmaPeak)->Unit(benchmark::kMillisecond);

std::vector<float> randomValues(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (auto& v : values) v = uniform(engine);
    return values;
}

// The 3×3 stride-1 convolutions of each stage of the network for a 10-s window:
// channels, frequency rows, time columns.
struct StageShape {
    std::int64_t channels, h, w;
};
constexpr StageShape stages[] = {{32, 80, 998}, {64, 40, 499}, {128, 20, 250}, {256, 10, 125}};

// Each stage's convolution in the direct form and by Winograd's (the second
// argument 1): GFLOPs and peak_pct count what each executes, direct_GFLOPs
// the direct form's operations, so that rate says how soon the same output comes.
void BM_Convolution(benchmark::State& state) {
    const auto& s = stages[state.range(0)];
    const bool winograd = state.range(1) != 0;
    const auto input = randomValues(static_cast<std::size_t>(s.channels * s.h * s.w), 1);
    const auto weight = randomValues(static_cast<std::size_t>(s.channels * s.channels * 9), 2);
    std::vector<float> output(input.size());
    // As the network holds them: transformed once, when it loads.
    const Gemm::Filters3x3 filters(weight.data(), s.channels, s.channels);
    const LoopTimer timer;
    for (auto _ : state) {
        if (winograd)
            Gemm::convolve3x3(input.data(), s.h, s.w, filters, output.data());
        else
            Gemm::convolve(input.data(), s.channels, s.h, s.w, weight.data(), s.channels, 3, 3, 1, 1, s.h, s.w,
                           output.data());
        benchmark::DoNotOptimize(output.data());
    }
    const auto work = bench::convolutionWork(s.channels, s.channels, 3, 1, s.h, s.w);
    noteFlop(state, winograd ? work : bench::ConvolutionWork{work.direct, work.direct}, 1, timer.spent());
}
BENCHMARK(BM_Convolution)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"stage", "winograd"})
    ->Unit(benchmark::kMillisecond);

// The same product, c[positions × channels] = patches[positions × 9·channels] · weightᵀ,
// through ggml's matrix product on one thread. The patch matrix is made once
// outside the timing: this times ggml's product alone.
void BM_GgmlProduct(benchmark::State& state) {
    const auto& s = stages[state.range(0)];
    const std::int64_t depth = 9 * s.channels, positions = s.h * s.w;
    const std::size_t bytes = static_cast<std::size_t>(
                                  (depth * s.channels + depth * positions + 2 * positions * s.channels) * 4) +
                              (16u << 20);
    ggml_init_params params{bytes, nullptr, false};
    ggml_context* context = ggml_init(params);
    ggml_tensor* weight = ggml_new_tensor_2d(context, GGML_TYPE_F32, depth, s.channels);
    ggml_tensor* patches = ggml_new_tensor_2d(context, GGML_TYPE_F32, depth, positions);
    const auto w = randomValues(static_cast<std::size_t>(depth * s.channels), 2);
    const auto p = randomValues(static_cast<std::size_t>(depth * positions), 1);
    std::copy(w.begin(), w.end(), static_cast<float*>(weight->data));
    std::copy(p.begin(), p.end(), static_cast<float*>(patches->data));
    ggml_tensor* product = ggml_mul_mat(context, weight, patches);
    ggml_cgraph* graph = ggml_new_graph(context);
    ggml_build_forward_expand(graph, product);
    const LoopTimer timer;
    for (auto _ : state) {
        ggml_graph_compute_with_ctx(context, graph, 1);
        benchmark::DoNotOptimize(product->data);
    }
    const double flop = 2.0 * static_cast<double>(s.channels * depth * positions);
    noteFlop(state, {flop, flop}, 1, timer.spent());
    ggml_free(context);
}
BENCHMARK(BM_GgmlProduct)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Whole windows through the full-size embedding network, one per thread.
void BM_EmbeddingWindows(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    TemporaryFolder folder("velmarin-bench-kernels-");
    RandomModelFolder::write(folder.path(), RandomModelFolder::Size::full, 4);
    std::shared_ptr<const EmbeddingModel> model;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().extension() == ".gguf")
            if (auto loaded = std::dynamic_pointer_cast<const EmbeddingModel>(loadModel(entry.path()))) model = loaded;
    if (!model) {
        state.SkipWithError("no embedding model written");
        return;
    }
    const auto& p = model->parameters();
    const auto fbank = randomValues(static_cast<std::size_t>(p.frames * p.melCount), 3);
    RuntimeThreads::setCount(threads);
    const LoopTimer timer;
    for (auto _ : state) {
        RuntimeThreads::parallelFor(threads, [&](std::int64_t) {
            const auto features = model->backbone(fbank, p.frames);
            benchmark::DoNotOptimize(features.values.data());
        });
    }
    const Spent spent = timer.spent();
    RuntimeThreads::setCount(0);
    // Convolutions only: the stem, two per block and the shortcuts.
    const auto work = bench::embeddingWindowWork(p);
    state.counters["GFLOP_per_window"] = work.executed * 1e-9;
    state.counters["direct_GFLOP_per_window"] = work.direct * 1e-9;
    noteFlop(state, {work.direct * threads, work.executed * threads}, threads, spent);
}
BENCHMARK(BM_EmbeddingWindows)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
}  // namespace velmarin

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The peaks first, on a machine not yet busy with this program's other work.
    velmarin::peakFor(1);
    velmarin::peakFor(8);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
