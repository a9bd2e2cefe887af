// The inspector's transcript tab over a three-hour episode of about 30,000
// words: reading its files and making the rows ready (goal under 150 ms), a
// new find text, and stepping through 500 matches (goal under 5 ms a step),
// against the floor of reading and parsing the same file once.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchReport.h"
#include "rules/TranscriptRows.h"
#include "speakers/DiarizationFiles.h"
#include "store/PodcastFolder.h"
#include "support/TemporaryFolder.h"
#include "transcription/TranscriptFiles.h"

namespace {

using namespace velmarin;

constexpr int wordCount = 30000;
constexpr double hours = 3;
constexpr int wordsPerSegment = 10;
// One word in 6 of 10 segments' worth: about 500 segments hold it.
constexpr const char* markedWord = "Zürich";

const std::vector<std::string> vocabulary = {"the",    "and",   "podcast", "episode", "really",  "think", "people",
                                             "Café",   "naïve", "über",    "music",   "history", "guest", "today",
                                             "coffee", "river", "garden",  "morning", "science", "story"};

struct Episode {
    TemporaryFolder folder{"velmarin-bench-inspector-"};
    std::filesystem::path transcript;
    std::filesystem::path diarization;
};

const Episode& episode() {
    static const Episode made = [] {
        Episode episode;
        const PodcastFolder folder(episode.folder.path());
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
        Transcript transcript;
        transcript.episodeKey = "bench";
        transcript.model = "ggml-base.en.bin";
        const double step = hours * 3600 / wordCount;
        std::string text;
        double segmentStart = 0;
        for (int index = 0; index < wordCount; ++index) {
            const double start = index * step;
            std::string word = index % (wordCount / 500) == 0 ? markedWord : vocabulary[pick(random)];
            transcript.words.push_back({word, start, start + step * 0.8, 0.9});
            if (!text.empty()) text += ' ';
            text += word;
            if ((index + 1) % wordsPerSegment == 0) {
                transcript.segments.push_back({segmentStart, start + step * 0.8, text});
                text.clear();
                segmentStart = start + step;
            }
        }
        transcript.duration = hours * 3600;
        episode.transcript = TranscriptFiles::path("bench", folder);
        TranscriptFiles::save(transcript, episode.transcript);

        Diarization diarization;
        diarization.episodeKey = "bench";
        const char* speakers[] = {"S0", "S1", "S2"};
        for (double at = 0; at < hours * 3600; at += 20) {
            diarization.segments.push_back({speakers[static_cast<int>(at / 20) % 3], at, at + 20});
        }
        for (const char* speaker : speakers) diarization.clusters.push_back({speaker, {}, hours * 1200});
        episode.diarization = DiarizationFiles::url("bench", folder);
        DiarizationFiles::save(diarization, episode.diarization);
        return episode;
    }();
    return made;
}

// What the tab needs before it can show anything: both files read and the
// rows made (speaker turns, as a loaded speaker finding shows), folded for find.
void openTab(benchmark::State& state) {
    const auto& files = episode();
    for (auto _ : state) {
        const auto transcript = TranscriptFiles::load(files.transcript);
        const auto diarization = DiarizationFiles::load(files.diarization);
        TranscriptRows::Finder finder(TranscriptRows::build(&transcript, &diarization, state.range(0) == 1));
        benchmark::DoNotOptimize(finder.rows().data());
    }
    bench::noteMachine(state, 1);
}

// The floor: the transcript file read and parsed as JSON, nothing more.
void readFileFloor(benchmark::State& state) {
    const auto& files = episode();
    for (auto _ : state) {
        std::ifstream in(files.transcript);
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto json = nlohmann::json::parse(bytes.str());
        benchmark::DoNotOptimize(json.size());
    }
    bench::noteMachine(state, 1);
}

const TranscriptRows::Finder& lines() {
    static const TranscriptRows::Finder finder = [] {
        const auto transcript = TranscriptFiles::load(episode().transcript);
        return TranscriptRows::Finder(TranscriptRows::build(&transcript, nullptr, false));
    }();
    return finder;
}

// A new find text: every row searched, the first match found.
void typeQuery(benchmark::State& state) {
    const auto& finder = lines();
    TranscriptRows::FindState find;
    for (auto _ : state) {
        const auto matches = finder.matches("zurich");
        TranscriptRows::jumpToFirst(find, finder.rows(), matches);
        benchmark::DoNotOptimize(find.scrollTarget);
    }
    bench::noteMachine(state, 1);
}

// 500 steps, each as the inspector takes it: the new position, the current
// row's id and the row index the list scrolls to.
void step500(benchmark::State& state) {
    const auto& finder = lines();
    const auto matches = finder.matches(markedWord);
    if (matches.size() < 500) {
        state.SkipWithError("fewer than 500 matches");
        return;
    }
    TranscriptRows::FindState find;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            TranscriptRows::step(find, +1, finder.rows(), matches);
            const auto current = TranscriptRows::currentID(find, finder.rows(), matches);
            benchmark::DoNotOptimize(finder.indexOf(*current));
        }
    }
    state.counters["matches"] = static_cast<double>(matches.size());
    state.counters["per_step"] = benchmark::Counter(
        500, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench::noteMachine(state, 1);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    episode();  // made once, outside the timings
    benchmark::RegisterBenchmark("OpenTab/lines", openTab)->Arg(0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OpenTab/turns", openTab)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadFileFloor", readFileFloor)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TypeQuery", typeQuery)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Step500", step500)->Unit(benchmark::kMillisecond);
    velmarin::bench::RatioReporter reporter(
        {{"OpenTab/lines/0", "ReadFileFloor", "tab ready with lines / file read floor (goal: under 150 ms)"},
         {"OpenTab/turns/1", "ReadFileFloor", "tab ready with turns / file read floor (goal: under 150 ms)"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
