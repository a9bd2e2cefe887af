// One minute of speech through our transcriber next to whisper.cpp's own
// command-line example, with the same model file, threads and decoding strategy.
// The example is built by bench/build-whisper-cli.sh (or named in
// VELMARIN_WHISPER_CLI). The model is VELMARIN_WHISPER_MODEL when set, else the
// tiny random-weight test model.
#include <benchmark/benchmark.h>
#include "BenchReport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/ExternalTool.h"
#include "kit/TinyWhisperModel.h"
#include "transcription/AudioDecoder.h"
#include "transcription/WhisperTranscriber.h"

namespace {

namespace fs = std::filesystem;
using namespace velmarin;

constexpr int threads = 4;

fs::path benchFolder() {
    const fs::path folder = fs::temp_directory_path() / "velmarin-bench";
    fs::create_directories(folder);
    return folder;
}

// A minute of espeak-ng speech as 16 kHz mono 16-bit WAV, which the example reads.
fs::path minuteOfSpeech() {
    const fs::path wav = benchFolder() / "speech-minute.wav";
    if (fs::exists(wav)) return wav;
    const fs::path paragraph = testkit::makeSpeechWav(
        benchFolder() / "minute-paragraph.wav",
        "This is the minute of speech that both programs hear. It talks about rivers, bridges and the trains "
        "that cross them at night, and it repeats until a full minute has passed.");
    testkit::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "-1", "-i", paragraph.string(), "-t",
                      "60", "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", wav.string()});
    return wav;
}

fs::path modelFile() {
    if (const char* real = std::getenv("VELMARIN_WHISPER_MODEL"); real && *real) return real;
    const fs::path model = benchFolder() / "ggml-tiny-random.en.bin";
    if (!fs::exists(model)) testkit::writeTinyWhisperModel(model);
    return model;
}

fs::path cliProgram() {
    if (const char* cli = std::getenv("VELMARIN_WHISPER_CLI"); cli && *cli) return cli;
    // build/<preset>/bench/bench_… next to build/whisper-cli.
    return fs::read_symlink("/proc/self/exe").parent_path() / ".." / ".." / "whisper-cli" / "bin" / "whisper-cli";
}

double ourSeconds = 0;
double cliSeconds = 0;

// Model loading and the run, as a fresh process of the example pays for both.
void BM_OurTranscriber(benchmark::State& state) {
    const DecodedAudio audio = AudioDecoder::decode(minuteOfSpeech(), nullptr);
    const fs::path model = modelFile();
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        WhisperTranscriber transcriber;
        auto result = transcriber.transcribe(audio, model, TranscriptionOptions{"en", threads, std::nullopt}, nullptr);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        state.counters["segments"] = static_cast<double>(result.segments.size());
        ourSeconds = ourSeconds == 0 ? seconds : std::min(ourSeconds, seconds);
    }
    bench::noteMachine(state, threads);
}
BENCHMARK(BM_OurTranscriber)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WhisperCli(benchmark::State& state) {
    const fs::path cli = cliProgram();
    if (!fs::exists(cli)) {
        state.SkipWithError("run bench/build-whisper-cli.sh first");
        return;
    }
    const fs::path wav = minuteOfSpeech();
    const fs::path model = modelFile();
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        // Greedy with five candidates, English, no output files: what our transcriber asks for.
        testkit::runTool({cli.string(), "-m", model.string(), "-f", wav.string(), "-t", std::to_string(threads), "-l",
                          "en", "-bs", "1", "-bo", "5", "-np"});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        cliSeconds = cliSeconds == 0 ? seconds : std::min(cliSeconds, seconds);
    }
    bench::noteMachine(state, threads);
}
BENCHMARK(BM_WhisperCli)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ourSeconds > 0 && cliSeconds > 0) {
        std::printf("best of 3 with %s: ours %.3f s, whisper-cli %.3f s, ratio %.3f (goal <= 1.05)\n",
                    modelFile().filename().c_str(), ourSeconds, cliSeconds, ourSeconds / cliSeconds);
        std::printf("%d threads each; load average %.2f\n", threads, bench::loadAverage());
    }
    return 0;
}
