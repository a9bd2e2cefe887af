// Decoding one hour of MP3 speech to 16 kHz mono float: our decoder and the
// ffmpeg tool doing the same conversion in alternating rounds, and our peak
// memory against the size of the decoded samples.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PairedRounds.h"
#include "audio/AudioDecoder.h"
#include "kit/ExternalTool.h"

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

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Rounds of our decoder and the ffmpeg tool doing the same conversion (its
// output thrown away), in turns, one thread each.
bench::PairedRounds rounds("decoder", "ffmpeg tool", "goal: at most 1.2");
double memoryRatio = 0;

void BM_DecodeHourOfMp3AgainstTool(benchmark::State& state) {
    const fs::path file = hourOfSpeech();
    double toolPeakBytes = 0;
    for (auto _ : state) {
        const auto ours = [&] {
            resetPeakMemory();
            const long before = statusKilobytes("VmRSS");
            DecodedAudio audio;
            const bench::Cost cost = bench::measure([&] { audio = AudioDecoder::decode(file, nullptr); });
            const double peakBytes = static_cast<double>(statusKilobytes("VmHWM") - before) * 1024;
            const double sampleBytes = static_cast<double>(audio.samples.size() * sizeof(float));
            state.counters["audio_s"] = audio.duration();
            state.counters["samples_MB"] = sampleBytes / 1e6;
            memoryRatio = peakBytes / sampleBytes;
            benchmark::DoNotOptimize(audio.samples.data());
            return cost;
        };
        // A child spawned from this process starts out with this process's peak
        // memory in its own account, so the tool runs under GNU time, which
        // reports the peak of the tool alone.
        const fs::path peakFile = fs::temp_directory_path() / "velmarin-bench" / "tool-peak.txt";
        const auto tool = [&] {
            const bench::ToolRun run = bench::runToolMeasured({"/usr/bin/time",
                                                               "-f",
                                                               "%M",
                                                               "-o",
                                                               peakFile.string(),
                                                               "ffmpeg",
                                                               "-nostdin",
                                                               "-v",
                                                               "error",
                                                               "-threads",
                                                               "1",
                                                               "-i",
                                                               file.string(),
                                                               "-ar",
                                                               "16000",
                                                               "-ac",
                                                               "1",
                                                               "-f",
                                                               "f32le",
                                                               "-y",
                                                               "/dev/null"});
            double kilobytes = 0;
            std::ifstream(peakFile) >> kilobytes;
            toolPeakBytes = std::max(toolPeakBytes, kilobytes * 1024);
            return run.cost;
        };
        rounds.round(ours, tool);
    }
    state.counters["peak_over_samples"] = memoryRatio;
    state.counters["tool_peak_MB"] = toolPeakBytes / 1e6;
    rounds.note(state, 1);
}
BENCHMARK(BM_DecodeHourOfMp3AgainstTool)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rounds.print(1);
    std::printf("our peak memory %.3f x the decoded samples (goal: at most 1.3)\n", memoryRatio);
    return 0;
}
