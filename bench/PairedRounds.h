#pragma once

// Our code and its reference timed in turns inside one benchmark: round by
// round, each side once, the order swapped every round, so a change of the
// machine's load falls on both sides alike. The figure that counts is the
// median of the per-round ratios; every round and the least are printed too,
// as rounds on a shared machine spread wide. Each side's CPU seconds (user + system) are
// kept beside its wall time, as a busy machine inflates them less.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchReport.h"

extern char** environ;

namespace velmarin::bench {

struct Cost {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds, every thread
};

inline double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// CPU seconds this process has used so far, every thread, children not counted.
inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall and CPU time of work done in this process.
template <class Work>
Cost measure(Work&& work) {
    const double cpuBefore = processCpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return {wall, processCpuSeconds() - cpuBefore};
}

struct ToolRun {
    Cost cost;
    // The child's peak resident size as the kernel accounts it, which includes
    // this process's peak at the time of the spawn.
    double peakBytes = 0;
};

// Runs a program (no shell, its output and messages thrown away) and measures that one child:
// its wall time, and the CPU time and peak memory the kernel accounts to it,
// not to every child this process ever had.
inline ToolRun runToolMeasured(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + arguments.front());
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("lost " + arguments.front());
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments.front() + " failed");
    return {{wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)}, static_cast<double>(usage.ru_maxrss) * 1024};
}

class PairedRounds {
public:
    PairedRounds(std::string ours, std::string reference, std::string goal)
        : ours_(std::move(ours)), reference_(std::move(reference)), goal_(std::move(goal)) {}

    // Even rounds run our side first, odd rounds the reference.
    bool oursFirst() const { return rounds_.size() % 2 == 0; }

    template <class Ours, class Reference>
    void round(Ours&& ours, Reference&& reference) {
        Cost oursCost, referenceCost;
        if (oursFirst()) {
            oursCost = ours();
            referenceCost = reference();
        } else {
            referenceCost = reference();
            oursCost = ours();
        }
        rounds_.push_back({oursCost, referenceCost});
    }

    // The figures as counters of the benchmark: medians of each side, then of the ratios, and the least.
    void note(benchmark::State& state, int threads) const {
        if (rounds_.empty()) return;
        state.counters["ours_s"] = median([](const Round& r) { return r.ours.wall; });
        state.counters["ours_cpu_s"] = median([](const Round& r) { return r.ours.cpu; });
        state.counters["ref_s"] = median([](const Round& r) { return r.reference.wall; });
        state.counters["ref_cpu_s"] = median([](const Round& r) { return r.reference.cpu; });
        state.counters["ratio"] = wallRatio();
        state.counters["cpu_ratio"] = cpuRatio();
        state.counters["ratio_min"] = least(wallRatioOf);
        state.counters["ours_min_s"] = least([](const Round& r) { return r.ours.wall; });
        state.counters["ref_min_s"] = least([](const Round& r) { return r.reference.wall; });
        noteMachine(state, threads);
    }

    // The run's summary, after the benchmark table: every round, the least of
    // each figure, then the medians.
    void print(int threads) const {
        if (rounds_.empty()) return;
        for (std::size_t i = 0; i < rounds_.size(); ++i) {
            const Round& r = rounds_[i];
            std::printf("round %zu (%s first): %s %.3f s wall %.3f s CPU, %s %.3f s wall %.3f s CPU, ratio %.3f wall "
                        "%.3f CPU\n",
                        i + 1, i % 2 == 0 ? ours_.c_str() : reference_.c_str(), ours_.c_str(), r.ours.wall, r.ours.cpu,
                        reference_.c_str(), r.reference.wall, r.reference.cpu, wallRatioOf(r), cpuRatioOf(r));
        }
        std::printf("least of %zu rounds: %s %.3f s wall %.3f s CPU, %s %.3f s wall %.3f s CPU, ratio %.3f wall %.3f "
                    "CPU\n",
                    rounds_.size(), ours_.c_str(), least([](const Round& r) { return r.ours.wall; }),
                    least([](const Round& r) { return r.ours.cpu; }), reference_.c_str(),
                    least([](const Round& r) { return r.reference.wall; }),
                    least([](const Round& r) { return r.reference.cpu; }), least(wallRatioOf), least(cpuRatioOf));
        std::printf(
            "%s / %s, median of %zu alternating rounds: %.3f wall, %.3f CPU (%s); %s %.3f s wall %.3f s CPU, %s "
            "%.3f s wall %.3f s CPU; threads %d, load average %.2f\n",
            ours_.c_str(), reference_.c_str(), rounds_.size(), wallRatio(), cpuRatio(), goal_.c_str(), ours_.c_str(),
            median([](const Round& r) { return r.ours.wall; }), median([](const Round& r) { return r.ours.cpu; }),
            reference_.c_str(), median([](const Round& r) { return r.reference.wall; }),
            median([](const Round& r) { return r.reference.cpu; }), threads, loadAverage());
        std::fflush(stdout);
    }

    double wallRatio() const { return median(wallRatioOf); }
    double cpuRatio() const { return median(cpuRatioOf); }

private:
    struct Round {
        Cost ours, reference;
    };

    static double wallRatioOf(const Round& r) { return r.ours.wall / std::max(r.reference.wall, 1e-9); }
    static double cpuRatioOf(const Round& r) { return r.ours.cpu / std::max(r.reference.cpu, 1e-9); }

    template <class Field>
    double least(Field field) const {
        double value = field(rounds_.front());
        for (const auto& r : rounds_) value = std::min(value, field(r));
        return value;
    }

    template <class Field>
    double median(Field field) const {
        std::vector<double> values;
        for (const auto& r : rounds_) values.push_back(field(r));
        std::sort(values.begin(), values.end());
        const std::size_t half = values.size() / 2;
        return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
    }

    std::string ours_, reference_, goal_;
    std::vector<Round> rounds_;
};

}  // namespace velmarin::bench
