#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ServerFixture.h"
#include "TlsPeers.h"
#include "remote/RemoteAddressGroup.h"
#include "remote/RemoteHttpServer.h"
#include "remote/RemoteRequestHead.h"
#include "remote/RemoteSecretThrottle.h"
#include "remote/RemoteTLSListener.h"
#include "remote/RemoteTrustedPeers.h"
#include "support/IsoDate.h"
#include "support/JsonFile.h"
#include "support/Logger.h"
#include "support/TemporaryFolder.h"

namespace velmarin::testing {
namespace {

using tlspeers::StreamEnd;
using tlspeers::TlsClient;
using Outcome = RequestHeadScan::Outcome;

// Resident memory of this process, in bytes.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Sends bytes over plain TCP (as far as the server takes them) and reads
// until the server closes; `ended` is false when it was still open after the
// guard time.
std::string plainExchange(std::uint16_t port, const std::string& bytes, bool* ended) {
    const int fd = tlspeers::connectFrom(nullptr, port);
    *ended = false;
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) break;
        sent += static_cast<std::size_t>(count);
    }
    std::string answer;
    char buffer[4096];
    while (true) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count > 0) {
            answer.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        *ended = count == 0 || errno == ECONNRESET;
        break;
    }
    ::close(fd);
    return answer;
}

std::size_t answersIn(const std::string& bytes) {
    std::size_t count = 0;
    for (auto at = bytes.find("HTTP/1."); at != std::string::npos; at = bytes.find("HTTP/1.", at + 1)) ++count;
    return count;
}

