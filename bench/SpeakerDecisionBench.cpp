// One speaker decision in a podcast of 1,000 diarized episodes, as the model
// runs it: a review decision (confirm one voice as a guest, re-match every
// episode, write what changed, save the registry) and a naming decision (one
// episode's voice confirmed, then every other episode re-matched), each as one
// write of the podcast. Also the registry read every worker step does.
//
// Each episode is one hour: two hosts, a guest and a short stray voice over
// 400 turns. The registry holds both hosts with 20 reference voices each and
// 100 guests with 2 each. Goal: a decision under 50 ms.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "BenchReport.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/DiarizationIndex.h"
#include "speakers/SpeakerIdentifier.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastLifetime.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

constexpr int episodeCount = 1000;
constexpr int guestCount = 100;
constexpr std::size_t dimensions = 256;
constexpr double threshold = 0.3;

std::vector<float> unit(std::vector<float> v) {
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    for (float& x : v) x = static_cast<float>(x / std::sqrt(norm));
    return v;
}

struct Fixture {
    TemporaryFolder root{"velmarin-bench-decisions-"};
    PodcastFolder folder{root.path()};
    PodcastLifetime lifetime;
    Uuid podcast = Uuid::random();
    SpeakerRegistry registry;
    std::vector<Uuid> guests;
    std::shared_ptr<DiarizationIndex> index;

    static std::string stem(int episode) {
        char text[32];
        std::snprintf(text, sizeof text, "episode-%04d", episode);
        return text;
    }

    Fixture() {
        std::mt19937 random(7);
        std::normal_distribution<float> gauss;
        const auto centre = [&] {
            std::vector<float> v(dimensions);
            for (auto& x : v) x = gauss(random);
            return unit(std::move(v));
        };
        // A voice heard in one episode: its person's centre plus a little noise.
        const auto heard = [&](const std::vector<float>& person) {
            auto v = person;
            for (auto& x : v) x += 0.35f * gauss(random) / std::sqrt(float(dimensions));
            return unit(std::move(v));
        };
        const auto hostA = centre(), hostB = centre();
        std::vector<std::vector<float>> guestVoices;
        for (int g = 0; g < guestCount; ++g) guestVoices.push_back(centre());

        lifetime.registerPodcast(podcast);
        GlobalSpeaker a{Uuid::random(), "Host A", {}, {}}, b{Uuid::random(), "Host B", {}, {}};
        for (int e = 0; e < 20; ++e) {
            a.addReference({heard(hostA), stem(e), 1500});
            b.addReference({heard(hostB), stem(e), 1300});
        }
        registry.speakers = {a, b};
        for (int g = 0; g < guestCount; ++g) {
            GlobalSpeaker guest{Uuid::random(), "Guest " + std::to_string(g), {}, {}};
            for (int k = 0; k < 2; ++k) guest.addReference({heard(guestVoices[g]), stem(g + k * guestCount), 600});
            guests.push_back(guest.id);
            registry.speakers.push_back(std::move(guest));
        }
        registry.save(folder);

        std::filesystem::create_directories(folder.diarizationDirectory());
        for (int e = 0; e < episodeCount; ++e) {
            Diarization d;
            d.episodeKey = "https://example.com/episodes/" + std::to_string(e);
            d.model = "sonquill-offline-vbx";
            d.duration = 3600;
            d.diarizeSeconds = 95;
            const char* labels[] = {"S1", "S2", "S3", "S4"};
            const std::vector<float>* people[] = {&hostA, &hostB, &guestVoices[e % guestCount], nullptr};
            double spoken[4] = {};
            for (int turn = 0; turn < 400; ++turn) {
                const int who = turn % 13 == 12 ? 3 : turn % 3;
                const double start = turn * 9.0, end = start + (who == 3 ? 1.5 : 8.25);
                d.segments.push_back({labels[who], start, end});
                spoken[who] += end - start;
            }
            for (int c = 0; c < 4; ++c)
                d.clusters.push_back({labels[c],
                                      people[c] ? heard(*people[c]) : centre(),
                                      spoken[c],
                                      std::nullopt,
                                      std::nullopt,
                                      false,
                                      {}});
            SpeakerIdentifier::assign(d, registry, threshold);
            // The bytes DiarizationFiles::save writes, without a sync per file:
            // a thousand syncs cost the set-up a minute and change nothing measured.
            std::ofstream(DiarizationFiles::url(stem(e), folder), std::ios::binary) << prettyJson(d.toJson());
        }
        settle();
        // As a podcast that was open before: every record held, its file settled.
        index = std::make_shared<DiarizationIndex>(folder, lifetime.access(podcast));
        index->refresh();
    }

