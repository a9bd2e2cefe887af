// Queueing N download jobs on one podcast and asking isQueued for each, as the
// episode list does for every row; the cost must grow linearly with N. The
// reference is the same ids inserted into and looked up in a bare hash set.

#include "BenchReport.h"
#include "pipeline/EpisodePipeline.h"
#include "store/PodcastLifetime.h"
#include "support/MainQueue.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace velmarin;

std::vector<PipelineJob> jobs(const Uuid& podcast, std::int64_t count) {
    std::vector<PipelineJob> list;
    list.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        list.emplace_back(podcast, "https://cdn.example.com/episodes/" + std::to_string(i) + ".mp3",
                          "Episode " + std::to_string(i), "Night Shift");
    return list;
}

void BM_HashSetReference(benchmark::State& state) {
    const auto list = jobs(Uuid::random(), state.range(0));
    for (auto _ : state) {
        std::unordered_set<std::string> ids;
        for (const auto& job : list) ids.insert(job.id());
        std::int64_t found = 0;
        for (const auto& job : list) found += ids.contains(job.id()) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetComplexityN(state.range(0));
    velmarin::bench::noteMachine(state, 1);
}
BENCHMARK(BM_HashSetReference)->RangeMultiplier(2)->Range(625, 5000)->Complexity(benchmark::oN);

// Jobs queued one call at a time: each enqueue checks duplicates against
// everything already queued.
void BM_EnqueueOneByOneAndLookUp(benchmark::State& state) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.registerPodcast(podcast);
    const auto list = jobs(podcast, state.range(0));
    auto queue = std::make_shared<ManualMainQueue>();
    for (auto _ : state) {
        // Never started: the queue is not run, so every job stays waiting.
        auto pipeline = EpisodePipeline::create(
            PipelineKind::download, queue, lifetime,
            [](const PipelineJob&, const EpisodePipeline::Report&, std::stop_token) {});
        for (const auto& job : list) pipeline->enqueue(job);
        std::int64_t found = 0;
        for (const auto& job : list) found += pipeline->isQueued(job.id()) ? 1 : 0;
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        pipeline.reset();
        while (queue->runOne()) {}
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    velmarin::bench::noteMachine(state, 1);
}
BENCHMARK(BM_EnqueueOneByOneAndLookUp)->RangeMultiplier(2)->Range(625, 5000)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    return velmarin::bench::runWithRatios(
        argc, argv,
        {{"BM_EnqueueOneByOneAndLookUp/625", "BM_HashSetReference/625", "queue / hash set, 625 jobs"},
         {"BM_EnqueueOneByOneAndLookUp/5000", "BM_HashSetReference/5000", "queue / hash set, 5000 jobs"}});
}
