// The program left alone with its main window open: CPU seconds per idle
// minute and frames drawn, with one podcast of 5,000 episodes against the
// reference of an empty library, both programs running side by side over the
// same stretch, so a change of the machine's load falls on both. Goal: under
// 0.05 CPU-s a minute and no frames with any library.
//
// Each program gets a data folder of its own, the offscreen platform and the
// software renderer (as the window tests), and Qt's frame timing lines,
// which are counted. Each program runs in a network namespace of its own, so
// it reaches nothing outside. Arguments after the benchmark's own: the program
// (default: ../app/velmarin beside this one), seconds to settle, seconds measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AppProcess.h"
#include "BenchReport.h"

namespace velmarin {
namespace {

using bench::Home;
using bench::Running;

std::filesystem::path program;
double settleSeconds = 20;
double measuredSeconds = 30;

void BM_IdleMinute(benchmark::State& state) {
    const Home empty(0);
    const Home podcast(static_cast<int>(state.range(0)));
    double emptyCpu = 0, podcastCpu = 0;
    long emptyFrames = 0, podcastFrames = 0;
    for (auto _ : state) {
        Running reference(program, empty), ours(program, podcast);
        std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
        for (Running* each : {&reference, &ours}) {
            if (const std::string why = each->ended(); !why.empty()) {
                state.SkipWithError(why.c_str());
                return;
            }
        }
        const double emptyBefore = reference.cpuSeconds(), podcastBefore = ours.cpuSeconds();
        const long emptyFramesBefore = reference.frames(), podcastFramesBefore = ours.frames();
        std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
        const double perMinute = 60.0 / measuredSeconds;
        emptyCpu = (reference.cpuSeconds() - emptyBefore) * perMinute;
        podcastCpu = (ours.cpuSeconds() - podcastBefore) * perMinute;
        emptyFrames = reference.frames() - emptyFramesBefore;
        podcastFrames = ours.frames() - podcastFramesBefore;
    }
    state.counters["cpu_s_per_idle_min"] = podcastCpu;
    state.counters["empty_cpu_s_per_idle_min"] = emptyCpu;
    state.counters["frames"] = static_cast<double>(podcastFrames);
    state.counters["empty_frames"] = static_cast<double>(emptyFrames);
    bench::noteMachine(state, 1);
    std::printf("idle window, %lld episodes: %.3f CPU-s per idle minute, %ld frames in %.0f s; empty library: %.3f "
                "CPU-s, %ld frames (goal: under 0.05 and no frames); load average %.2f\n",
                static_cast<long long>(state.range(0)), podcastCpu, podcastFrames, measuredSeconds, emptyCpu,
                emptyFrames, bench::loadAverage());
}
BENCHMARK(BM_IdleMinute)->ArgName("episodes")->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace velmarin

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> rest(argv + 1, argv + argc);
    const auto found = velmarin::bench::programFrom(rest);
    if (!found) return 1;
    velmarin::program = *found;
    if (rest.size() > 1) velmarin::settleSeconds = std::stod(rest[1]);
    if (rest.size() > 2) velmarin::measuredSeconds = std::stod(rest[2]);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
