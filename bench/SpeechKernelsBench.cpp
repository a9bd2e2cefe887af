// The speaker embedding's convolutions: GFLOP/s of the matrix-product kernels
// at each stage's shape on one thread, the same products through ggml's
// kernels (built for this machine with whisper.cpp) for comparison, and whole
// windows of the full-size embedding network on 1 and 8 threads, the way the
// diarizer runs them (one window per thread). Each figure is also given as a
// share of the nominal peak: clock from /proc/cpuinfo × the kernels' float
// lanes × 2 FLOP per FMA × FMA units per core (the formula is printed first).
// Goal for the network on 8 cores: at least half.
#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/Gemm.h"
#include "speech/runtime/GgufFile.h"
#include "speech/runtime/Model.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/TemporaryFolder.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <ggml-cpu.h>
#include <ggml.h>
#include <immintrin.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace velmarin {
namespace {

double clockGigahertz() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("cpu MHz", 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1000.0;
    return 0;
}

// The nominal peak of one core: clock × float lanes of the widest vectors the
// kernels were built for × 2 FLOP per lane per fused multiply-add × FMA units.
// Two FMA units is what recent x86 cores have (two 512-bit pipes on this
// machine's AVX-512 cores); VELMARIN_FMA_UNITS says otherwise for a core with
// one, or with 512-bit instructions split over 256-bit pipes (then 1).
struct Peak {
    double gigahertz = clockGigahertz();
    int lanes = 4;
    int flopPerLane = 2;
    int fmaUnits = 2;

