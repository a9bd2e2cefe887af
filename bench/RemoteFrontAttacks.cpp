// A legitimate client beside attacks on the worker's job interface from
// several loopback addresses, each attack in its own run:
//
//   silent_bridges:  4 addresses × 8 connections that finish the TLS
//                    handshake and then say nothing, reconnecting when closed;
//   bare_connections: 8 addresses × 8 TCP connections that never start a
//                    handshake, reconnecting when closed;
//   throttled_and_direct: wrong secrets over TLS from 4 addresses (8 at a
//                    time each), beside 48 connections made straight to the
//                    loopback port that never finish their head;
//   rotating_guesses: wrong secrets from 16 threads, each rotating over 250
//                    addresses of its own (4,000 in all).
//
// The legitimate client (127.0.0.1, which has used the secret before, as a
// paired computer has) asks for the status one request after another. The
// reference is the same client alone on the same server just before. Reports
// the client's success rate and requests per second beside the attack and
// alone, and for the guessing attacks the secrets checked per second (the
// answers that were not told to wait).

#include <benchmark/benchmark.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ServedNode.h"

namespace {

using namespace velmarin;

constexpr const char* secret = "front-attack-secret";
constexpr std::chrono::seconds referenceTime{3};
constexpr std::chrono::seconds attackTime{5};

// Every wait on an attacker's connection ends after this, so attackers see `running` go off.
constexpr std::chrono::seconds attackerGuard{3};

// Reads until the other side closes, the guard runs out with `running` off, or an error.
void holdUntilClosed(int fd, SSL* tls, const std::atomic<bool>& running) {
    char buffer[4096];
    while (true) {
        const long got = tls != nullptr ? SSL_read(tls, buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && running) continue;
        return;
    }
}

// One TLS exchange: handshake, `bytes` (none: silent), then reads until closed.
// The status of the answer, 0 when none came.
int tlsExchange(SSL_CTX* context, const std::string& from, std::uint16_t port, const std::string& bytes,
                const std::atomic<bool>& running) {
    const int fd = bench::connectFrom(from, port, attackerGuard);
    if (fd < 0) return 0;
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, fd);
    int status = 0;
    if (SSL_connect(tls) == 1) {
        if (bytes.empty()) {
            holdUntilClosed(fd, tls, running);
        } else if (SSL_write(tls, bytes.data(), static_cast<int>(bytes.size())) > 0) {
            char head[16] = {};
            if (SSL_read(tls, head, sizeof head - 1) >= 12) status = std::atoi(head + 9);
        }
    }
    SSL_free(tls);
    ::close(fd);
    ERR_clear_error();
    return status;
}

struct Attack {
    const char* name;
    // Starts the attack's threads; they end once `running` is off.
    std::function<void(std::vector<std::thread>&, std::uint16_t port, std::uint16_t backendPort, SSL_CTX*,
                       std::atomic<bool>& running, std::atomic<long>& checked, std::atomic<long>& throttled)>
        start;
};

const std::string guess = "GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer guess-guess-guess\r\n\r\n";

void countAnswer(int status, std::atomic<long>& checked, std::atomic<long>& throttled) {
    if (status == 401) ++checked;
    if (status == 429) ++throttled;
}

