// One minute of speech through our transcriber and through whisper.cpp's own
// command-line example in alternating rounds, with the same model file, threads
// (as many as the app gives whisper here, or VELMARIN_BENCH_THREADS) and
// decoding flags.
// The example is built by bench/build-whisper-cli.sh (or named in
// VELMARIN_WHISPER_CLI). The model is VELMARIN_WHISPER_MODEL when set, else the
// tiny random-weight test model.
#include <benchmark/benchmark.h>
#include "PairedRounds.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/AudioDecoder.h"
#include "kit/ExternalTool.h"
#include "kit/TinyWhisperModel.h"
#include "transcription/WhisperTranscriber.h"

namespace {

namespace fs = std::filesystem;
using namespace velmarin;

// The threads the app gives whisper on this computer, or VELMARIN_BENCH_THREADS.
int benchThreads() {
    if (const char* set = std::getenv("VELMARIN_BENCH_THREADS"); set && std::atoi(set) > 0) return std::atoi(set);
    return WhisperTranscriber::defaultThreads();
}
const int threads = benchThreads();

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

// Rounds of our transcriber and the example, in turns. Each side loads the
// model and transcribes, as a fresh process of the example pays for both.
bench::PairedRounds rounds("transcriber", "whisper-cli", "goal: at most 1.05");

void BM_TranscribeMinuteAgainstCli(benchmark::State& state) {
    const fs::path cli = cliProgram();
    if (!fs::exists(cli)) {
        state.SkipWithError("run bench/build-whisper-cli.sh first");
        return;
    }
    const fs::path wav = minuteOfSpeech();
    const DecodedAudio audio = AudioDecoder::decode(wav, nullptr);
    const fs::path model = modelFile();
    const fs::path output = benchFolder() / "cli-output";
    const auto ours = [&] {
        TranscriptionResult result;
        const bench::Cost cost = bench::measure([&] {
            WhisperTranscriber transcriber;
            result = transcriber.transcribe(audio, model, TranscriptionOptions{"en", threads, std::nullopt}, nullptr);
        });
        state.counters["segments"] = static_cast<double>(result.segments.size());
        state.counters["words"] = static_cast<double>(result.words.size());
        return cost;
    };
    // The decoding our transcriber asks for: greedy with five candidates,
    // English, token timestamps (the full JSON output is the one that asks for
    // them without a segment length limit), split on word, non-speech tokens
    // suppressed, the same word threshold; flash attention is on in both.
    const auto reference = [&] {
        return bench::runToolMeasured({cli.string(),
                                       "-m",
                                       model.string(),
                                       "-f",
                                       wav.string(),
                                       "-t",
                                       std::to_string(threads),
                                       "-l",
                                       "en",
                                       "-bs",
                                       "1",
                                       "-bo",
                                       "5",
                                       "-ojf",
                                       "-of",
                                       output.string(),
                                       "-sow",
                                       "-sns",
                                       "-wt",
                                       "0.01",
                                       "-np"})
            .cost;
    };
    // One round unrecorded: the model file and the library's first use warm up.
    ours();
    reference();
    for (auto _ : state) rounds.round(ours, reference);
    rounds.note(state, threads);
}
BENCHMARK(BM_TranscribeMinuteAgainstCli)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("model %s\n", modelFile().filename().c_str());
    rounds.print(threads);
    return 0;
}