    Peak() {
        const std::string set = Gemm::instructionSet();
        lanes = set == "avx512" ? 16 : set == "avx2+fma" ? 8 : 4;
        if (const char* units = std::getenv("VELMARIN_FMA_UNITS"); units && std::atoi(units) > 0)
            fmaUnits = std::atoi(units);
    }
    double perCore() const { return gigahertz * lanes * flopPerLane * fmaUnits; }
    void print() const {
        std::printf("peak GFLOP/s per core = %.3f GHz x %d float lanes (%s) x %d FLOP per FMA x %d FMA units = %.1f; "
                    "x threads for a run on several\n",
                    gigahertz, lanes, Gemm::instructionSet(), flopPerLane, fmaUnits, perCore());
        std::fflush(stdout);
    }
};

void noteFlop(benchmark::State& state, double flopPerIteration, int threads) {
    state.counters["GFLOPs"] = benchmark::Counter(flopPerIteration * 1e-9 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
    const Peak nominal;
    const double peak = nominal.perCore() * threads;
    state.counters["peak_GFLOPs"] = peak;
    state.counters["peak_pct"] = benchmark::Counter(
        peak > 0 ? flopPerIteration * 1e-7 / peak * static_cast<double>(state.iterations()) : 0,
        benchmark::Counter::kIsRate);
    state.counters["clock_GHz"] = nominal.gigahertz;
    state.counters["FLOP_per_cycle_core"] = nominal.lanes * nominal.flopPerLane * nominal.fmaUnits;
    state.SetLabel(Gemm::instructionSet());
    bench::noteMachine(state, threads);
}

// Independent fused multiply-adds on one thread, twelve chains so that each
// unit always has one ready: what a core really does per cycle at the clock
// above, to hold against the formula.
constexpr int fmaChains = 12;

__attribute__((target("avx512f"))) float fmaLoop16(std::int64_t steps) {
    __m512 sums[fmaChains];
    for (int c = 0; c < fmaChains; ++c) sums[c] = _mm512_set1_ps(0.001f * static_cast<float>(c));
    const __m512 scale = _mm512_set1_ps(0.999999f), shift = _mm512_set1_ps(1e-7f);
    for (std::int64_t step = 0; step < steps; ++step)
        for (auto& sum : sums) sum = _mm512_fmadd_ps(sum, scale, shift);
    float total = 0;
    for (const auto& sum : sums) total += _mm512_reduce_add_ps(sum);
    return total;
}

__attribute__((target("avx2,fma"))) float fmaLoop8(std::int64_t steps) {
    __m256 sums[fmaChains];
    for (int c = 0; c < fmaChains; ++c) sums[c] = _mm256_set1_ps(0.001f * static_cast<float>(c));
    const __m256 scale = _mm256_set1_ps(0.999999f), shift = _mm256_set1_ps(1e-7f);
    for (std::int64_t step = 0; step < steps; ++step)
        for (auto& sum : sums) sum = _mm256_fmadd_ps(sum, scale, shift);
    alignas(32) float lanes[8];
    float total = 0;
    for (const auto& sum : sums) {
        _mm256_store_ps(lanes, sum);
        for (float lane : lanes) total += lane;
    }
    return total;
}

void BM_FmaPeak(benchmark::State& state) {
    const Peak nominal;
    if (nominal.lanes < 8) {
        state.SkipWithError("the kernels use no FMA instructions");
        return;
    }
    constexpr std::int64_t steps = 1 << 22;
    for (auto _ : state) benchmark::DoNotOptimize(nominal.lanes == 16 ? fmaLoop16(steps) : fmaLoop8(steps));
    const double flop = 2.0 * nominal.lanes * fmaChains * static_cast<double>(steps);
    noteFlop(state, flop, 1);
    state.counters["FLOP_per_cycle_measured"] = benchmark::Counter(
        nominal.gigahertz > 0 ? flop / (nominal.gigahertz * 1e9) * static_cast<double>(state.iterations()) : 0,
        benchmark::Counter::kIsRate);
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

void BM_Convolution(benchmark::State& state) {
    const auto& s = stages[state.range(0)];
    const auto input = randomValues(static_cast<std::size_t>(s.channels * s.h * s.w), 1);
    const auto weight = randomValues(static_cast<std::size_t>(s.channels * s.channels * 9), 2);
    std::vector<float> output(input.size());
    for (auto _ : state) {
        Gemm::convolve(input.data(), s.channels, s.h, s.w, weight.data(), s.channels, 3, 3, 1, 1, s.h, s.w,
                       output.data());
        benchmark::DoNotOptimize(output.data());
    }
    noteFlop(state, 2.0 * static_cast<double>(s.channels * s.channels * 9 * s.h * s.w), 1);
}
BENCHMARK(BM_Convolution)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state) {
        ggml_graph_compute_with_ctx(context, graph, 1);
        benchmark::DoNotOptimize(product->data);
    }
    ggml_free(context);
    noteFlop(state, 2.0 * static_cast<double>(s.channels * depth * positions), 1);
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
    for (auto _ : state) {
        RuntimeThreads::parallelFor(threads, [&](std::int64_t) {
            const auto features = model->backbone(fbank, p.frames);
            benchmark::DoNotOptimize(features.values.data());
        });
    }
    RuntimeThreads::setCount(0);
    // Convolutions only: the stem, two per block and the shortcuts.
    const auto convOut = [](std::int64_t size, std::int64_t stride) { return (size - 1) / stride + 1; };
    std::int64_t h = convOut(p.melCount, p.stemStride), w = convOut(p.frames, p.stemStride);
    double flop = 2.0 * static_cast<double>(p.stemChannels * 9 * h * w);
    std::int64_t in = p.stemChannels;
    for (std::size_t s = 0; s < p.channels.size(); ++s)
        for (std::int64_t b = 0; b < p.blocks[s]; ++b) {
            const std::int64_t c = p.channels[s], stride = b == 0 ? p.strides[s] : 1;
            h = convOut(h, stride);
            w = convOut(w, stride);
            flop += 2.0 * static_cast<double>(
                              (c * in * 9 + c * c * 9 + (b == 0 && (stride != 1 || in != c) ? c * in : 0)) * h * w);
            in = c;
        }
    state.counters["GFLOP_per_window"] = flop * 1e-9;
    noteFlop(state, flop * threads, threads);
}
BENCHMARK(BM_EmbeddingWindows)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
}  // namespace velmarin

int main(int argc, char** argv) {
    velmarin::Peak().print();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
