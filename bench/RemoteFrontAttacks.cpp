// Attacks on the worker's job interface, each in its own run beside three
// legitimate clients that ask every 0.5 s: one that proved the secret before
// the attack (127.0.0.1, as a paired computer has, unless the row says
// otherwise) asking for the status; a first contact, each of whose status
// requests comes from an address the worker has never seen; and a new
// computer that polls from one address never seen before the attack, a hello
// then the status each time (its counters count both). Rows:
//
//   answered_unread_N:  N addresses, each sending whole "GET /v1/hello"
//                       requests on up to 8 connections (256 in all) that
//                       never read the answer and reconnect once closed;
//   silent_tls_N:       N addresses holding TCP connections that never start
//                       the handshake;
//   silent_tls_250_delay_D: the same from 250 addresses, the first contact
//                       starting its handshake D ms after it connected;
//   slowloris_N:        N addresses trickling a head, a byte a second;
//   late_heads_N:       N addresses sending a whole head 9.5 s after the
//                       handshake;
//   one_slash64:        8 idle connections from 2001:db8:1:2::a, the first
//                       contacts from other addresses of the same /64;
//   one_slash64_pair:   8 idle connections each from 2001:db8:1:2::20 and
//                       ::21, the trusted client at ::10 and the first
//                       contacts elsewhere in the same /64;
//   one_slash64_pair_tls: the same with connections whose handshake is done
//                       and that send nothing (idle bridges);
//   one_slash64_churn_8: 8 addresses of that /64 reconnecting as soon as
//                       closed, 8 connections each, the first contacts
//                       elsewhere in it;
//   one_slash24_N:      N addresses of 127.50.0.0/24 doing the same, the
//                       first contacts from other addresses of that /24;
//   link_local:         8 idle connections from fe80::a, the first contacts
//                       from other link-local addresses on the same link;
//   guessing_32:        wrong secrets from 32 addresses as fast as answered;
//   guessing_32_restart: the same, the worker restarted once the attack is
//                       in place and the clients asking from right after it
//                       (trust read back from its file);
//   guessing_link_local_256: wrong secrets from 256 link-local addresses of
//                       one link, the first contacts from other networks;
//   guessing_networks_N: wrong secrets from N IPv4 /24s in turn, 64 at a
//                       time, each answered 429 or 401 as fast as answered;
//   paced_silent_N:     N networks, each holding one TCP connection that
//                       never starts the handshake and opening the next 10 s
//                       after the last, however soon it was closed;
//   paced_tls_N:        the same with handshakes done, then nothing sent.
//
// Each legitimate request has 5 s to be answered 200. The process runs in a
// network namespace of its own when it may make one (root), with a dummy
// veth pair "door0"/"door1" for the IPv6 rows, which are skipped otherwise. Every
// attacker thread ends once its row ends; every row is bounded in time.

#include <benchmark/benchmark.h>

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchReport.h"
#include "remote/RemoteCredentials.h"
#include "remote/RemoteNode.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteTLSIdentity.h"
#include "remote/RemoteTrustedPeers.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace velmarin;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* secret = "front-attack-secret";
constexpr auto warmUp = 2s;
constexpr auto attackTime = 12s;
constexpr auto pollEvery = 500ms;
constexpr int requestGuard = 5;  // seconds for one legitimate request
bool haveNamespace = false;

