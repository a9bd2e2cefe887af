// Segmentation and embedding of one hour of audio with full-size random
// models: 1,800 windows of 10 s every 2 s, three speakers per window.
// Reports seconds, GFLOP/s against the machine's nominal peak, peak memory
// and the load average (the build machines are shared).
#include "speech/models/ModelNames.h"
#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/Model.h"
#include "speech/runtime/SegmentationModel.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace velmarin {
namespace {

namespace names = ModelNames::OfflineDiarizer;

// Window k starts at sample k × 32000. The last of the 1,800 starts at 57,568,000 and ends at
// 57,728,000, so the buffer in hourOfAudio must be exactly that long. Batches of 32 make 57 calls,
// the last with 8 windows.
constexpr std::int64_t windows = 1800;
constexpr std::int64_t windowSamples = 160000;
constexpr std::int64_t stepSamples = 32000;
constexpr std::int64_t batch = 32;

// Both statics are initialised on the first call only, folder before written, so the models are
// written once into a folder that exists and lasts until the program exits. Both benchmarks then
// load from the same files.
const std::filesystem::path& modelFolder() {
    static TemporaryFolder folder("velmarin-bench-models-");
    static const bool written = [] {
        RandomModelFolder::write(folder.path(), RandomModelFolder::Size::full);
        return true;
    }();
    (void)written;
    return folder.path();
}

const std::vector<float>& hourOfAudio() {
    static const std::vector<float> samples = [] {
        std::vector<float> out(static_cast<std::size_t>((windows - 1) * stepSamples + windowSamples));
        std::uint32_t state = 12345;
        for (std::size_t n = 0; n < out.size(); ++n) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed start value gives the same
            // noise on every run. The top 24 bits fit a float exactly, so the noise added below
            // lies between -0.025 and 0.025.
            state = state * 1664525u + 1013904223u;
            out[n] = 0.3f * std::sin(static_cast<float>(n) * 0.07f) +
                     0.05f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
        }
        return out;
    }();
    return samples;
}

// Requires first + count to be at most windows, since nothing here checks the end of the buffer.
// Neighbouring windows overlap by 128,000 samples, so each is copied out into its own row.
Tensor windowBatch(std::int64_t first, std::int64_t count) {
    Tensor audio = Tensor::make({count, 1, windowSamples}, ElementType::float32);
    for (std::int64_t k = 0; k < count; ++k)
        std::copy_n(hourOfAudio().data() + (first + k) * stepSamples, windowSamples,
                    audio.floats() + k * windowSamples);
    return audio;
}

// Operations for one window, with each multiply-add counted as two. The length comes from the
// model's own windowSamples, so the reported rate fits the audio only while that equals the
// constant above. Pooling and activations are not counted.
double segmentationFlops(const SegmentationModel::Parameters& p) {
    double flops = 0;
    std::int64_t length = p.windowSamples, channels = 1;
    for (std::size_t i = 0; i < p.channels.size(); ++i) {
        // No padding: a length of 100 with kernel 5 and stride 1 gives 96, and a pool of 3 then
        // leaves 32 for the next layer.
        const std::int64_t out = (length - p.kernels[i]) / p.strides[i] + 1;
        flops += 2.0 * static_cast<double>(p.channels[i] * channels * p.kernels[i] * out);
        length = out / p.pool;
        channels = p.channels[i];
    }
    std::int64_t width = channels;
    for (std::int64_t layer = 0; layer < p.layers; ++layer) {
        // Four gates, each fed by the input and the previous hidden state. The second factor of
        // two is for the two directions, whose joined outputs make the next layer 2 × hidden wide.
        flops += 2.0 * 2.0 * static_cast<double>(length * 4 * p.hidden * (width + p.hidden));
        width = 2 * p.hidden;
    }
    for (auto h : p.head) {
        flops += 2.0 * static_cast<double>(length * width * h);
        width = h;
    }
    return flops + 2.0 * static_cast<double>(length * width * p.classes);
}

// Counts the convolutions alone, in their direct form and once per window rather than once per
// speaker.
double embeddingFlops(const EmbeddingModel::Parameters& p) {
    // Kernel 3 with a padding of 1 on both sides: 80 stays 80 at stride 1 and becomes 40 at stride
    // 2.
    auto out = [](std::int64_t size, std::int64_t stride) { return (size + 2 - 3) / stride + 1; };
    std::int64_t h = out(p.frames, p.stemStride), w = out(p.melCount, p.stemStride), in = p.stemChannels;
    double flops = 2.0 * static_cast<double>(p.stemChannels * 9 * h * w);
    for (std::size_t s = 0; s < p.channels.size(); ++s) {
        for (std::int64_t b = 0; b < p.blocks[s]; ++b) {
            const std::int64_t stride = b == 0 ? p.strides[s] : 1;
            const std::int64_t oh = out(h, stride), ow = out(w, stride), c = p.channels[s];
            flops += 2.0 * static_cast<double>(c * in * 9 * oh * ow + c * c * 9 * oh * ow);
            // The 1×1 shortcut is counted only where a stage's first block changes the size or the
            // channel count.
            if (b == 0 && (stride != 1 || in != c)) flops += 2.0 * static_cast<double>(c * in * oh * ow);
            h = oh;
            w = ow;
            in = c;
        }
    }
    return flops;
}