TEST(RequestHeadScan, BoundsAndChecksTheHeadBeforeTheLibrarySeesIt) {
    const std::string line = "GET /v1/hello HTTP/1.1\r\n";
    struct Case {
        const char* name;
        std::string received;
        Outcome outcome;
        int status;
    };
    const std::vector<Case> cases = {
        {"whole head", line + "Host: w\r\n\r\n", Outcome::complete, 0},
        {"head still arriving", line + "Host: w\r\n", Outcome::incomplete, 0},
        {"request line still arriving", std::string(8191, 'A'), Outcome::incomplete, 0},
        {"request line without an end at the limit", std::string(8192, 'A'), Outcome::refused, 414},
        {"request line over the limit", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n", Outcome::refused, 414},
        {"headers over the limit", line + std::string(20, 'x').append(": ").append(17000, 'v'), Outcome::refused, 431},
        {"many headers over the limit",
         [&] {
             std::string head = line;
             for (int i = 0; i < 3000; ++i) head += "X: y\r\n";
             return head;
         }(),
         Outcome::refused, 431},
        {"bare line feeds", "GET / HTTP/1.1\nHost: w\n\n", Outcome::refused, 400},
        {"carriage return inside a header, head unfinished", line + "X: a\rb\r\n", Outcome::refused, 400},
        {"NUL in a header", line + std::string("X: a\0b\r\n\r\n", 11), Outcome::refused, 400},
        {"folded header", line + "X: a\r\n b\r\n\r\n", Outcome::refused, 400},
        {"header without a colon", line + "Host w\r\n\r\n", Outcome::refused, 400},
        {"space before the colon", line + "Host : w\r\n\r\n", Outcome::refused, 400},
        {"chunked body", "PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Outcome::refused, 411},
        {"length not a number", "POST /x HTTP/1.1\r\nContent-Length: 12a\r\n\r\n", Outcome::refused, 400},
        {"negative length", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Outcome::refused, 400},
        {"two different lengths", "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         Outcome::refused, 400},
        {"the same length twice", "POST /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n",
         Outcome::refused, 400},
        {"the same length twice in other cases", "POST /x HTTP/1.1\r\ncontent-length: 2\r\nCONTENT-LENGTH: 2\r\n\r\n",
         Outcome::refused, 400},
        {"unknown method", "BREW /pot HTTP/1.1\r\n\r\n", Outcome::refused, 501},
        {"other version", "GET / HTTP/2.0\r\n\r\n", Outcome::refused, 505},
        {"no target", "GET HTTP/1.1\r\n\r\n", Outcome::refused, 400},
        {"target not a path", "GET http://elsewhere/ HTTP/1.1\r\n\r\n", Outcome::refused, 400},
        {"empty request line", "\r\n\r\n", Outcome::refused, 400},
    };
    for (const auto& c : cases) {
        const auto scan = scanRequestHead(c.received);
        EXPECT_EQ(scan.outcome, c.outcome) << c.name;
        EXPECT_EQ(scan.status, c.status) << c.name;
    }

    // The head ends at its blank line; what follows is the body's.
    const std::string head = "POST /v1/jobs HTTP/1.1\r\nContent-Length: 4\r\n\r\n";
    const auto withBody = scanRequestHead(head + "body");
    ASSERT_EQ(withBody.outcome, Outcome::complete);
    EXPECT_EQ(withBody.length, head.size());
    EXPECT_EQ(withBody.head, head);

    // An authorization with white space after it is not handed on.
    const auto trailing = scanRequestHead(line + "Authorization: Bearer s \r\nHost: w\r\n\r\n");
    ASSERT_EQ(trailing.outcome, Outcome::complete);
    EXPECT_EQ(trailing.head, line + "Host: w\r\n\r\n");
    const auto plain = scanRequestHead(line + "Authorization:  Bearer s\r\n\r\n");
    EXPECT_EQ(plain.head, line + "Authorization:  Bearer s\r\n\r\n");
}

// A request line that never ends is cut off at its limit: the answer comes at
// once, the connection closes and memory stays where it was.
TEST_F(RemoteServerTest, AnEndlessRequestLineEndsTheConnectionWithoutGrowingMemory) {
    serve();
    const std::string endless(1 << 20, 'A');
    const std::string longer(16 << 20, 'A');
    const auto cutOff = [&](const std::string& line) {
        bool ended = false;
        const auto plain = parseRawAnswer(plainExchange(*server->backendPort(), line, &ended));
        EXPECT_EQ(plain.status, 414);
        EXPECT_TRUE(ended);

        TlsClient client(port);
        ASSERT_TRUE(client.handshaken());
        client.write(endless);
        StreamEnd end = StreamEnd::stillOpen;
        const auto overTls = parseRawAnswer(client.readToEnd(&end));
        EXPECT_EQ(overTls.status, 414);
        EXPECT_NE(end, StreamEnd::stillOpen);
    };
    // The first round sets up what any connection needs (threads, TLS state).
    cutOff(endless);
    const std::size_t before = residentBytes();
    cutOff(longer);
    const std::size_t after = residentBytes();
    // Had the line been held, the 16 MiB alone would show.
    EXPECT_LT(after, before + (4u << 20)) << before << " -> " << after;
    EXPECT_EQ(send("GET", "/v1/status").status, 200);
}

// After any refusal the connection ends: a body left unread is never taken
// for another request, whatever it holds.
TEST_F(RemoteServerTest, EveryRefusalEndsTheStream) {
    auto limits = configuration();
    limits.uploadLimits.manifestBytes = 1024;
    serve({}, limits);
    const std::string smuggled = "GET /v1/hello HTTP/1.1\r\nHost: w\r\n\r\n";
    const auto withBody = [&](const std::string& head, std::size_t size) {
        std::string body = smuggled;
        body.resize(size, ' ');
        return head + "Content-Length: " + std::to_string(size) + "\r\n\r\n" + body;
    };
    const std::string auth = std::string("Authorization: Bearer ") + secret + "\r\n";
    const std::string job = Uuid::random().text();
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"wrong secret",
         withBody(
             "POST /v1/jobs HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer wrong\r\nContent-Type: application/json\r\n",
             4096),
         401},
        {"manifest over its limit",
         withBody("POST /v1/jobs HTTP/1.1\r\nHost: w\r\n" + auth + "Content-Type: application/json\r\n", 4096), 413},
        {"unknown route", withBody("POST /v1/elsewhere HTTP/1.1\r\nHost: w\r\n" + auth, 4096), 404},
        {"bad job id", withBody("PUT /v1/jobs/123/inputs/audio.m4a HTTP/1.1\r\nHost: w\r\n" + auth, 4096), 400},
        {"upload for no job",
         withBody("PUT /v1/jobs/" + job + "/inputs/audio.m4a HTTP/1.1\r\nHost: w\r\n" + auth +
                      "Content-Type: application/octet-stream\r\n",
                  4096),
         404},
        {"wrong media type",
         withBody("POST /v1/jobs HTTP/1.1\r\nHost: w\r\n" + auth + "Content-Type: text/plain\r\n", 64), 415},
        {"start of no job", withBody("POST /v1/jobs/" + job + "/start HTTP/1.1\r\nHost: w\r\n" + auth, 64), 404},
        {"chunked body", "PUT /v1/jobs/" + job + "/inputs/a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + smuggled,
         411},
        {"head too large", "GET /v1/status HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n" + smuggled, 431},
        // A request that succeeds ends its connection as well.
        {"greeting", "GET /v1/hello HTTP/1.1\r\nHost: w\r\n\r\n" + smuggled, 200},
    };
    for (const auto& c : cases) {
        TlsClient client(port);
        ASSERT_TRUE(client.handshaken()) << c.name;
        client.write(c.request);
        StreamEnd end = StreamEnd::stillOpen;
        const std::string bytes = client.readToEnd(&end);
        EXPECT_EQ(parseRawAnswer(bytes).status, c.status) << c.name << "\n" << bytes.substr(0, 300);
        EXPECT_EQ(answersIn(bytes), 1u) << c.name << "\n" << bytes.substr(0, 600);
        EXPECT_NE(end, StreamEnd::stillOpen) << c.name;
    }
    // The same on the loopback port itself.
    bool ended = false;
    const auto bytes = plainExchange(*server->backendPort(), cases.front().request, &ended);
    EXPECT_EQ(parseRawAnswer(bytes).status, 401);
    EXPECT_EQ(answersIn(bytes), 1u) << bytes;
    EXPECT_TRUE(ended);
}

TEST_F(RemoteServerTest, ContinueIsSentOnlyOnceTheSecretMatches) {
    serve();
    const auto head = [&](const std::string& token) {
        return "POST /v1/jobs HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
    };
    {
        TlsClient client(port);
        ASSERT_TRUE(client.handshaken());
        client.write(head("wrong"));
        StreamEnd end = StreamEnd::stillOpen;
        const std::string bytes = client.readToEnd(&end);
        EXPECT_EQ(parseRawAnswer(bytes).status, 401) << bytes;
        EXPECT_EQ(bytes.find("100 Continue"), std::string::npos) << bytes;
        EXPECT_NE(end, StreamEnd::stillOpen);
    }
    TlsClient client(port);
    ASSERT_TRUE(client.handshaken());
    client.write(head(secret));
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    EXPECT_EQ(client.read(interim.size()), interim);
    client.write("{}");
    EXPECT_EQ(parseRawAnswer(client.readToEnd()).status, 400);
}

TEST_F(RemoteServerTest, ATrailingSpaceAfterTheSecretIsRefused) {
    serve();
    const auto status = [&](const std::string& value) {
        return sendRaw("GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: " + value + "\r\n\r\n").status;
    };
    EXPECT_EQ(status(std::string("Bearer ") + secret + " "), 401);
    EXPECT_EQ(status(std::string("Bearer ") + secret + "\t"), 401);
    EXPECT_EQ(status(std::string("Bearer ") + secret), 200);
}

// Wrong secrets from one address: ten cost nothing, then the address is told
// at once when to try again (429 with Retry-After), one second after the last
// failure and twice as long after each later one, without its secret being
// checked; a right secret in time clears the address. Other addresses are not
// slowed, and every failure is logged.
TEST_F(RemoteServerTest, AfterTenWrongSecretsAnAddressIsToldAtOnceWhenToTryAgain) {
    auto clock = std::make_shared<ManualClock>();
    serve(RemoteServer::Options{.clock = clock});
    auto sink = std::make_shared<CapturingLogSink>();
    const auto previous = defaultLogSink();
    setDefaultLogSink(sink);
    using std::chrono::seconds;
    const auto wrong = [&] { return send("GET", "/v1/status", {}, bearer("wrong")); };

    for (int i = 0; i < 10; ++i) ASSERT_EQ(wrong().status, 401);
    const auto throttled = wrong();
    EXPECT_EQ(throttled.status, 429);
    EXPECT_EQ(throttled.header("Retry-After"), "1");
    EXPECT_NE(reason(throttled).find("try again in 1 second."), std::string::npos) << throttled.body;
    // The right secret waits its turn too: nothing is checked while waiting.
    EXPECT_EQ(send("GET", "/v1/status").status, 429);

    // Another peer is not slowed.
    TlsClient other(port, "127.0.0.2");
    ASSERT_TRUE(other.handshaken());
    other.write("GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer wrong\r\n\r\n");
    EXPECT_EQ(parseRawAnswer(other.readToEnd()).status, 401);

    clock->advance(seconds(1));
    EXPECT_EQ(wrong().status, 401);  // the eleventh failure: two seconds now
    clock->advance(seconds(1));
    const auto again = wrong();
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(again.header("Retry-After"), "1");
    clock->advance(seconds(1));
    EXPECT_EQ(send("GET", "/v1/status").status, 200);
    EXPECT_EQ(wrong().status, 401);

    setDefaultLogSink(previous);
    std::size_t logged = 0;
    for (const auto& record : sink->records()) {
        if (record.category == "remote-server" && record.message.find("127.0.0.") != std::string::npos) ++logged;
    }
    EXPECT_EQ(logged, 13u);
}

// Idle connections and connections that never finish their head, from other
// addresses, leave room for a peer that behaves.
TEST_F(RemoteServerTest, IdleAndSlowConnectionsDoNotLockOtherPeersOut) {
    serve();
    std::vector<int> idle;
    for (int i = 0; i < 32; ++i) idle.push_back(tlspeers::connectFrom("127.0.0.2", port));
    std::vector<std::unique_ptr<TlsClient>> slow;
    for (int i = 0; i < 32; ++i) {
        slow.push_back(std::make_unique<TlsClient>(port, "127.0.0.3"));
        if (slow.back()->handshaken()) slow.back()->write("GET /v1/status HTTP/1.1\r\nHost: w\r\n");
    }
    EXPECT_EQ(send("GET", "/v1/status").status, 200);
    EXPECT_EQ(send("GET", "/v1/hello", {}, {}).status, 200);
    for (const int fd : idle) {
        if (fd >= 0) ::close(fd);
    }
}

TEST_F(RemoteServerTest, DeclaredInputNamesThatCouldNeverBeUploadedAreRefusedAtSubmission) {
    serve();
    const std::vector<std::string> names = {
        "audio.m4a\n",
        "audio.\x01m4a",
        "audio.\x7Fm4a",
        // 136 characters but 266 bytes.
        [] {
            std::string name = "audio.";
            for (int i = 0; i < 130; ++i) name += "\u00E9";
            return name;
        }(),
    };
    for (const auto& name : names) {
        const auto answer = submit(transcribeManifest({name}));
        EXPECT_EQ(answer.status, 422) << name.size();
    }
    std::string longest = "audio.";
    for (int i = 0; i < 124; ++i) longest += "\u00E9";  // 254 bytes
    EXPECT_EQ(submit(transcribeManifest({longest})).status, 202);
}

// An input whose file would pass the system's path limit in the job folder
// is refused at submission.
TEST_F(RemoteNodeTest, AnInputWhosePathWouldBeTooLongIsRefusedAtSubmission) {
    const std::string name = "audio." + std::string(150, 'a');
    // A jobs folder so deep that a job's folder still fits, but not this input.
    auto deep = configuration();
    const std::size_t uuidAndSeparators = 38;
    const std::size_t depth = PATH_MAX - uuidAndSeparators - name.size() + 10;
    while (deep.jobsRoot.native().size() + 201 < depth) deep.jobsRoot /= std::string(200, 'd');
    deep.jobsRoot /= std::string(depth - deep.jobsRoot.native().size() - 1, 'e');
    auto node = RemoteNode::create(deep);
    const auto outcome = node->submit(manifestWithId(transcribeManifest({name})));
    ASSERT_EQ(outcome.outcome, RemoteSubmitOutcome::Case::refused);
    EXPECT_NE(outcome.reason.find("too long"), std::string::npos) << outcome.reason;
    EXPECT_EQ(node->submit(manifestWithId(transcribeManifest({"audio.m4a"}))).outcome,
              RemoteSubmitOutcome::Case::accepted);
}

TEST(RemoteSecretThrottle, ForgetsAnAddressLeftQuiet) {
    auto clock = std::make_shared<ManualClock>();
    RemoteSecretThrottle throttle(clock);
    for (int i = 0; i < 12; ++i) throttle.failed("192.0.2.1");
    EXPECT_EQ(throttle.delay("192.0.2.1"), std::chrono::seconds(4));
    for (int i = 0; i < 40; ++i) throttle.failed("192.0.2.2");
    EXPECT_EQ(throttle.delay("192.0.2.2"), RemoteSecretThrottle::longestDelay);
    clock->advance(RemoteSecretThrottle::forgetAfter + std::chrono::seconds(1));
    EXPECT_EQ(throttle.delay("192.0.2.1"), std::chrono::nanoseconds::zero());
    throttle.failed("192.0.2.1");
    EXPECT_EQ(throttle.delay("192.0.2.1"), std::chrono::nanoseconds::zero());
}

// A full table forgets the address whose last failure is oldest, whatever
// order the addresses came in.
TEST(RemoteSecretThrottle, AFullTableForgetsTheStalestAddress) {
    struct Case {
        const char* name;
        std::vector<std::string> failures;  // one second apart, in this order
        std::vector<std::string> kept;
        std::vector<std::string> forgotten;
    };
    const std::vector<Case> cases = {
        {"first in is the stalest", {"a", "b", "c", "d"}, {"b", "c", "d"}, {"a"}},
        {"a renewed address is no longer the stalest", {"a", "b", "c", "a", "d"}, {"a", "c", "d"}, {"b"}},
        {"the newest stays after several evictions", {"a", "b", "c", "d", "e"}, {"c", "d", "e"}, {"a", "b"}},
        {"a known address failing again evicts no one", {"a", "b", "c", "c"}, {"a", "b", "c"}, {}},
    };
    for (const auto& c : cases) {
        auto clock = std::make_shared<ManualClock>();
        // Slowed from the first failure, so a kept address shows a wait.
        RemoteSecretThrottle throttle(clock, Logger("remote-server"), {.freeFailures = 1, .maximumAddresses = 3});
        for (const auto& address : c.failures) {
            clock->advance(std::chrono::milliseconds(1));
            throttle.failed(address);
        }
        for (const auto& address : c.kept) EXPECT_GT(throttle.delay(address).count(), 0) << c.name << ": " << address;
        for (const auto& address : c.forgotten)
            EXPECT_EQ(throttle.delay(address).count(), 0) << c.name << ": " << address;
    }
}

TEST(RemoteAddressGroup, IPv6AddressesCountByTheirSlash64) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:0DB8:0001:0002:0000:0000:0000:0009", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        // Every link has the same fe80::/64: a link-local address is a peer of its own, on its interface.
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"fe80:0:0:0:0:0:0:0001%eth0", "fe80::1%eth0"},
        {"fe80::1%eth1", "fe80::1%eth1"},
        {"fe80::2%eth0", "fe80::2%eth0"},
        {"fe80::1", "fe80::1"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"not an address", "not an address"},
        {"", ""},
    };
    for (const auto& [address, group] : cases) EXPECT_EQ(remoteAddressGroup(address), group) << address;
}