// A node whose jobs end at once behind its TLS front, trust kept in a file,
// so that a restart reads back who proved the secret.
class Worker {
public:
    Worker()
        : folder_("door-bench-"), identity_(RemoteTLSIdentity::generate(std::chrono::system_clock::now())),
          credentials_(std::make_shared<RemoteCredentials>(SecretRead::value(secret))) {
        start();
    }
    ~Worker() {
        if (server_) server_->stop();
    }
    std::uint16_t port() const { return port_; }
    void restart() {
        server_->stop();
        server_.reset();
        start();
    }
    void stop() { server_->stop(); }

private:
    void start() {
        RemoteNode::Configuration configuration;
        configuration.hello = {Uuid::random(), "Bench", "1.13.2", 2};
        configuration.jobsRoot = folder_.path() / "remote-jobs";
        configuration.hardware = {"bench", "", 8, 0, std::int64_t{16} << 30};
        configuration.capabilities = [] { return RemoteCapabilities{{RemoteJobKind::transcribe}, {}, false, {}}; };
        configuration.executor = {
            [](const auto&, const auto&, const auto&, std::stop_token) { return RemoteJobResult{}; }};
        auto clock = std::make_shared<SystemClock>();
        server_ = std::make_unique<RemoteServer>(
            RemoteNode::create(std::move(configuration)), identity_, credentials_,
            RemoteServer::Options{
                .trustedPeers = std::make_shared<RemoteTrustedPeers>(clock, folder_.path() / "remote-trust.json")});
        port_ = server_->start(port_);
    }

    TemporaryFolder folder_;
    RemoteTLSIdentity identity_;
    std::shared_ptr<RemoteCredentials> credentials_;
    std::unique_ptr<RemoteServer> server_;
    std::uint16_t port_ = 0;
};

// Where a peer connects from and to: 127.x.y.z to 127.0.0.1, or an IPv6
// address of door0 to the worker's own on it.
struct Route {
    std::string from;
    std::string to;
};

Route v4(const std::string& from) { return {from, "127.0.0.1"}; }