const std::vector<Attack>& attacks() {
    static const std::vector<Attack> all = {
        {"silent_bridges",
         [](auto& threads, std::uint16_t port, std::uint16_t, SSL_CTX* context, auto& running, auto&, auto&) {
             for (int address = 0; address < 4; ++address) {
                 for (int i = 0; i < 8; ++i) {
                     threads.emplace_back([&running, context, port, address] {
                         const std::string from = "127.0.1." + std::to_string(10 + address);
                         while (running) tlsExchange(context, from, port, {}, running);
                     });
                 }
             }
         }},
        {"bare_connections",
         [](auto& threads, std::uint16_t port, std::uint16_t, SSL_CTX*, auto& running, auto&, auto&) {
             for (int address = 0; address < 8; ++address) {
                 for (int i = 0; i < 8; ++i) {
                     threads.emplace_back([&running, port, address] {
                         const std::string from = "127.0.2." + std::to_string(10 + address);
                         while (running) {
                             const int fd = bench::connectFrom(from, port, attackerGuard);
                             if (fd < 0) continue;
                             holdUntilClosed(fd, nullptr, running);
                             ::close(fd);
                         }
                     });
                 }
             }
         }},
        {"throttled_and_direct",
         [](auto& threads, std::uint16_t port, std::uint16_t backendPort, SSL_CTX* context, auto& running,
            auto& checked, auto& throttled) {
             for (int address = 0; address < 4; ++address) {
                 for (int i = 0; i < 8; ++i) {
                     threads.emplace_back([&, context, port, address] {
                         const std::string from = "127.0.3." + std::to_string(10 + address);
                         while (running)
                             countAnswer(tlsExchange(context, from, port, guess, running), checked, throttled);
                     });
                 }
             }
             for (int i = 0; i < 48; ++i) {
                 threads.emplace_back([&running, backendPort] {
                     while (running) {
                         const int fd = bench::connectFrom("127.0.0.1", backendPort, attackerGuard);
                         if (fd < 0) continue;
                         [[maybe_unused]] const auto sent = ::send(fd, "GET /v1/status HTTP/1.1\r\n", 25, MSG_NOSIGNAL);
                         holdUntilClosed(fd, nullptr, running);
                         ::close(fd);
                     }
                 });
             }
         }},
        {"rotating_guesses",
         [](auto& threads, std::uint16_t port, std::uint16_t, SSL_CTX* context, auto& running, auto& checked,
            auto& throttled) {
             for (int thread = 0; thread < 16; ++thread) {
                 threads.emplace_back([&, context, port, thread] {
                     for (int n = 0; running; n = (n + 1) % 250) {
                         const std::string from = "127." + std::to_string(10 + thread) + ".0." + std::to_string(1 + n);
                         countAnswer(tlsExchange(context, from, port, guess, running), checked, throttled);
                     }
                 });
             }
         }},
    };
    return all;
}

void BM_LegitimateClientBesideAnAttack(benchmark::State& state) {
    const Attack& attack = attacks().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(attack.name);
    bench::ServedNode worker(secret);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());

    bench::Tally alone;
    bench::Tally beside;
    long checked = 0;
    long throttled = 0;
    for (auto _ : state) {
        alone = bench::statusRequests(worker, secret, referenceTime);
        std::atomic<bool> running{true};
        std::atomic<long> checkedNow{0};
        std::atomic<long> throttledNow{0};
        std::vector<std::thread> threads;
        attack.start(threads, worker.port(), *worker.server().backendPort(), context, running, checkedNow,
                     throttledNow);
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the attack in place first
        const long checkedBefore = checkedNow.load();
        beside = bench::statusRequests(worker, secret, attackTime);
        checked = checkedNow.load() - checkedBefore;
        throttled = throttledNow.load();
        running = false;
        worker.server().stop();  // ends the attackers' connections
        for (auto& thread : threads) thread.join();
    }
    SSL_CTX_free(context);

    state.counters["success_rate_alone"] = alone.successRate();
    state.counters["requests_per_second_alone"] = alone.rate(referenceTime);
    state.counters["success_rate_beside_attack"] = beside.successRate();
    state.counters["requests_per_second_beside_attack"] = beside.rate(attackTime);
    state.counters["failed_beside_attack"] = static_cast<double>(beside.failed);
    state.counters["secrets_checked_per_second"] = static_cast<double>(checked) / attackTime.count();
    state.counters["told_to_wait"] = static_cast<double>(throttled);
}

BENCHMARK(BM_LegitimateClientBesideAnAttack)->DenseRange(0, 3)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