TEST(RemoteAddressGroup, EachHostAddressHasOneSpelling) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:0DB8:0001:0002:0000:0000:0000:0009", "2001:db8:1:2::9"},
        {"2001:db8:1:2::9%eth0", "2001:db8:1:2::9"},  // a zone names nothing off the link
        {"fe80::0009%eth0", "fe80::9%eth0"},
        {"not an address", "not an address"},
    };
    for (const auto& [address, host] : cases) EXPECT_EQ(remoteHostAddress(address), host) << address;
}

// One host holds a whole /64: wrong secrets from any address in it count
// together; another /64 is another peer.
TEST(RemoteSecretThrottle, AddressesOfOneSlash64AreOnePeer) {
    auto clock = std::make_shared<ManualClock>();
    RemoteSecretThrottle throttle(clock);
    for (int i = 0; i < 10; ++i) throttle.failed("2001:db8:1:2::" + std::to_string(i + 1));
    EXPECT_EQ(throttle.retryAfter("2001:db8:1:2:abcd::1"), std::chrono::seconds(1));
    EXPECT_FALSE(throttle.retryAfter("2001:db8:1:3::1"));
    throttle.succeeded("2001:db8:1:2::99");
    EXPECT_FALSE(throttle.retryAfter("2001:db8:1:2::1"));
}