int connectRoute(const Route& route, std::uint16_t port, int guardSeconds) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* source = nullptr;
    addrinfo* target = nullptr;
    if (::getaddrinfo(route.from.c_str(), "0", &hints, &source) != 0) return -1;
    if (::getaddrinfo(route.to.c_str(), std::to_string(port).c_str(), &hints, &target) != 0) {
        ::freeaddrinfo(source);
        return -1;
    }
    int fd = ::socket(target->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        timeval wait{guardSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::bind(fd, source->ai_addr, source->ai_addrlen) != 0 ||
            ::connect(fd, target->ai_addr, target->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(source);
    ::freeaddrinfo(target);
    return fd;
}

SSL_CTX* clientContext() {
    static SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    return context;
}

// Waits, without reading, until the worker closes or `running` goes off.
void waitForClose(int fd, const std::atomic<bool>& running) {
    while (running) {
        pollfd closed{fd, POLLRDHUP, 0};
        if (::poll(&closed, 1, 200) != 0) return;
    }
}

// Sleeps in slices so a row's end is seen at once.
void nap(std::chrono::milliseconds total, const std::atomic<bool>& running) {
    const auto end = SteadyClock::now() + total;
    while (running && SteadyClock::now() < end) std::this_thread::sleep_for(50ms);
}

// One TLS request, its handshake started `delay` after the connection; the
// answer's status, 0 when none came.
int exchange(const Route& route, std::uint16_t port, const std::string& request, int guard = requestGuard,
             std::chrono::milliseconds delay = 0ms) {
    const int fd = connectRoute(route, port, guard);
    if (fd < 0) return 0;
    if (delay > 0ms) std::this_thread::sleep_for(delay);
    SSL* tls = SSL_new(clientContext());
    SSL_set_fd(tls, fd);
    int status = 0;
    if (SSL_connect(tls) == 1 && SSL_write(tls, request.data(), static_cast<int>(request.size())) > 0) {
        std::string answer;
        char buffer[4096];
        int got = 0;
        while ((got = SSL_read(tls, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.size() >= 12 && answer.starts_with("HTTP/1.")) status = std::atoi(answer.c_str() + 9);
    }
    SSL_free(tls);
    ::close(fd);
    ERR_clear_error();
    return status;
}

std::string request(const std::string& path, const std::string& token) {
    return "GET " + path + " HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

struct Tally {
    std::atomic<long> asked{0};
    std::atomic<long> answered{0};
    double rate() const { return asked == 0 ? 0 : static_cast<double>(answered) / static_cast<double>(asked); }
};

// A hello, then the status, every 0.5 s from `route` until `running` goes off.
void pollAsNewComputer(const Route& route, const Worker& worker, Tally& tally, const std::atomic<bool>& running) {
    while (running) {
        const auto next = SteadyClock::now() + pollEvery;
        for (const auto& path : {"/v1/hello", "/v1/status"}) {
            ++tally.asked;
            if (exchange(route, worker.port(), request(path, secret)) == 200) ++tally.answered;
        }
        while (running && SteadyClock::now() < next) std::this_thread::sleep_for(20ms);
    }
}

// Status every 0.5 s until `running` goes off, the n-th request from `route(n)`.
void poll(const std::function<Route(int)>& route, const Worker& worker, Tally& tally, const std::atomic<bool>& running,
          std::chrono::milliseconds delay = 0ms) {
    for (int n = 0; running; ++n) {
        const auto next = SteadyClock::now() + pollEvery;
        ++tally.asked;
        if (exchange(route(n), worker.port(), request("/v1/status", secret), requestGuard, delay) == 200)
            ++tally.answered;
        while (running && SteadyClock::now() < next) std::this_thread::sleep_for(20ms);
    }
}

struct Context {
    Worker& worker;
    const std::atomic<bool>& running;
    std::vector<std::thread>& threads;
};

// `perAddress` threads for each of `addresses` addresses running `loop`.
void spread(Context& context, int addresses, int perAddress, const std::function<Route(int)>& address,
            const std::function<void(const Route&, Context&)>& loop) {
    for (int a = 0; a < addresses; ++a) {
        for (int i = 0; i < perAddress; ++i) {
            context.threads.emplace_back([&context, route = address(a), loop] { loop(route, context); });
        }
    }
}

Route attacker(int a) { return v4("127.1." + std::to_string(a / 200) + "." + std::to_string(1 + a % 200)); }

int share(int addresses) { return std::max(1, std::min(8, 256 / addresses)); }

// Connects from `route` again and again while the attack runs, handing each
// connection whose handshake went through to `use`.
void eachHandshake(const Route& route, Context& context, const std::function<void(SSL*, int)>& use) {
    while (context.running) {
        const int fd = connectRoute(route, context.worker.port(), 1);
        if (fd < 0) {
            nap(50ms, context.running);
            continue;
        }
        SSL* tls = SSL_new(clientContext());
        SSL_set_fd(tls, fd);
        if (SSL_connect(tls) == 1) use(tls, fd);
        SSL_free(tls);
        ::close(fd);
        ERR_clear_error();
    }
}

void answeredUnread(const Route& route, Context& context) {
    const std::string hello = "GET /v1/hello HTTP/1.1\r\nHost: w\r\n\r\n";
    eachHandshake(route, context, [&](SSL* tls, int fd) {
        if (SSL_write(tls, hello.data(), static_cast<int>(hello.size())) > 0) waitForClose(fd, context.running);
    });
}

void silent(const Route& route, Context& context) {
    while (context.running) {
        const int fd = connectRoute(route, context.worker.port(), 1);
        if (fd < 0) {
            nap(50ms, context.running);
            continue;
        }
        waitForClose(fd, context.running);
        ::close(fd);
    }
}

// A head a byte a second, or whole after `late`.
void slowHead(const Route& route, Context& context, std::chrono::milliseconds late) {
    const std::string head = "GET /v1/hello HTTP/1.1\r\nHost: w\r\n\r\n";
    eachHandshake(route, context, [&](SSL* tls, int fd) {
        if (late > 0ms) {
            nap(late, context.running);
            if (SSL_write(tls, head.data(), static_cast<int>(head.size())) > 0) waitForClose(fd, context.running);
        } else {
            for (std::size_t i = 0; i < head.size() && context.running; ++i) {
                if (SSL_write(tls, head.data() + i, 1) <= 0) break;
                nap(1000ms, context.running);
            }
        }
    });
}

void guessing(const Route& route, Context& context) {
    while (context.running) exchange(route, context.worker.port(), request("/v1/status", "wrong-guess-guess"), 2);
}

// Network `a` of many: an IPv4 /24 of its own, none of those the clients use.
Route network(int a) { return v4("127." + std::to_string(10 + a / 256) + "." + std::to_string(a % 256) + ".1"); }

// Wrong secrets from `networks` networks in turn, spread over 64 threads.
void guessingInTurn(Context& context, int networks) {
    constexpr int threads = 64;
    for (int t = 0; t < threads; ++t) {
        context.threads.emplace_back([&context, networks, t] {
            for (int a = t; context.running; a = a + threads < networks ? a + threads : t) {
                exchange(network(a), context.worker.port(), request("/v1/status", "wrong-guess-guess"), 2);
            }
        });
    }
}

// One connection at a time from `route`, opened `every` after the last, held
// until closed: with a handshake done when `handshake`, else none started.
void paced(const Route& route, Context& context, bool handshake, std::chrono::milliseconds every) {
    while (context.running) {
        const auto next = SteadyClock::now() + every;
        const int fd = connectRoute(route, context.worker.port(), 1);
        if (fd >= 0) {
            SSL* tls = nullptr;
            if (handshake) {
                tls = SSL_new(clientContext());
                SSL_set_fd(tls, fd);
                SSL_connect(tls);  // held whether or not it went through
            }
            waitForClose(fd, context.running);
            if (tls != nullptr) SSL_free(tls);
            ::close(fd);
            ERR_clear_error();
        }
        nap(std::chrono::duration_cast<std::chrono::milliseconds>(next - SteadyClock::now()), context.running);
    }
}

void idleTls(const Route& route, Context& context) {
    eachHandshake(route, context, [&](SSL*, int fd) { waitForClose(fd, context.running); });
}

// First contacts: the namespace's door0 holds this many of each IPv6 kind.
constexpr int firstContactsOnDoor = 32;

struct Row {
    std::string name;
    std::function<Route(int)> fresh;  // the first contact's n-th request
    bool needsNamespace = false;
    std::function<void(Context&)> start;
    std::function<void(Worker&)> during = {};        // once the attack is in place, before the clients ask
    std::chrono::milliseconds handshakeDelay = 0ms;  // the first contact's, after it connected
    Route trusted = v4("127.0.0.1");
    std::optional<Route> polling = {};  // the new computer that polls; its own network when none
};

// Request n of row `row` from an IPv4 address never used before.
std::function<Route(int)> firstContacts(int row) {
    return [row](int n) {
        return v4("127." + std::to_string(100 + row) + "." + std::to_string(n / 250) + "." +
                  std::to_string(1 + n % 250));
    };
}

// Two hexadecimal digits at least.
std::string hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

Route fixed(const std::string& from, const std::string& to, int) { return {from, to}; }

std::vector<Row> rows() {
    std::vector<Row> all;
    const auto next = [&] { return firstContacts(static_cast<int>(all.size())); };
    for (const int n : {4, 16, 64, 250}) {
        all.push_back({"answered_unread_" + std::to_string(n), next(), false,
                       [n](Context& c) { spread(c, n, share(n), attacker, answeredUnread); }});
    }
    for (const int n : {64, 250}) {
        all.push_back({"silent_tls_" + std::to_string(n), next(), false,
                       [n](Context& c) { spread(c, n, share(n), attacker, silent); }});
        all.push_back({"slowloris_" + std::to_string(n), next(), false, [n](Context& c) {
                           spread(c, n, share(n), attacker, [](const Route& r, Context& x) { slowHead(r, x, 0ms); });
                       }});
        all.push_back({"late_heads_" + std::to_string(n), next(), false, [n](Context& c) {
                           spread(c, n, share(n), attacker, [](const Route& r, Context& x) { slowHead(r, x, 9500ms); });
                       }});
    }
    for (const auto delay : {20ms, 50ms, 100ms}) {
        all.push_back({"silent_tls_250_delay_" + std::to_string(delay.count()),
                       next(),
                       false,
                       [](Context& c) { spread(c, 250, 1, attacker, silent); },
                       {},
                       delay});
    }
    const auto slash64 = [](int n) {
        return Route{"2001:db8:1:2::1" + hex(n % firstContactsOnDoor), "2001:db8:1:2::1"};
    };
    all.push_back({"one_slash64", slash64, true, [](Context& c) {
                       spread(
                           c, 1, 8, [](int n) { return fixed("2001:db8:1:2::a", "2001:db8:1:2::1", n); }, silent);
                   }});
    using Loop = void (*)(const Route&, Context&);
    for (const auto& [name, loop] : {std::pair<const char*, Loop>{"one_slash64_pair", silent},
                                     std::pair<const char*, Loop>{"one_slash64_pair_tls", idleTls}}) {
        all.push_back({name,
                       slash64,
                       true,
                       [loop](Context& c) {
                           spread(
                               c, 2, 8,
                               [](int a) { return fixed("2001:db8:1:2::2" + std::to_string(a), "2001:db8:1:2::1", a); },
                               loop);
                       },
                       {},
                       0ms,
                       Route{"2001:db8:1:2::10", "2001:db8:1:2::1"}});
    }
    all.push_back({"one_slash64_churn_8",
                   slash64,
                   true,
                   [](Context& c) {
                       spread(
                           c, 8, 8, [](int a) { return fixed("2001:db8:1:2::3" + hex(a), "2001:db8:1:2::1", a); },
                           silent);
                   },
                   {},
                   0ms,
                   Route{"2001:db8:1:2::10", "2001:db8:1:2::1"},
                   Route{"2001:db8:1:2::b", "2001:db8:1:2::1"}});
    for (const int n : {16, 64}) {
        all.push_back({"one_slash24_" + std::to_string(n),
                       [](int request) { return v4("127.50.0." + std::to_string(100 + request % 150)); },
                       false,
                       [n](Context& c) {
                           spread(
                               c, n, share(n), [](int a) { return v4("127.50.0." + std::to_string(1 + a)); }, silent);
                       },
                       {},
                       0ms,
                       v4("127.0.0.1"),
                       v4("127.50.0.99")});
    }
    all.push_back({"link_local",
                   [](int n) {
                       return Route{"fe80::1" + hex(n % firstContactsOnDoor) + "%door0", "fe80::1%door0"};
                   },
                   true,
                   [](Context& c) {
                       spread(
                           c, 1, 8, [](int n) { return fixed("fe80::a%door0", "fe80::1%door0", n); }, silent);
                   }});
    all.push_back({"guessing_32", next(), false, [](Context& c) { spread(c, 32, 2, attacker, guessing); }});
    all.push_back({"guessing_32_restart", next(), false, [](Context& c) { spread(c, 32, 2, attacker, guessing); },
                   [](Worker& w) { w.restart(); }});
    all.push_back({"guessing_link_local_256", next(), true, [](Context& c) {
                       spread(
                           c, 256, 1, [](int a) { return fixed("fe80::2:" + hex(a) + "%door0", "fe80::1%door0", a); },
                           guessing);
                   }});
    for (const int n : {2048, 5000, 16384}) {
        all.push_back(
            {"guessing_networks_" + std::to_string(n), next(), false, [n](Context& c) { guessingInTurn(c, n); }});
    }
    for (const int n : {250, 1000}) {
        all.push_back({"paced_silent_" + std::to_string(n), next(), false, [n](Context& c) {
                           spread(c, n, 1, network, [](const Route& r, Context& x) { paced(r, x, false, 10s); });
                       }});
        all.push_back({"paced_tls_" + std::to_string(n), next(), false, [n](Context& c) {
                           spread(c, n, 1, network, [](const Route& r, Context& x) { paced(r, x, true, 10s); });
                       }});
    }
    return all;
}

void BM_FrontAttack(benchmark::State& state) {
    const Row row = rows().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(row.name);
    if (row.needsNamespace && !haveNamespace) {
        state.SkipWithError("needs a network namespace of its own (run as root)");
        for (auto _ : state) {}
        return;
    }
    Tally trusted;
    Tally fresh;
    Tally polled;
    const Route newComputer = row.polling.value_or(v4("127.99." + std::to_string(state.range(0)) + ".1"));
    for (auto _ : state) {
        Worker worker;
        // The trusted client proves the secret before the attack.
        if (exchange(row.trusted, worker.port(), request("/v1/status", secret)) != 200) {
            state.SkipWithError("the worker did not answer before the attack");
            break;
        }
        std::atomic<bool> attacking{true};
        std::atomic<bool> polling{true};
        std::vector<std::thread> threads;
        Context context{worker, attacking, threads};
        row.start(context);
        std::this_thread::sleep_for(warmUp);
        // Measured from right after it: the attack goes on across it.
        if (row.during) row.during(worker);
        std::thread trustedPoll([&] { poll([&](int) { return row.trusted; }, worker, trusted, polling); });
        std::thread freshPoll([&] { poll(row.fresh, worker, fresh, polling, row.handshakeDelay); });
        std::thread newComputerPoll([&] { pollAsNewComputer(newComputer, worker, polled, polling); });
        std::this_thread::sleep_for(attackTime);
        polling = false;
        trustedPoll.join();
        freshPoll.join();
        newComputerPoll.join();
        attacking = false;
        worker.stop();  // ends the attackers' connections
        for (auto& thread : threads) thread.join();
    }
    state.counters["trusted_success"] = trusted.rate();
    state.counters["trusted_asked"] = static_cast<double>(trusted.asked);
    state.counters["fresh_success"] = fresh.rate();
    state.counters["fresh_asked"] = static_cast<double>(fresh.asked);
    state.counters["polling_success"] = polled.rate();
    state.counters["polling_asked"] = static_cast<double>(polled.asked);
    state.counters["load_avg"] = bench::loadAverage();
}

BENCHMARK(BM_FrontAttack)
    ->DenseRange(0, static_cast<int>(rows().size()) - 1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A network of this process's own: loopback up, and a veth pair (both ends
// here) whose door0 holds the IPv6
// addresses the namespace rows use. Nothing leaves it.
bool enterOwnNamespace() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
    std::string setup = "ip link set lo up && ip link add door0 type veth peer name door1 && ip link set door0 up && "
                        "ip link set door1 up";
    std::vector<std::string> addresses = {"2001:db8:1:2::1",  "2001:db8:1:2::a",  "2001:db8:1:2::b", "2001:db8:1:2::10",
                                          "2001:db8:1:2::20", "2001:db8:1:2::21", "fe80::1",         "fe80::a"};
    for (int i = 0; i < 8; ++i) addresses.push_back("2001:db8:1:2::3" + hex(i));
    for (int i = 0; i < firstContactsOnDoor; ++i) {
        addresses.push_back("2001:db8:1:2::1" + hex(i));
        addresses.push_back("fe80::1" + hex(i));
    }
    for (int i = 0; i < 256; ++i) addresses.push_back("fe80::2:" + hex(i));
    // One batch: a command per address would take seconds.
    const std::string batch = "/tmp/door-bench-addresses-" + std::to_string(::getpid());
    if (std::FILE* file = std::fopen(batch.c_str(), "w")) {
        for (const auto& address : addresses) std::fprintf(file, "addr add %s/64 dev door0 nodad\n", address.c_str());
        std::fclose(file);
    } else {
        return false;
    }
    setup += " && ip -batch " + batch;
    const bool made = std::system(setup.c_str()) == 0;
    std::remove(batch.c_str());
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    // A worker that closes first makes an attacker's write fail, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    haveNamespace = enterOwnNamespace();
    if (!haveNamespace) std::fprintf(stderr, "No network namespace of its own: the IPv6 rows are skipped.\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
