#pragma once

// What every benchmark prints beside its figures, so figures taken on a shared
// machine can be read: the threads the measured code ran on, the machine's load
// average, and ratios against a reference taken from this one process run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace velmarin::bench {

// The one-minute load average, or -1 when the system does not say.
inline double loadAverage() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Thread count and load average as counters of this run.
inline void noteMachine(benchmark::State& state, int threads) {
    state.counters["threads"] = threads;
    state.counters["load_avg"] = loadAverage();
}

// The console table, then one line per ratio of two benchmarks of this run:
// the medians of their repetitions (or of their runs without repetitions), so
// a line is printed whatever the repetition and aggregate flags. Wall time
// first, then CPU time, which a busy machine disturbs less.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Ratio {
        std::string numerator;  // benchmark name, with its arguments after '/'
        std::string denominator;
        std::string label;  // what the ratio means, goal included
    };

    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name +
                                     (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.run_type == Run::RT_Iteration) {
                samples_[name].push_back({run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()});
            } else if (run.aggregate_name == "median") {
                medians_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            } else {
                continue;  // the spread of the counters, not their values
            }
            if (const auto threads = run.counters.find("threads"); threads != run.counters.end())
                threads_[name] = threads->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& ratio : ratios_) {
            const Times top = median(ratio.numerator);
            const Times bottom = median(ratio.denominator);
            if (top.wall < 0 || bottom.wall <= 0) {
                std::printf("%s: not measured in this run\n", ratio.label.c_str());
                continue;
            }
            std::printf("%s: %.3f wall, %.3f CPU (%s / %s)", ratio.label.c_str(), top.wall / bottom.wall,
                        bottom.cpu > 0 ? top.cpu / bottom.cpu : 0.0, ratio.numerator.c_str(),
                        ratio.denominator.c_str());
            if (const auto threads = threads_.find(ratio.numerator); threads != threads_.end())
                std::printf(", threads %.0f", threads->second);
            std::printf(", load average %.2f\n", loadAverage());
        }
        std::fflush(stdout);
    }

    struct Times {
        double wall = -1;
        double cpu = -1;
    };

    // The median times of one benchmark in this run; negative when it did not run.
    Times median(const std::string& name) const {
        if (const auto found = medians_.find(name); found != medians_.end()) return found->second;
        const auto found = samples_.find(name);
        if (found == samples_.end() || found->second.empty()) return {};
        return {middle(found->second, &Times::wall), middle(found->second, &Times::cpu)};
    }

private:
    static double middle(const std::vector<Times>& samples, double Times::*field) {
        std::vector<double> values;
        for (const auto& sample : samples) values.push_back(sample.*field);
        std::sort(values.begin(), values.end());
        const std::size_t half = values.size() / 2;
        return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
    }

    std::vector<Ratio> ratios_;
    std::map<std::string, std::vector<Times>> samples_;
    std::map<std::string, Times> medians_;
    std::map<std::string, double> threads_;
};

// Runs the registered benchmarks with a ratio reporter; the body of main.
inline int runWithRatios(int argc, char** argv, std::vector<RatioReporter::Ratio> ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace velmarin::bench