// Guessing from many addresses, each under its own limit, runs into the
// budget of all failures together; a peer whose secret matched before is
// still checked, and the budget frees up with time.
TEST(RemoteSecretThrottle, FailuresFromAllAddressesShareOneBudget) {
    auto clock = std::make_shared<ManualClock>();
    RemoteSecretThrottle throttle(
        clock, Logger("remote-server"),
        {.sharedFailures = 20, .keptForNewPeers = 0, .sharedRefill = std::chrono::seconds(1)});
    throttle.succeeded("192.0.2.200");
    for (int i = 0; i < 20; ++i) {
        const std::string address = "198.51.100." + std::to_string(i);
        ASSERT_FALSE(throttle.retryAfter(address)) << i;
        throttle.failed(address);
    }
    EXPECT_EQ(throttle.retryAfter("203.0.113.1"), std::chrono::seconds(1));
    EXPECT_EQ(throttle.retryAfter("198.51.100.0"), std::chrono::seconds(1));
    EXPECT_FALSE(throttle.retryAfter("192.0.2.200"));

    clock->advance(std::chrono::seconds(1));
    EXPECT_FALSE(throttle.retryAfter("203.0.113.1"));
    throttle.failed("203.0.113.1");
    EXPECT_EQ(throttle.retryAfter("203.0.113.2"), std::chrono::seconds(1));
    clock->advance(std::chrono::seconds(30));
    EXPECT_FALSE(throttle.retryAfter("203.0.113.2"));

    // Trust lasts a day.
    clock->advance(RemoteTrustedPeers::trustFor);
    for (int i = 0; i < 20; ++i) throttle.failed("198.51.100." + std::to_string(i));
    EXPECT_TRUE(throttle.retryAfter("192.0.2.200"));
}

// At most so many failure lines a minute; the next line logged counts the
// ones left out.
TEST(RemoteSecretThrottle, TheFailureLogIsRateLimitedAndCountsWhatItLeftOut) {
    auto clock = std::make_shared<ManualClock>();
    auto sink = std::make_shared<CapturingLogSink>();
    // A budget that never fills, so only failure lines are logged.
    RemoteSecretThrottle throttle(clock, Logger("remote-server", sink), {.sharedFailures = 1000, .loggedPerMinute = 5});
    for (int i = 0; i < 100; ++i) throttle.failed("198.51.100." + std::to_string(i));
    ASSERT_EQ(sink->records().size(), 5u);
    EXPECT_EQ(sink->records().back().message,
              "A request from 198.51.100.4 had a wrong or missing shared secret (1 in a row).");

    clock->advance(std::chrono::seconds(59));
    throttle.failed("203.0.113.1");
    EXPECT_EQ(sink->records().size(), 5u);
    clock->advance(std::chrono::seconds(1));
    throttle.failed("203.0.113.1");
    ASSERT_EQ(sink->records().size(), 6u);
    EXPECT_EQ(sink->records().back().message,
              "A request from 203.0.113.1 had a wrong or missing shared secret (2 in a row). "
              "96 earlier failures were not logged.");
    throttle.failed("203.0.113.1");
    EXPECT_EQ(sink->records().back().message,
              "A request from 203.0.113.1 had a wrong or missing shared secret (3 in a row).");
}

// The limit holds in any minute, not only in minutes counted from the first
// line: a burst at the end of one and the start of the next passes no more.
TEST(RemoteSecretThrottle, TheFailureLogLimitHoldsInAnySlidingMinute) {
    struct Phase {
        std::chrono::seconds at;  // since the start
        int failures;
        std::size_t logged;
    };
    const std::vector<Phase> phases = {{std::chrono::seconds(0), 1, 1},
                                       {std::chrono::seconds(50), 25, 19},
                                       {std::chrono::seconds(61), 25, 1},
                                       {std::chrono::seconds(111), 25, 19}};
    auto clock = std::make_shared<ManualClock>();
    const auto start = clock->now();
    auto sink = std::make_shared<CapturingLogSink>();
    RemoteSecretThrottle throttle(clock, Logger("remote-server", sink), {.sharedFailures = 1000});
    std::size_t before = 0;
    for (const auto& phase : phases) {
        clock->set(start + phase.at);
        for (int i = 0; i < phase.failures; ++i) throttle.failed("198.51.100." + std::to_string(i));
        EXPECT_EQ(sink->records().size() - before, phase.logged) << phase.at.count() << " s";
        before = sink->records().size();
    }
}

// Guessing from a fixed set of addresses keeps the shared budget full: peers
// with failures of their own wait, a computer that has failed nothing still
// has its secret checked, one that proved the secret is not held at all, and
// the person at this computer is told once, while it lasts.
TEST(RemoteSecretThrottle, GuessingFromAFewAddressesLeavesRoomForPeersWithoutFailures) {
    auto clock = std::make_shared<ManualClock>();
    auto sink = std::make_shared<CapturingLogSink>();
    RemoteSecretThrottle throttle(clock, Logger("remote-server", sink),
                                  {.freeFailures = 1000, .sharedFailures = 60, .keptForNewPeers = 10});
    std::vector<bool> told;
    throttle.onGuessing([&](bool held) { told.push_back(held); });
    throttle.succeeded("192.0.2.200");

    // 32 addresses guess as fast as they are let, for two minutes.
    std::size_t checked = 0;
    for (int tick = 0; tick < 120 * 4; ++tick) {
        clock->advance(std::chrono::milliseconds(250));
        for (int a = 0; a < 32; ++a) {
            const std::string address = "198.51.100." + std::to_string(a);
            if (throttle.retryAfter(address)) continue;
            throttle.failed(address);
            ++checked;
        }
    }
    EXPECT_LT(checked, 50u + 130u);  // the budget, then one a second
    EXPECT_TRUE(throttle.guessing());
    EXPECT_FALSE(throttle.retryAfter("203.0.113.7"));  // never failed: checked now
    EXPECT_TRUE(throttle.retryAfter("198.51.100.3"));
    EXPECT_FALSE(throttle.retryAfter("192.0.2.200"));
    EXPECT_EQ(told, std::vector<bool>{true});
    std::size_t notices = 0;
    for (const auto& record : sink->records()) {
        if (record.message.find(RemoteSecretThrottle::guessingText) != std::string::npos) ++notices;
    }
    EXPECT_EQ(notices, 1u);

    // Once it has been quiet for a while, the next request says it is over.
    clock->advance(RemoteSecretThrottle::guessingQuiet + std::chrono::seconds(1));
    EXPECT_FALSE(throttle.guessing());
    throttle.succeeded("192.0.2.200");
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// Wrong secrets and refusals count by address block for the places kept
// for new computers: every address of an IPv4 /24, of an IPv6 /56 and of a
// link counts as one.
TEST(RemoteAddressGroup, AddressBlocksAreNetworksOneHostCanFill) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"192.0.2.7", "192.0.2.0/24"},
        {"192.0.2.255", "192.0.2.0/24"},
        {"192.0.3.7", "192.0.3.0/24"},
        {"::ffff:192.0.2.7", "192.0.2.0/24"},
        {"2001:db8:1:2::1", "2001:db8:1::/56"},
        {"2001:db8:1:ff:ffff::1", "2001:db8:1::/56"},
        {"2001:db8:1:100::1", "2001:db8:1:100::/56"},
        {"fe80::1%eth0", "fe80::/64%eth0"},
        {"fe80::abcd:1%eth0", "fe80::/64%eth0"},
        {"fe80::1%eth1", "fe80::/64%eth1"},
        {"not an address", "not an address"},
    };
    for (const auto& [address, block] : cases) EXPECT_EQ(remoteAddressBlock(address), block) << address;
}

