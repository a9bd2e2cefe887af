// Clustering stages of the offline diarization engine at the size of a long
// episode: tens of thousands of 256-value embeddings.
#include "BenchReport.h"
#include "speech/engine/CentroidLinkage.h"
#include "speech/engine/VBxClustering.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using velmarin::computeCentroidLinkage;

// Unit rows around a number of speaker directions, as speaker embeddings sit.
std::vector<double> speakerLikeRows(std::size_t n, std::size_t d, std::size_t speakers, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    std::vector<double> centres(speakers * d);
    for (double& x : centres) x = normal(random);
    std::vector<double> rows(n * d);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t s = random() % speakers;
        double norm = 0;
        for (std::size_t k = 0; k < d; ++k) {
            const double x = centres[s * d + k] + 0.8 * normal(random);
            rows[i * d + k] = x;
            norm += x * x;
        }
        for (std::size_t k = 0; k < d; ++k) rows[i * d + k] /= std::sqrt(norm);
    }
    return rows;
}

long statusField(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));  // kB
    return -1;
}

// Resets the process's peak resident size so one run can be measured alone.
void resetPeakResidentSize() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_CentroidLinkage(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::size_t d = 256;
    const auto rows = speakerLikeRows(n, d, 12, 42);
    std::vector<double> linkage(4 * (n - 1));
    long peakExtraKb = 0;
    for (auto _ : state) {
        const long before = statusField("VmRSS");
        resetPeakResidentSize();
        const int status = computeCentroidLinkage(rows.data(), n, d, linkage.data(), linkage.size());
        peakExtraKb = std::max(peakExtraKb, statusField("VmHWM") - before);
        if (status != 0) state.SkipWithError("linkage failed");
        benchmark::DoNotOptimize(linkage.data());
    }
    state.counters["peak_extra_MB"] = static_cast<double>(peakExtraKb) / 1024.0;
    state.counters["input_MB"] = static_cast<double>(n * d * sizeof(double)) / 1e6;
    // What a condensed table of pairwise distances alone would take.
    state.counters["distance_table_MB"] = static_cast<double>(n) * static_cast<double>(n - 1) / 2.0 * 8.0 / 1e6;
    // The linkage runs on up to eight threads of its own.
    velmarin::bench::noteMachine(state, static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
}
// Wall time, and the CPU time of all threads beside it.
BENCHMARK(BM_CentroidLinkage)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_VBxRefine(benchmark::State& state) {
    const auto T = static_cast<std::size_t>(state.range(0));
    const std::size_t D = 128, S = 10;
    const auto flat = speakerLikeRows(T, D, S, 7);
    std::vector<std::vector<double>> rho(T);
    std::vector<int> labels(T);
    std::mt19937_64 random(9);
    for (std::size_t t = 0; t < T; ++t) {
        rho[t].assign(flat.begin() + static_cast<long>(t * D), flat.begin() + static_cast<long>((t + 1) * D));
        for (double& x : rho[t]) x *= 10.0;
        labels[t] = static_cast<int>(random() % S);
    }
    std::vector<double> psi(D);
    for (std::size_t d = 0; d < D; ++d) psi[d] = 0.5 + static_cast<double>(d % 7);
    velmarin::OfflineDiarizerConfig config;
    config.vbx.convergenceTolerance = 1e-12;  // run every iteration
    const velmarin::VBxClustering vbx(config, psi);
    std::size_t iterations = 0;
    for (auto _ : state) {
        const auto out = vbx.refine(rho, labels);
        iterations = out.elbos.size();
        benchmark::DoNotOptimize(out.gamma.data());
    }
    state.counters["vbx_iterations"] = static_cast<double>(iterations);
    velmarin::bench::noteMachine(state, 1);
}
BENCHMARK(BM_VBxRefine)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Growth per doubling of the embeddings: 4 is quadratic.
    return velmarin::bench::runWithRatios(
        argc, argv,
        {{"BM_CentroidLinkage/10000", "BM_CentroidLinkage/5000", "linkage 10k / 5k"},
         {"BM_CentroidLinkage/20000", "BM_CentroidLinkage/10000", "linkage 20k / 10k"},
         {"BM_CentroidLinkage/40000", "BM_CentroidLinkage/20000", "linkage 40k / 20k"}});
}
