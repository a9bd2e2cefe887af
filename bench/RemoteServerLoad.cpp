// Load on the worker's job interface through its TLS front, on loopback only:
// 64 clients at once, each submitting, polling and deleting 50 small jobs
// (and shorter runs of 5 and 1 jobs each).
// The worker holds one job at a time, so most submissions are answered 409
// and tried again; every answer counts as a request. Reports requests per
// second, the 99th-percentile latency of one request, what was left behind
// and how far the resident memory moved.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "remote/RemoteCredentials.h"
#include "remote/RemoteJobManifest.h"
#include "remote/RemoteNode.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteSession.h"
#include "remote/RemoteTLSIdentity.h"
#include "support/HttpClient.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace velmarin;
using Clock = std::chrono::steady_clock;

constexpr const char* secret = "load-test-secret";

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

RemoteJobManifest smallJob() {
    RemoteJobManifest manifest;
    manifest.id = Uuid::random();
    manifest.kind = RemoteJobKind::transcribe;
    manifest.title = "Episode";
    manifest.podcastTitle = "Show";
    manifest.episodeKey = "https://example.com/episode.mp3";
    manifest.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    manifest.inputs = {"audio.m4a"};
    RemoteTranscribeSpec spec;
    spec.modelFileName = "ggml-base.bin";
    manifest.transcribe = spec;
    return manifest;
}

// Arguments: clients, jobs per client.
void BM_JobsThroughTheTlsFront(benchmark::State& state) {
    const auto clients = static_cast<int>(state.range(0));
    const auto jobsEach = static_cast<int>(state.range(1));
    TemporaryFolder temporary("velmarin-bench-");
    const auto root = temporary.path() / "remote-jobs";
    RemoteNode::Configuration configuration;
    configuration.hello = {Uuid::random(), "Bench", "1.13.2", 2};
    configuration.jobsRoot = root;
    configuration.hardware = {"bench", "", 8, 0, std::int64_t{16} << 30};
    configuration.capabilities = [] {
        return RemoteCapabilities{{RemoteJobKind::transcribe}, {"ggml-base.bin"}, false, {}};
    };
    configuration.executor = {[](const auto&, const auto&, const auto&, std::stop_token) { return RemoteJobResult{}; }};
    auto node = RemoteNode::create(configuration);
    const auto identity = RemoteTLSIdentity::generate(std::chrono::system_clock::now());
    RemoteServer server(node, identity, std::make_shared<RemoteCredentials>(SecretRead::value(secret)));
    const std::uint16_t port = server.start(0);
    const std::string base = "https://127.0.0.1:" + std::to_string(port) + "/v1/";

    std::mutex mutex;
    std::vector<double> latencies;  // milliseconds
    std::atomic<long> busy{0};
    std::atomic<long> refusedConnections{0};
    std::atomic<long> failures{0};
    const long memoryBefore = residentKilobytes();
    double seconds = 0;

    for (auto _ : state) {
        const auto began = Clock::now();
        std::vector<std::thread> threads;
        for (int client = 0; client < clients; ++client) {
            threads.emplace_back([&] {
                const RemoteSession session({}, identity.fingerprint());
                std::vector<double> own;
                const auto send = [&](const std::string& method, const std::string& path, std::string body,
                                      const char* contentType) {
                    HttpRequest request;
                    request.method = method;
                    request.url = base + path;
                    request.body = std::move(body);
                    request.headers = {{"Authorization", std::string("Bearer ") + secret}};
                    if (contentType) request.headers.emplace_back("Content-Type", contentType);
                    for (;;) {
                        const auto sent = Clock::now();
                        try {
                            const auto response = session.send(request);
                            own.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                            return response.status;
                        } catch (const HttpError&) {
                            ++refusedConnections;  // more clients than bridges
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                    }
                };
                for (int job = 0; job < jobsEach; ++job) {
                    const auto manifest = smallJob();
                    int status = 0;
                    while ((status = send("POST", "jobs", manifest.toJson().dump(), "application/json")) == 409) {
                        ++busy;
                        // Another client holds the one job slot; ask again shortly.
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    const std::string path = "jobs/" + manifest.id.text();
                    if (status != 202 || send("GET", path, {}, nullptr) != 200 ||
                        send("DELETE", path, {}, nullptr) != 204) {
                        ++failures;
                    }
                }
                std::lock_guard lock(mutex);
                latencies.insert(latencies.end(), own.begin(), own.end());
            });
        }
        for (auto& thread : threads) thread.join();
        seconds = std::chrono::duration<double>(Clock::now() - began).count();
    }
    server.stop();

    std::sort(latencies.begin(), latencies.end());
    const auto p99 = latencies.empty() ? 0.0 : latencies[(latencies.size() * 99) / 100];
    std::size_t leftFolders = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root)) ++leftFolders;
    state.counters["requests"] = static_cast<double>(latencies.size());
    state.counters["requests_per_second"] = static_cast<double>(latencies.size()) / seconds;
    state.counters["p99_ms"] = p99;
    state.counters["busy_answers"] = static_cast<double>(busy.load());
    state.counters["refused_connections"] = static_cast<double>(refusedConnections.load());
    state.counters["failures"] = static_cast<double>(failures.load());
    state.counters["jobs_left"] = node->currentJob() ? 1 : 0;
    state.counters["folders_left"] = static_cast<double>(leftFolders);
    state.counters["rss_growth_kb"] = static_cast<double>(residentKilobytes() - memoryBefore);
}

// The full load, and short runs of the same shape for a quick look.
BENCHMARK(BM_JobsThroughTheTlsFront)
    ->Args({64, 50})
    ->Args({64, 5})
    ->Args({64, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