// Guessers that never failed before, each failing once and refused from
// then on, while a new computer of another network tries the right secret:
// it is checked within a bounded time however many the guessers are, from
// the addresses of one network (a /24, a /56, one link).
TEST(RemoteSecretThrottle, ManyNeverSeenGuessersLeaveTheKeptPlacesToOtherNetworks) {
    struct Case {
        const char* name;
        int guessers;
        std::function<std::string(int)> address;
    };
    const std::vector<Case> cases = {
        {"10 of a /24", 10, [](int i) { return "198.51.100." + std::to_string(1 + i); }},
        {"100 of a /24", 100, [](int i) { return "198.51.100." + std::to_string(1 + i); }},
        {"1,000 of a /56", 1000,
         [](int i) { return "2001:db8:7:" + tlspeers::hex(i / 4) + "::" + std::to_string(1 + i % 4); }},
        {"1,000 of a link", 1000, [](int i) { return "fe80::" + tlspeers::hex(1 + i) + "%eth0"; }},
    };
    constexpr auto tick = std::chrono::milliseconds(250);
    constexpr auto bound = std::chrono::seconds(2);
    for (const auto& c : cases) {
        auto clock = std::make_shared<ManualClock>();
        RemoteSecretThrottle throttle(clock);
        std::vector<bool> failed(static_cast<std::size_t>(c.guessers), false);
        const auto guess = [&] {
            for (int i = 0; i < c.guessers; ++i) {
                if (failed[i]) continue;
                const std::string address = c.address(i);
                if (const auto wait = throttle.retryAfter(address)) {
                    throttle.refused(address, *wait);
                } else {
                    throttle.failed(address);
                    failed[i] = true;
                }
            }
        };
        guess();
        const auto start = clock->now();
        bool checked = false;
        while (!checked && clock->now() - start <= std::chrono::seconds(120)) {
            // The guessers go first at every turn.
            guess();
            if (const auto wait = throttle.retryAfter("203.0.113.7")) {
                throttle.refused("203.0.113.7", *wait);
            } else {
                throttle.succeeded("203.0.113.7");
                checked = true;
                break;
            }
            clock->advance(tick);
        }
        EXPECT_TRUE(checked) << c.name;
        EXPECT_LE(clock->now() - start, bound) << c.name;
    }
}

// Asks once as a guesser does: checked and failed, or told to wait.
void guessOnce(RemoteSecretThrottle& throttle, const std::string& address) {
    if (const auto wait = throttle.retryAfter(address)) {
        throttle.refused(address, *wait);
    } else {
        throttle.failed(address);
    }
}

