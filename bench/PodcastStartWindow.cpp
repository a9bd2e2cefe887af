// A start of the program, from exec until a podcast of 5,000 or 20,000
// episodes has the rows of its episode table (the developer trace's "episode
// table: N rows" line, written when the table first holds them) and until a
// frame shows them ("episode table shown: N rows", after the first frame
// drawn with rows), against the reference of an empty library's start until
// it is loaded ("library loaded" line). Figures per round, their least and
// median: milliseconds from exec to each line, and for the podcast from its
// library being loaded to its rows.
// The program runs offscreen, with the software renderer, in a network
// namespace of its own; its store was written just before, so it is read from
// the page cache. bench_PodcastStart times the store's callers alone.
// Arguments after the benchmark's own: the program (default: ../app/velmarin
// beside this one), rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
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
int rounds = 5;

using Clock = std::chrono::steady_clock;

// Milliseconds from `started` until the trace holds a line with `message`;
// none when the program ended first or two minutes passed.
std::optional<double> untilTraced(const std::filesystem::path& trace, const std::string& message, Running& running,
                                  Clock::time_point started) {
    while (Clock::now() - started < std::chrono::minutes(2)) {
        std::ifstream lines(trace);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" " + message) != std::string::npos)
                return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        }
        if (!running.ended().empty()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

struct Start {
    double library = 0;  // ms from exec to the library loaded
    double rows = 0;     // ms from exec to the table's rows; 0 for an empty library
    double shown = 0;    // ms from exec to the first frame with rows; 0 for an empty library
};

std::optional<Start> start(const Home& home, bool rows) {
    const auto trace = home.root.path() / "trace.txt";
    std::filesystem::remove(trace);
    const auto started = Clock::now();
    Running running(program, home, {"--trace", trace.string()});
    Start times;
    const auto library = untilTraced(trace, "library loaded: ", running, started);
    if (!library) return std::nullopt;
    times.library = *library;
    if (!rows) return times;
    const auto held = untilTraced(trace, "episode table: ", running, started);
    if (!held) return std::nullopt;
    times.rows = *held;
    const auto shown = untilTraced(trace, "episode table shown: ", running, started);
    if (!shown) return std::nullopt;
    times.shown = *shown;
    return times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_StartToFirstRows(benchmark::State& state) {
    const Home empty(0);
    const Home podcast(static_cast<int>(state.range(0)));
    std::vector<double> emptyLibrary, library, rowsHeld, rowsShown, afterLibrary;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const auto reference = start(empty, false);
            const auto ours = start(podcast, true);
            if (!reference || !ours) {
                state.SkipWithError("the program ended or wrote no such trace line within two minutes");
                return;
            }
            emptyLibrary.push_back(reference->library);
            library.push_back(ours->library);
            rowsHeld.push_back(ours->rows);
            rowsShown.push_back(ours->shown);
            afterLibrary.push_back(ours->rows - ours->library);
            std::printf("round %d: empty library loaded %.0f ms after exec; %lld episodes: library loaded %.0f ms, "
                        "rows %.0f ms after exec (%.0f ms after the library), on screen %.0f ms after exec; "
                        "load average %.2f\n",
                        round + 1, reference->library, static_cast<long long>(state.range(0)), ours->library,
                        ours->rows, ours->rows - ours->library, ours->shown, bench::loadAverage());
            std::fflush(stdout);
        }
    }
    state.counters["rows_ms_median"] = median(rowsHeld);
    state.counters["rows_ms_min"] = *std::min_element(rowsHeld.begin(), rowsHeld.end());
    state.counters["shown_ms_median"] = median(rowsShown);
    state.counters["shown_ms_min"] = *std::min_element(rowsShown.begin(), rowsShown.end());
    state.counters["library_ms_median"] = median(library);
    state.counters["after_library_ms_median"] = median(afterLibrary);
    state.counters["empty_library_ms_median"] = median(emptyLibrary);
    state.counters["empty_library_ms_min"] = *std::min_element(emptyLibrary.begin(), emptyLibrary.end());
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_StartToFirstRows)
    ->ArgName("episodes")
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace velmarin

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> rest(argv + 1, argv + argc);
    const auto found = velmarin::bench::programFrom(rest);
    if (!found) return 1;
    velmarin::program = *found;
    if (rest.size() > 1) velmarin::rounds = std::max(1, std::stoi(rest[1]));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