// Cores × clock × 32 single-precision FLOPs per cycle (two AVX2 FMA units).
double nominalPeakGflops() {
    // Only the first "cpu MHz" line is used. Where there is none, mhz stays 0 and so does the
    // reported peak. Eight hardware threads at 3000 MHz would give 768.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    double mhz = 0;
    while (std::getline(cpuinfo, line))
        if (line.rfind("cpu MHz", 0) == 0) {
            mhz = std::atof(line.substr(line.find(':') + 1).c_str());
            break;
        }
    return static_cast<double>(std::thread::hardware_concurrency()) * mhz / 1000.0 * 32.0;
}

void report(benchmark::State& state, double flopsPerHour) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double load[3] = {};
    getloadavg(load, 3);
    state.counters["GFLOP/s"] = benchmark::Counter(flopsPerHour * static_cast<double>(state.iterations()) / 1e9,
                                                   benchmark::Counter::kIsRate);
    state.counters["peak_GFLOP/s"] = nominalPeakGflops();
    // On Linux ru_maxrss is in KiB and is the high-water mark of the whole process, so a later
    // benchmark also shows what an earlier one reached.
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["samples_MB"] = static_cast<double>(hourOfAudio().size() * sizeof(float)) / 1e6;
    state.counters["load_avg"] = load[0];
    state.counters["threads"] = RuntimeThreads::count();
}

void BM_SegmentationOfOneHour(benchmark::State& state) {
    RuntimeThreads::setCount(static_cast<int>(state.range(0)));
    const auto model = loadModel(modelFolder() / names::segmentationFile);
    // The cast to a reference throws std::bad_cast if the file holds another kind of model.
    const auto& parameters = dynamic_cast<const SegmentationModel&>(*model).parameters();
    // Builds the samples now, so that their first-use cost stays out of the timed loop.
    hourOfAudio();
    for (auto _ : state) {
        for (std::int64_t first = 0; first < windows; first += batch) {
            const auto out = model->predict(
                ZeroCopyDiarizerFeatureProvider({{"audio", windowBatch(first, std::min(batch, windows - first))}}));
            benchmark::DoNotOptimize(out.at("segments").data());
        }
    }
    report(state, segmentationFlops(parameters) * windows);
}

void BM_EmbeddingOfOneHour(benchmark::State& state) {
    RuntimeThreads::setCount(static_cast<int>(state.range(0)));
    const auto fbank = loadModel(modelFolder() / names::fbankFile);
    const auto embedding = loadModel(modelFolder() / names::embeddingFile);
    const auto& parameters = dynamic_cast<const EmbeddingModel&>(*embedding).parameters();
    hourOfAudio();
    // Three speakers per window: alternating halves and one throughout.
    std::vector<float> masks(static_cast<std::size_t>(3 * parameters.weightFrames));
    // The rows lie one after another, one per speaker. With an odd frame count the second speaker
    // gets the extra frame: of 5 frames, 2 and 3.
    for (std::int64_t t = 0; t < parameters.weightFrames; ++t) {
        masks[static_cast<std::size_t>(t)] = t < parameters.weightFrames / 2 ? 1.0f : 0.0f;
        masks[static_cast<std::size_t>(parameters.weightFrames + t)] = t < parameters.weightFrames / 2 ? 0.0f : 1.0f;
        masks[static_cast<std::size_t>(2 * parameters.weightFrames + t)] = 1.0f;
    }
    const Tensor weights = Tensor::fromFloats({3, parameters.weightFrames}, masks);
    for (auto _ : state) {
        for (std::int64_t first = 0; first < windows; first += batch) {
            const std::int64_t count = std::min(batch, windows - first);
            // The filter bank runs on the whole batch inside the timing, though embeddingFlops
            // does not count its work.
            const auto features = fbank
                                      ->predict(ZeroCopyDiarizerFeatureProvider({{"audio", windowBatch(first, count)}}))
                                      .at("fbank_features");
            const std::int64_t perWindow = parameters.frames * parameters.melCount;
            std::vector<ZeroCopyDiarizerFeatureProvider> inputs;
            // Each window becomes an input of its own, cut from the batch at k × perWindow, and
            // all of them share the same three masks.
            for (std::int64_t k = 0; k < count; ++k)
                inputs.emplace_back(std::map<std::string, Tensor>{
                    {"fbank_features", Tensor::fromFloats({1, parameters.frames, parameters.melCount},
                                                          std::span<const float>(features.floats() + k * perWindow,
                                                                                 static_cast<std::size_t>(perWindow)))},
                    {"weights", weights}});
            const auto out = embedding->predictBatch(inputs);
            benchmark::DoNotOptimize(out.data());
        }
    }
    report(state, embeddingFlops(parameters) * windows);
}

// The argument is the thread count. One iteration is already the whole hour, and real time makes
// the GFLOP/s rate a wall-clock one, whichever threads do the work.
BENCHMARK(BM_SegmentationOfOneHour)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EmbeddingOfOneHour)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace velmarin

BENCHMARK_MAIN();