// A new computer whose first try met a budget full up to its last place is
// told to wait, and that place is kept for it: networks never seen that come
// meanwhile, even first at every turn, wait, and its retry once the wait is
// over is checked. Its network is not marked as one that guessed.
TEST(RemoteSecretThrottle, ANewComputerToldToWaitIsCheckedOnItsRetry) {
    auto clock = std::make_shared<ManualClock>();
    const RemoteSecretThrottle::Limits limits;
    RemoteSecretThrottle throttle(clock, Logger("remote-server"), limits);
    for (int i = 0; i < limits.sharedFailures; ++i) {
        const std::string address = "10.0." + std::to_string(i) + ".1";
        ASSERT_FALSE(throttle.retryAfter(address)) << i;
        throttle.failed(address);
    }
    const std::string computer = "192.0.2.1";
    const auto wait = throttle.retryAfter(computer);
    ASSERT_TRUE(wait);
    throttle.refused(computer, *wait);
    int others = 0;
    // Networks never seen, a few at every turn; true when one was checked.
    const auto newNetworksAsk = [&] {
        for (int i = 0; i < 5; ++i) {
            const std::string other = "172.16." + std::to_string(others++) + ".1";
            if (const auto otherWait = throttle.retryAfter(other)) {
                throttle.refused(other, *otherWait);
            } else {
                throttle.succeeded(other);
                return true;
            }
        }
        return false;
    };
    const auto retryAt = clock->now() + *wait;
    while (clock->now() < retryAt) {
        EXPECT_TRUE(throttle.retryAfter(computer));
        EXPECT_FALSE(newNetworksAsk());
        clock->advance(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(newNetworksAsk()) << "the place went to another network";
    EXPECT_FALSE(throttle.retryAfter(computer)) << "still told to wait after its wait";
    throttle.succeeded(computer);

    // Later, another address of its network is a new computer too.
    clock->advance(limits.sharedRefill * 30);
    EXPECT_FALSE(throttle.retryAfter("192.0.2.2"));
}

// Guessers from N networks (IPv4 /24s, IPv6 /56s) each failed once, within
// the time failures are remembered; then the oldest of them guess on, first
// at every turn, while a new computer of another network tries the right
// secret: it is checked within a few turns, since no mark younger than that
// time is forgotten for newer ones.
TEST(RemoteSecretThrottle, NetworksThatFailedStayMarkedHoweverMany) {
    struct Kind {
        const char* name;
        std::function<std::string(int)> network;
        std::string computer;
    };
    const std::vector<Kind> kinds = {
        {"IPv4 /24s", [](int k) { return "10." + std::to_string(k / 256) + "." + std::to_string(k % 256) + ".1"; },
         "203.0.113.7"},
        {"IPv6 /56s",
         [](int k) { return "2001:db8:" + tlspeers::hex(k >> 8) + ":" + tlspeers::hex((k & 0xff) << 8) + "::1"; },
         "2001:db8:ffff:ff00::7"},
    };
    // Fast enough that 20,000 fail well within the time marks are kept.
    constexpr auto refill = std::chrono::microseconds(500);
    for (const auto& kind : kinds) {
        for (const int networks : {1000, 4096, 5000, 20000}) {
            const std::string name = std::string(kind.name) + ", " + std::to_string(networks);
            auto clock = std::make_shared<ManualClock>();
            RemoteSecretThrottle throttle(clock, Logger("remote-server"), {.sharedRefill = refill});
            for (int k = 0; k < networks; ++k) {
                const std::string address = kind.network(k);
                while (const auto wait = throttle.retryAfter(address)) {
                    throttle.refused(address, *wait);
                    clock->advance(*wait);
                }
                throttle.failed(address);
            }
            ASSERT_LT(networks * refill, RemoteSecretThrottle::forgetAfter);
            bool checked = false;
            int turns = 0;
            while (turns < 200 && !checked) {
                ++turns;
                clock->advance(refill);
                for (int k = 0; k < 64; ++k) guessOnce(throttle, kind.network(k));
                if (const auto wait = throttle.retryAfter(kind.computer)) {
                    throttle.refused(kind.computer, *wait);
                } else {
                    throttle.succeeded(kind.computer);
                    checked = true;
                }
            }
            EXPECT_TRUE(checked) << name;
            EXPECT_LE(turns, 4) << name;
        }
    }
}

// The record of networks that failed holds at most so many; while it is
// full of marks still young, a network not in it counts as one that failed.
TEST(RemoteSecretThrottle, AFullRecordOfFailedNetworksCountsANewOneAsFailed) {
    auto clock = std::make_shared<ManualClock>();
    const RemoteSecretThrottle::Limits limits{.maximumNetworks = 100, .sharedFailures = 1000};
    RemoteSecretThrottle throttle(clock, Logger("remote-server"), limits);
    // Up to the last of the places others than new computers may take.
    const int common = limits.sharedFailures - limits.keptForNewPeers;
    const auto fill = [&](int networks) {
        for (int k = 0; k < common; ++k) throttle.failed("10.0." + std::to_string(k % networks) + ".1");
    };
    fill(99);
    EXPECT_FALSE(throttle.retryAfter("203.0.113.7")) << "the record has room";
    EXPECT_TRUE(throttle.retryAfter("10.0.5.2"));

    clock->advance(RemoteSecretThrottle::forgetAfter + std::chrono::seconds(1));
    fill(101);
    EXPECT_TRUE(throttle.retryAfter("203.0.113.7")) << "the record is full";
    EXPECT_TRUE(throttle.retryAfter("10.0.100.2"));  // the network it had no room for
}

// At most 256 peers are kept, the one whose last proof is oldest going
// first, and every proof counts at once, also one not yet written.
TEST(RemoteTrustedPeers, AtMost256PeersAreKeptAndEveryProofCounts) {
    TemporaryFolder folder("door-trust");
    const auto file = folder.path() / "remote-trust.json";
    auto clock = std::make_shared<ManualClock>();
    const auto peer = [](std::size_t i) { return "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200); };
    RemoteTrustedPeers peers(clock, file);
    for (std::size_t i = 0; i < RemoteTrustedPeers::maximumPeers; ++i) {
        peers.proved(peer(i));
        clock->advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(peers.count(), RemoteTrustedPeers::maximumPeers);
    // The first proves again, well within the time between writes.
    static_assert(std::chrono::minutes(5) < RemoteTrustedPeers::rewriteAfter);
    peers.proved(peer(0));
    peers.proved("192.0.2.1");
    EXPECT_EQ(peers.count(), RemoteTrustedPeers::maximumPeers);
    EXPECT_TRUE(peers.trusted(peer(0)));
    EXPECT_FALSE(peers.trusted(peer(1)));
    EXPECT_TRUE(peers.trusted(peer(2)));
    EXPECT_TRUE(peers.trusted("192.0.2.1"));

    // The file holds the same, the first at its last proof: a day after its
    // first one it is still trusted.
    clock->advance(RemoteTrustedPeers::trustFor - std::chrono::seconds(RemoteTrustedPeers::maximumPeers) +
                   std::chrono::seconds(1));
    RemoteTrustedPeers reloaded(clock, file);
    EXPECT_TRUE(reloaded.trusted(peer(0)));
    EXPECT_FALSE(reloaded.trusted(peer(1)));
    EXPECT_TRUE(reloaded.trusted("192.0.2.1"));

    // A file of more than 256 keeps the 256 proved last.
    nlohmann::json listed = nlohmann::json::array();
    const auto now = std::chrono::floor<std::chrono::seconds>(clock->now());
    for (std::size_t i = 0; i <= RemoteTrustedPeers::maximumPeers; ++i) {
        listed.push_back({{"peer", peer(i)}, {"provedAt", formatIsoDate(now - std::chrono::seconds(i))}});
    }
    writeFileAtomically(file, nlohmann::json{{"peers", listed}}.dump());
    RemoteTrustedPeers read(clock, file);
    EXPECT_EQ(read.count(), RemoteTrustedPeers::maximumPeers);
    EXPECT_TRUE(read.trusted(peer(RemoteTrustedPeers::maximumPeers - 1)));
    EXPECT_FALSE(read.trusted(peer(RemoteTrustedPeers::maximumPeers)));
}

// A proof dated ahead of the clock (the clock was set back) counts as made
// now: trust lasts a day from now, read from the file or kept in memory, and
// a restart in between does not count it afresh.
TEST(RemoteTrustedPeers, AProofDatedAheadCountsAsMadeNow) {
    struct Case {
        const char* name;
        std::chrono::hours ahead;
    };
    const std::vector<Case> cases = {
        {"an hour ahead", std::chrono::hours(1)},
        {"a day ahead", std::chrono::hours(24)},
        {"a year ahead", std::chrono::hours(24 * 365)},
    };
    const auto almostADay = RemoteTrustedPeers::trustFor - std::chrono::seconds(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder("door-trust");
        const auto file = folder.path() / "remote-trust.json";
        auto clock = std::make_shared<ManualClock>();
        const auto then = std::chrono::floor<std::chrono::seconds>(clock->now() + c.ahead);
        const nlohmann::json entry = {{"peer", "192.0.2.1"}, {"provedAt", formatIsoDate(then)}};
        writeFileAtomically(file, nlohmann::json{{"peers", nlohmann::json::array({entry})}}.dump());
        const auto read = clock->now();
        {
            RemoteTrustedPeers peers(clock, file);
            EXPECT_TRUE(peers.trusted("192.0.2.1")) << "from the file";
        }
        clock->set(read + almostADay);
        EXPECT_TRUE(RemoteTrustedPeers(clock, file).trusted("192.0.2.1")) << "a restart within the day";
        clock->set(read + RemoteTrustedPeers::trustFor + std::chrono::seconds(1));
        EXPECT_FALSE(RemoteTrustedPeers(clock, file).trusted("192.0.2.1")) << "a restart after the day";

        RemoteTrustedPeers memory(clock);
        memory.proved("192.0.2.1");
        clock->set(clock->now() - c.ahead);
        const auto setBack = clock->now();
        EXPECT_TRUE(memory.trusted("192.0.2.1")) << "in memory";
        clock->set(setBack + almostADay);
        EXPECT_TRUE(memory.trusted("192.0.2.1")) << "in memory, within the day";
        EXPECT_EQ(memory.count(), 1u);
        clock->set(setBack + RemoteTrustedPeers::trustFor + std::chrono::seconds(1));
        EXPECT_FALSE(memory.trusted("192.0.2.1")) << "in memory, after the day";
        EXPECT_EQ(memory.count(), 0u);
    }
}

// Trust outlives the throttle and the process: a peer that proved the secret
// is kept, in a file only its owner reads, for a day after its last proof.
TEST(RemoteTrustedPeers, ProvedPeersAreKeptInAFileForADay) {
    TemporaryFolder folder("door-trust");
    const auto file = folder.path() / "remote-trust.json";
    auto clock = std::make_shared<ManualClock>();
    {
        RemoteTrustedPeers peers(clock, file);
        peers.proved("192.0.2.10");
        peers.proved("2001:db8:1:2::5");
        EXPECT_TRUE(peers.trusted("192.0.2.10"));
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(velmarin::readFile(file).find("secret"), std::string::npos);

    clock->advance(std::chrono::hours(23));
    {
        RemoteTrustedPeers reloaded(clock, file);
        EXPECT_TRUE(reloaded.trusted("192.0.2.10"));
        EXPECT_TRUE(reloaded.trusted("2001:0db8:1:2::5"));
        EXPECT_FALSE(reloaded.trusted("2001:db8:1:2::77"));  // another host on the same LAN
        EXPECT_FALSE(reloaded.trusted("192.0.2.11"));
        reloaded.proved("192.0.2.10");  // proved again: a day from now
    }
    clock->advance(std::chrono::hours(2));
    RemoteTrustedPeers later(clock, file);
    EXPECT_TRUE(later.trusted("192.0.2.10"));
    EXPECT_FALSE(later.trusted("2001:db8:1:2::5"));
    later.clear();
    EXPECT_FALSE(RemoteTrustedPeers(clock, file).trusted("192.0.2.10"));
}

// A file that can't be read is set aside, never written over, and trust
// starts afresh.
TEST(RemoteTrustedPeers, AnUnreadableFileIsSetAsideAndNothingIsTrusted) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "{peers"},
        {"no list", "{}"},
        {"a peer that is no address group", R"({"peers":[{"peer":"192.0.2.1 ","provedAt":"2023-11-14T22:13:20Z"}]})"},
        {"a time that is no date", R"({"peers":[{"peer":"192.0.2.1","provedAt":"yesterday"}]})"},
    };
    for (const auto& [name, contents] : cases) {
        TemporaryFolder folder("door-trust");
        const auto file = folder.path() / "remote-trust.json";
        writeFileAtomically(file, contents);
        auto clock = std::make_shared<ManualClock>();
        RemoteTrustedPeers peers(clock, file);
        EXPECT_FALSE(peers.trusted("192.0.2.1")) << name;
        std::size_t aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.path().filename().string().starts_with("remote-trust.json.unreadable-")) {
                ++aside;
                EXPECT_EQ(velmarin::readFile(entry.path()), contents) << name;
            }
        }
        EXPECT_EQ(aside, 1u) << name;
        peers.proved("192.0.2.1");
        EXPECT_TRUE(RemoteTrustedPeers(clock, file).trusted("192.0.2.1")) << name;
    }
}