    // A podcast's files are mostly older than a few seconds; content changed
    // just now is read again before it is trusted.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(3500)); }
};

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Confirms episode e's guest voice as that guest: a new reference voice for
// the guest, so every episode is matched against a changed registry.
void reviewDecision(Fixture& f, int e, bool refreshFirst) {
    const auto guest = f.guests[static_cast<std::size_t>(e % guestCount)];
    const SpeakerDecisions decisions{{{Fixture::stem(e), "", "S3", 0, 0.8}}, {}, {}};
    f.lifetime.mutate(f.podcast, {}, [&] {
        if (refreshFirst) f.index->refresh();
        auto result = f.index->resolve(decisions, guest, f.registry, threshold);
        result.registry.save(f.folder);
        f.registry = std::move(result.registry);
    });
}

void BM_ReviewDecision(benchmark::State& state) {
    auto& f = fixture();
    const bool refreshFirst = state.range(0) != 0;
    // Each decision is on an episode not decided before in this run, as a
    // review goes: deciding one voice twice says nothing new.
    static int e = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) reviewDecision(f, (e++ * 37) % episodeCount, refreshFirst);
    // Every thread's CPU time: the wall time of a decision waits on the disk's
    // syncs, which a busy machine stretches far more than the work.
    state.counters["process_cpu_ms"] = (processCpuSeconds() - cpuBefore) * 1000 /
                                       static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(refreshFirst ? "refresh, resolve, save" : "resolve, save");
    bench::noteMachine(state, static_cast<int>(std::min(8u, std::thread::hardware_concurrency())));
}
BENCHMARK(BM_ReviewDecision)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(12)->Repetitions(5);

// Names episode e's stray voice as a host, then re-matches every episode.
void BM_NamingDecision(benchmark::State& state) {
    auto& f = fixture();
    static int e = 0;
    for (auto _ : state) {
        const int episode = (e++ * 53) % episodeCount;
        const auto host = f.registry.speakers[static_cast<std::size_t>(e % 2)].id;
        f.lifetime.mutate(f.podcast, {}, [&] {
            auto d = DiarizationFiles::load(Fixture::stem(episode), f.folder);
            if (!d) return;
            auto registry = f.registry;
            SpeakerIdentifier::confirm(*d, "S4", host, registry, Fixture::stem(episode));
            DiarizationFiles::save(*d, DiarizationFiles::url(Fixture::stem(episode), f.folder));
            registry.save(f.folder);
            f.registry = registry;
            f.index->rescore(registry, threshold);
        });
    }
    bench::noteMachine(state, static_cast<int>(std::min(8u, std::thread::hardware_concurrency())));
}
BENCHMARK(BM_NamingDecision)->Unit(benchmark::kMillisecond)->Iterations(12)->Repetitions(5);

// What a worker step does before it matches a new diarization.
void BM_WorkerRegistryRead(benchmark::State& state) {
    auto& f = fixture();
    // Once, not on each of the library's calls.
    static const bool settled = (Fixture::settle(), true);
    benchmark::DoNotOptimize(settled);
    for (auto _ : state) benchmark::DoNotOptimize(SpeakerRegistry::load(f.folder));
    bench::noteMachine(state, 1);
}
BENCHMARK(BM_WorkerRegistryRead)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace
}  // namespace velmarin

int main(int argc, char** argv) { return velmarin::bench::runWithRatios(argc, argv, {}); }
