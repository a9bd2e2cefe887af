// Load on the worker's job interface through its TLS front, on loopback only:
// 64 clients at once, each submitting, polling and deleting 50 small jobs
// (and shorter runs of 5 and 1 jobs each).
// The worker holds one job at a time, so most submissions are answered 409
// and tried again; every answer counts as a request. Reports requests per
// second, the 99th-percentile latency of one request, what was left behind
// and how far the resident memory moved.
//
// Then one legitimate client alone, and the same client beside an attack
// from other loopback addresses: endless request lines, idle connections,
// heads sent a line at a time, wrong secrets and refused requests with large
// bodies. Reports the client's requests per second and the resident memory
// before and after.

#include <benchmark/benchmark.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ServedNode.h"
#include "remote/RemoteJobManifest.h"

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
    bench::ServedNode worker(secret, {"ggml-base.bin"});
    const std::string base = worker.url("");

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
                const RemoteSession session({}, worker.fingerprint());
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
    worker.server().stop();

    std::sort(latencies.begin(), latencies.end());
    const auto p99 = latencies.empty() ? 0.0 : latencies[(latencies.size() * 99) / 100];
    std::size_t leftFolders = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(worker.jobsRoot())) ++leftFolders;
    state.counters["requests"] = static_cast<double>(latencies.size());
    state.counters["requests_per_second"] = static_cast<double>(latencies.size()) / seconds;
    state.counters["p99_ms"] = p99;
    state.counters["busy_answers"] = static_cast<double>(busy.load());
    state.counters["refused_connections"] = static_cast<double>(refusedConnections.load());
    state.counters["failures"] = static_cast<double>(failures.load());
    state.counters["jobs_left"] = worker.node().currentJob() ? 1 : 0;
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

// Every wait on an attacker's connection ends after this.
constexpr std::chrono::seconds attackerGuard{5};

// One attacking TLS connection: sends `bytes` (a part at a time every
// `pause` when given) and reads until the worker closes.
void attackOnce(SSL_CTX* context, const std::string& from, std::uint16_t port, const std::string& bytes,
                std::chrono::milliseconds pause, const std::atomic<bool>& running) {
    const int fd = bench::connectFrom(from, port, attackerGuard);
    if (fd < 0) return;
    SSL* connection = SSL_new(context);
    SSL_set_fd(connection, fd);
    if (SSL_connect(connection) == 1) {
        const std::size_t part = pause.count() > 0 ? 16 : bytes.size();
        for (std::size_t at = 0; at < bytes.size() && running; at += part) {
            if (SSL_write(connection, bytes.data() + at, static_cast<int>(std::min(part, bytes.size() - at))) <= 0)
                break;
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
        }
        char buffer[4096];
        while (running && SSL_read(connection, buffer, sizeof buffer) > 0) {}
    }
    SSL_free(connection);
    ::close(fd);
    ERR_clear_error();
}

void BM_LegitimateClientBesideAnAttack(benchmark::State& state) {
    bench::ServedNode worker(secret);
    const std::uint16_t port = worker.port();
    constexpr std::chrono::seconds phase{5};

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    bench::Tally alone;
    bench::Tally beside;
    long memoryBefore = 0;
    long memoryAfter = 0;
    long attacks = 0;
    for (auto _ : state) {
        memoryBefore = residentKilobytes();
        alone = bench::statusRequests(worker, secret, phase);

        std::atomic<bool> running{true};
        std::atomic<long> attempts{0};
        const std::string endless(64 << 20, 'A');
        const std::string slowHead = "GET /v1/status HTTP/1.1\r\nHost: w\r\n" + std::string(4000, 'X');
        std::string refusedBody = "POST /v1/jobs HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer wrong\r\n"
                                  "Content-Type: application/json\r\nContent-Length: 67108864\r\n\r\n";
        refusedBody += std::string(64 << 20, 'B');
        const std::string guess = "GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer guess\r\n\r\n";
        struct Attacker {
            const char* from;
            const std::string* bytes;
            std::chrono::milliseconds pause;
            int threads;
        };
        const std::vector<Attacker> attackers = {
            {"127.0.0.2", &endless, std::chrono::milliseconds(0), 4},
            {"127.0.0.3", nullptr, std::chrono::milliseconds(0), 32},  // idle: no handshake
            {"127.0.0.4", &slowHead, std::chrono::milliseconds(200), 32},
            {"127.0.0.5", &guess, std::chrono::milliseconds(0), 4},
            {"127.0.0.6", &refusedBody, std::chrono::milliseconds(0), 4},
        };
        std::vector<std::thread> threads;
        for (const auto& attacker : attackers) {
            for (int i = 0; i < attacker.threads; ++i) {
                threads.emplace_back([&, attacker] {
                    while (running) {
                        ++attempts;
                        if (attacker.bytes == nullptr) {
                            const int fd = bench::connectFrom(attacker.from, port, attackerGuard);
                            char byte = 0;
                            if (fd >= 0) {
                                [[maybe_unused]] const auto got = ::recv(fd, &byte, 1, 0);
                                ::close(fd);
                            }
                            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        } else {
                            attackOnce(context, attacker.from, port, *attacker.bytes, attacker.pause, running);
                        }
                    }
                });
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        beside = bench::statusRequests(worker, secret, phase);
        memoryAfter = residentKilobytes();
        running = false;
        worker.server().stop();  // ends the attackers' connections
        for (auto& thread : threads) thread.join();
        attacks = attempts.load();
    }
    SSL_CTX_free(context);

    state.counters["alone_requests_per_second"] = alone.rate(phase);
    state.counters["beside_attack_requests_per_second"] = beside.rate(phase);
    state.counters["failed_alone"] = static_cast<double>(alone.failed);
    state.counters["failed_beside_attack"] = static_cast<double>(beside.failed);
    state.counters["attack_connections"] = static_cast<double>(attacks);
    state.counters["rss_before_kb"] = static_cast<double>(memoryBefore);
    state.counters["rss_during_attack_kb"] = static_cast<double>(memoryAfter);
}

BENCHMARK(BM_LegitimateClientBesideAnAttack)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
