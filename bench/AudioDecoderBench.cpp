// Decoding one hour of MP3 speech to 16 kHz mono float: our decoder next to the
// ffmpeg tool doing the same conversion, and our peak memory against the size of
// the decoded samples.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

#include "BenchReport.h"
#include "kit/ExternalTool.h"
#include "transcription/AudioDecoder.h"

namespace {

namespace fs = std::filesystem;
using namespace velmarin;

const char* paragraph =
    "Welcome back to the show. Today we talk about gardens in the city, about the people who keep them, "
    "and about the small surprises that a patch of soil between two houses can hold. Our guest has "
    "grown tomatoes on a balcony for eleven years and has opinions about every one of them.";

// Made once and kept between runs: espeak-ng speech looped to an hour, 64 kbit/s MP3.
fs::path hourOfSpeech() {
    const fs::path folder = fs::temp_directory_path() / "velmarin-bench";
    const fs::path mp3 = folder / "speech-hour.mp3";
    if (fs::exists(mp3)) return mp3;
    fs::create_directories(folder);
    const fs::path wav = testkit::makeSpeechWav(folder / "paragraph.wav", paragraph);
    const fs::path partial = folder / "speech-hour.partial.mp3";
    testkit::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "-1", "-i", wav.string(), "-t", "3600",
                      "-c:a", "libmp3lame", "-b:a", "64k", partial.string()});
    fs::rename(partial, mp3);
    return mp3;
}

long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

// Runs a tool and returns its own peak resident size in bytes: the rusage of
// that one child, not of every child this process ever had.
double runToolMeasuringPeak(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments.front());
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments.front() + " failed");
    return static_cast<double>(usage.ru_maxrss) * 1024;
}

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double ourSeconds = 0;
double toolSeconds = 0;
double memoryRatio = 0;

void BM_DecodeHourOfMp3(benchmark::State& state) {
    const fs::path file = hourOfSpeech();
    for (auto _ : state) {
        resetPeakMemory();
        const long before = statusKilobytes("VmRSS");
        const auto started = std::chrono::steady_clock::now();
        DecodedAudio audio = AudioDecoder::decode(file, nullptr);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double peakBytes = static_cast<double>(statusKilobytes("VmHWM") - before) * 1024;
        const double sampleBytes = static_cast<double>(audio.samples.size() * sizeof(float));
        state.SetIterationTime(seconds);
        state.counters["audio_s"] = audio.duration();
        state.counters["samples_MB"] = sampleBytes / 1e6;
        state.counters["peak_over_samples"] = peakBytes / sampleBytes;
        ourSeconds = ourSeconds == 0 ? seconds : std::min(ourSeconds, seconds);
        memoryRatio = peakBytes / sampleBytes;
        benchmark::DoNotOptimize(audio.samples.data());
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_DecodeHourOfMp3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The reference: the same conversion by the ffmpeg tool, its output thrown away.
void BM_FfmpegToolHourOfMp3(benchmark::State& state) {
    const fs::path file = hourOfSpeech();
    double peakBytes = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        peakBytes = std::max(
            peakBytes, runToolMeasuringPeak({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", file.string(),
                                             "-ar", "16000", "-ac", "1", "-f", "f32le", "-y", "/dev/null"}));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        toolSeconds = toolSeconds == 0 ? seconds : std::min(toolSeconds, seconds);
    }
    state.counters["tool_peak_MB"] = peakBytes / 1e6;
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_FfmpegToolHourOfMp3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ourSeconds > 0 && toolSeconds > 0) {
        std::printf("best of 3: ours %.3f s, ffmpeg tool %.3f s, ratio %.3f (goal <= 1.2); peak memory %.3f x the "
                    "decoded samples (goal <= 1.3)\n",
                    ourSeconds, toolSeconds, ourSeconds / toolSeconds, memoryRatio);
        std::printf("one thread each; load average %.2f\n", bench::loadAverage());
    }
    return 0;
}
