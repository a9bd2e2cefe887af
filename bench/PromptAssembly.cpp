// Assembling one episode's prompt input for a long transcript with speaker turns,
// against the bare grapheme count over the same text (the floor of any cut
// counted in user-perceived characters).

#include "BenchReport.h"
#include "analysis/PromptAssembler.h"
#include "support/Text.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velmarin;

std::string speakerTranscript(std::size_t characters) {
    static const char* names[] = {"Anna Berg", "Speaker 2", "J\u00f3n Smith"};
    std::string text;
    std::size_t turn = 0;
    while (text.size() < characters) {
        if (!text.empty()) text += '\n';
        text += names[turn % 3];
        text += ": So what we found in the archive was a letter from 1921, and it changes the story. ";
        text += "Right, and nobody had read it since \u2014 it was filed under the wrong name.";
        ++turn;
    }
    text.resize(characters);  // ASCII tail, so bytes and characters agree closely
    return text;
}

AnalyzerConfig config(std::int64_t limit) {
    auto settings = AnalyzerConfig::standard("Night Shift", "Jane Doe");
    settings.maxTranscriptChars = limit;
    return settings;
}

const PromptAssembler::InputFormat english{"en_US", "UTC"};

void BM_GraphemeCountReference(benchmark::State& state) {
    const std::string transcript = speakerTranscript(300000);
    for (auto _ : state) benchmark::DoNotOptimize(text::graphemeCount(transcript));
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_GraphemeCountReference)->Unit(benchmark::kMillisecond);

void BM_EpisodeInputWhole(benchmark::State& state) {
    const std::string transcript = speakerTranscript(300000);
    const auto settings = config(300000);
    for (auto _ : state) {
        auto input = PromptAssembler::input("Episode 12: The Archive", TimePoint{std::chrono::seconds{1709640000}},
                                            "Show notes with links.", transcript, settings, true, english);
        benchmark::DoNotOptimize(input);
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_EpisodeInputWhole)->Unit(benchmark::kMillisecond);

void BM_EpisodeInputCut(benchmark::State& state) {
    const std::string transcript = speakerTranscript(300000);
    const auto settings = config(100000);
    for (auto _ : state) {
        auto input = PromptAssembler::input("Episode 12: The Archive", TimePoint{std::chrono::seconds{1709640000}},
                                            "Show notes with links.", transcript, settings, true, english);
        benchmark::DoNotOptimize(input);
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_EpisodeInputCut)->Unit(benchmark::kMillisecond);

void BM_SystemPromptAndSchema(benchmark::State& state) {
    const auto settings = config(300000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(PromptAssembler::systemPrompt(settings, "Night Shift"));
        benchmark::DoNotOptimize(PromptAssembler::schemaData(settings));
        benchmark::DoNotOptimize(PromptAssembler::fingerprint(settings, "Night Shift"));
    }
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_SystemPromptAndSchema)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return velmarin::bench::runWithRatios(
        argc, argv,
        {{"BM_EpisodeInputWhole", "BM_GraphemeCountReference", "whole episode input / grapheme count"},
         {"BM_EpisodeInputCut", "BM_GraphemeCountReference", "cut episode input / grapheme count"}});
}