// A file the app may not read is set aside as well, not written over at the
// next proof. (As root, the reading is done as nobody, in a child process.)
TEST(RemoteTrustedPeers, AFileTheAppMayNotReadIsSetAsideNotWrittenOver) {
    TemporaryFolder folder("door-trust");
    const auto file = folder.path() / "remote-trust.json";
    const std::string contents = R"({"peers":[{"peer":"192.0.2.9","provedAt":"2023-11-14T22:13:20Z"}]})";
    writeFileAtomically(file, contents);
    std::filesystem::permissions(file, std::filesystem::perms::none);
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    auto clock = std::make_shared<ManualClock>();
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                     ::setresuid(65534, 65534, 65534) != 0))
                ::_exit(2);
            RemoteTrustedPeers peers(clock, file);
            peers.proved("192.0.2.1");
            ::_exit(peers.trusted("192.0.2.1") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::size_t aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (!entry.path().filename().string().starts_with("remote-trust.json.unreadable-")) continue;
        ++aside;
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read);
        EXPECT_EQ(velmarin::readFile(entry.path()), contents);
    }
    EXPECT_EQ(aside, 1u);
    EXPECT_TRUE(RemoteTrustedPeers(clock, file).trusted("192.0.2.1"));
}

// A peer that proved the secret before the worker restarted is not held by
// guessing that fills the budget right after the restart.
TEST_F(RemoteServerTest, APeerTrustedBeforeARestartIsServedWhileGuessingFillsTheBudget) {
    auto clock = std::make_shared<ManualClock>();
    TemporaryFolder folder("door-trust");
    const auto file = folder.path() / "remote-trust.json";
    serve(RemoteServer::Options{.clock = clock, .trustedPeers = std::make_shared<RemoteTrustedPeers>(clock, file)});
    ASSERT_EQ(send("GET", "/v1/status").status, 200);
    server->stop();

    // A new process: new throttle, new trusted peers read from the file.
    serve(RemoteServer::Options{.clock = clock, .trustedPeers = std::make_shared<RemoteTrustedPeers>(clock, file)});
    const auto wrongFrom = [&](const std::string& from) {
        TlsClient guesser(port, from.c_str());
        guesser.write("GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer wrong-guess\r\n\r\n");
        return parseRawAnswer(guesser.readToEnd()).status;
    };
    // Five addresses fill what peers with failures may use, fresh ones the rest.
    int refused = 0;
    for (int i = 0; i < 65; ++i) {
        if (wrongFrom("127.0.0." + std::to_string(i < 50 ? 10 + i % 5 : 100 + i)) == 429) ++refused;
    }
    ASSERT_GT(refused, 0);  // the budget is full
    EXPECT_TRUE(server->guessing());
    EXPECT_EQ(send("GET", "/v1/status").status, 200);
}

// A new computer whose first request is answered 429 has the place it waits
// for kept: once its Retry-After has passed, a network never seen that asks
// first is told to wait, and the computer's retry is answered.
TEST_F(RemoteServerTest, ANewComputerAnswered429IsAnsweredOnItsRetry) {
    auto clock = std::make_shared<ManualClock>();
    serve(RemoteServer::Options{.clock = clock});
    const auto statusFrom = [&](const std::string& from, const std::string& token) {
        TlsClient client(port, from.c_str());
        client.write("GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer " + token + "\r\n\r\n");
        return parseRawAnswer(client.readToEnd()).status;
    };
    const RemoteSecretThrottle::Limits limits;
    for (int i = 0; i < limits.sharedFailures; ++i) {
        ASSERT_EQ(statusFrom("127.10." + std::to_string(i) + ".1", "wrong-guess"), 401) << i;
    }
    EXPECT_EQ(statusFrom("127.20.0.1", secret), 429);
    clock->advance(limits.sharedRefill);  // its Retry-After
    EXPECT_EQ(statusFrom("127.30.0.1", secret), 429);
    EXPECT_EQ(statusFrom("127.20.0.1", secret), 200);
}

// Every ordinary bridge is taken by a head that never ends, each holding a
// handler of the HTTP server; a peer that proved the secret is still answered
// at once, on handlers of its own, not once the front gives up on those heads.
TEST_F(RemoteServerTest, APeerThatProvedTheSecretIsAnsweredWhileEveryOtherBridgeHoldsAHandler) {
    auto clock = std::make_shared<ManualClock>();
    TemporaryFolder folder("door-trust");
    auto trusted = std::make_shared<RemoteTrustedPeers>(clock, folder.path() / "remote-trust.json");
    trusted->proved("127.0.0.1");
    // The HTTP server waits for the heads as long as the front lets them come.
    serve(RemoteServer::Options{.clock = clock, .requestHeadTime = std::chrono::minutes(10), .trustedPeers = trusted});
    std::vector<std::unique_ptr<TlsClient>> slow;
    for (std::size_t i = 0; i < RemoteTLSListener::maximumBridges; ++i) {
        const std::string from = "127.0.0." + std::to_string(10 + i / RemoteTLSListener::bridgesPerAddress);
        slow.push_back(std::make_unique<TlsClient>(port, from.c_str()));
        ASSERT_TRUE(slow.back()->handshaken()) << i;
        slow.back()->write("GET /v1/status HTTP/1.1\r\n");
    }

    EXPECT_EQ(sendRaw("GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer " + std::string(secret) + "\r\n\r\n")
                  .status,
              200);
    // Before the front ended any of theirs, which frees their handlers.
    for (const auto& client : slow) EXPECT_TRUE(client->nothingArrived());
}

// A secret stored before the length rule: nothing listens, and the error says
// what to do.
TEST_F(RemoteServerTest, AShortStoredSecretServesNothing) {
    credentials->replace(SecretRead::value("x"));
    makeServer();
    try {
        server->start(0);
        ADD_FAILURE() << "started with a one-character secret";
    } catch (const RemoteServerError& error) {
        EXPECT_EQ(error.errorCase(), RemoteServerError::Case::secretTooShort);
        EXPECT_STREQ(error.what(),
                     "This computer accepts no jobs: its shared secret is shorter than 12 characters. Save a longer "
                     "one in Settings \u203A Network, the same on every computer.");
    }
    EXPECT_FALSE(server->port());
}

// Silent connections from several addresses, each within the per-address
// cap, fill the handshake slots or the bridges; a peer that behaves is still
// served, whatever they fill.
TEST_F(RemoteServerTest, SilentConnectionsFromSeveralAddressesLeaveAPeerThatBehavesServed) {
    struct Case {
        const char* name;
        int addresses;
        bool handshake;  // finish the TLS handshake, then say nothing
    };
    const std::vector<Case> cases = {
        {"bare connections filling every handshake slot", 8, false},
        {"handshaken connections filling every bridge", 4, true},
        {"both at once", 12, true},
    };
    for (const auto& c : cases) {
        serve();
        std::vector<int> bare;
        std::vector<std::unique_ptr<TlsClient>> silent;
        for (int a = 0; a < c.addresses; ++a) {
            const std::string from = "127.0.0." + std::to_string(10 + a);
            const bool handshakes = c.handshake && (c.addresses <= 4 || a < 4);
            for (std::size_t i = 0; i < RemoteTLSListener::connectionsPerAddress; ++i) {
                if (handshakes) {
                    silent.push_back(std::make_unique<TlsClient>(port, from.c_str()));
                } else {
                    bare.push_back(tlspeers::connectFrom(from.c_str(), port));
                }
            }
        }
        EXPECT_EQ(send("GET", "/v1/status").status, 200) << c.name;
        EXPECT_EQ(send("GET", "/v1/hello", {}, {}).status, 200) << c.name;
        server->stop();
        for (const int fd : bare) {
            if (fd >= 0) ::close(fd);
        }
    }
}

// Connections made straight to the loopback port, head unfinished, hold only
// their share of the handlers: a bridged request is still handled at once.
TEST_F(RemoteServerTest, DirectConnectionsToTheLoopbackPortLeaveTheBridgesTheirHandlers) {
    // Long enough that the direct connections hold their handlers for the whole test.
    serve(RemoteServer::Options{.requestHeadTime = std::chrono::minutes(10)});
    std::vector<int> direct;
    for (int i = 0; i < 48; ++i) {
        const int fd = tlspeers::connectFrom(nullptr, *server->backendPort());
        ASSERT_GE(fd, 0);
        [[maybe_unused]] const auto sent = ::send(fd, "GET /v1/status HTTP/1.1\r\n", 25, MSG_NOSIGNAL);
        direct.push_back(fd);
    }
    // The raw client gives up after its guard time, so a starved request fails instead of hanging.
    EXPECT_EQ(sendRaw("GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer " + std::string(secret) + "\r\n\r\n")
                  .status,
              200);
    // Those past the share are answered and closed without waiting for their heads.
    const std::size_t share = RemoteServer::directConnections;
    EXPECT_TRUE(tlspeers::eventually([&] {
        std::size_t answered = 0;
        for (const int fd : direct) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 0) == 1) ++answered;
        }
        return answered == direct.size() - share;
    }));
    for (const int fd : direct) ::close(fd);
}

// Bridges reach the HTTP server past its loopback port: with every handler of
// that port held by unfinished heads and more direct connections coming back
// as fast as they can, a TLS client's request is still answered, as its peer.
TEST(RemoteHttpServer, BridgedRequestsAreServedWhileDirectConnectionsFloodTheLoopbackPort) {
    constexpr std::size_t directHandlers = 2;
    RemoteHttpServer http(RemoteHttpServer::Options{
        .headTime = std::chrono::minutes(10), .directConnections = directHandlers, .bridgeHandlers = 1});
    http.new_task_queue = [] { return new httplib::ThreadPool(directHandlers); };
    http.Get("/who", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.remote_addr, "text/plain");
    });
    const int backend = http.bind_to_any_port("127.0.0.1");
    ASSERT_GT(backend, 0);
    std::thread runner([&] { http.listen_after_bind(); });
    // A stop before the accept loop runs would be lost.
    EXPECT_TRUE(tlspeers::eventually([&] { return http.is_running(); }));
    RemoteTLSListener front(RemoteTLSListener::Options{
        .handOff = [&](int fd, const std::string& peer) { return http.serveBridged(fd, peer); }});
    const std::uint16_t port = front.start(serverIdentity(), 0, static_cast<std::uint16_t>(backend));

    std::vector<int> held;
    for (std::size_t i = 0; i < directHandlers; ++i) {
        const int fd = tlspeers::connectFrom(nullptr, static_cast<std::uint16_t>(backend));
        ASSERT_GE(fd, 0);
        [[maybe_unused]] const auto sent = ::send(fd, "GET /who HTTP/1.1\r\n", 19, MSG_NOSIGNAL);
        held.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread flood([&] {
        for (int i = 0; i < 256 && !done; ++i) {
            const int fd = tlspeers::connectFrom(nullptr, static_cast<std::uint16_t>(backend));
            if (fd < 0) continue;
            [[maybe_unused]] const auto sent = ::send(fd, "GET /who HTTP/1.1\r\n", 19, MSG_NOSIGNAL);
            ::close(fd);
        }
    });

    std::string answer;
    {
        // Gives up after its guard time, so a starved request fails instead of hanging.
        TlsClient client(port, "127.0.0.2");
        EXPECT_TRUE(client.handshaken());
        client.write("GET /who HTTP/1.1\r\nHost: w\r\n\r\n");
        answer = client.readToEnd();
    }
    done = true;
    flood.join();
    const auto parsed = parseRawAnswer(answer);
    EXPECT_EQ(parsed.status, 200);
    EXPECT_EQ(parsed.body, "127.0.0.2");

    front.stop();
    http.stop();
    runner.join();
    http.stopBridges();
    for (const int fd : held) ::close(fd);
}

// Bridged connections waiting for a handler are bounded too: one too many is
// closed at once, and a place that frees up is taken again.
TEST(RemoteHttpServer, BridgesWaitingForAHandlerAreBounded) {
    RemoteHttpServer http(RemoteHttpServer::Options{.headTime = std::chrono::minutes(10), .bridgeHandlers = 1});
    ASSERT_GT(http.bind_to_any_port("127.0.0.1"), 0);
    struct Pair {
        int ours = -1;
        int theirs = -1;
        Pair() {
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
                ours = ends[0];
                theirs = ends[1];
            }
        }
        ~Pair() {
            if (ours >= 0) ::close(ours);
        }
    };
    const auto closedAtOnce = [](int fd) {
        pollfd readable{fd, POLLIN, 0};
        char byte;
        return ::poll(&readable, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    };

    // Heads that never come: one holds the handler, one waits for it.
    auto held = std::make_unique<Pair>();
    auto waiting = std::make_unique<Pair>();
    EXPECT_TRUE(http.serveBridged(held->theirs, "127.0.0.2"));
    EXPECT_TRUE(http.serveBridged(waiting->theirs, "127.0.0.2"));
    Pair refused;
    EXPECT_FALSE(http.serveBridged(refused.theirs, "127.0.0.2"));
    EXPECT_TRUE(closedAtOnce(refused.ours));

    // Their peers leave; the places are free again.
    held.reset();
    waiting.reset();
    std::vector<std::unique_ptr<Pair>> later;
    EXPECT_TRUE(tlspeers::eventually([&] {
        later.push_back(std::make_unique<Pair>());
        return http.serveBridged(later.back()->theirs, "127.0.0.2");
    }));
    later.clear();
    http.stopBridges();
}

}  // namespace
}  // namespace velmarin::testing
