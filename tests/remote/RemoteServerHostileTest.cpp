#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "TlsPeers.h"
#include "remote/RemoteRequestHead.h"
#include "remote/RemoteSecretThrottle.h"
#include "support/Logger.h"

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
         Outcome::complete, 0},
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

// Wrong secrets from one address: ten cost nothing, the eleventh waits, and
// each further one twice as long; a right secret clears the address. Other
// addresses are not slowed, and every failure is logged.
TEST_F(RemoteServerTest, TheEleventhWrongSecretInARowWaits) {
    auto sleeper = std::make_shared<RecordingSleeper>();
    serve(RemoteServer::Options{.sleeper = sleeper});
    auto sink = std::make_shared<CapturingLogSink>();
    const auto previous = defaultLogSink();
    setDefaultLogSink(sink);
    using std::chrono::seconds;

    for (int i = 0; i < 10; ++i) ASSERT_EQ(send("GET", "/v1/status", {}, bearer("wrong")).status, 401);
    EXPECT_TRUE(sleeper->sleeps().empty());
    EXPECT_EQ(send("GET", "/v1/status", {}, bearer("wrong")).status, 401);
    EXPECT_EQ(sleeper->sleeps(), (std::vector<Sleeper::Duration>{seconds(1)}));
    EXPECT_EQ(send("GET", "/v1/status", {}, bearer("wrong")).status, 401);
    EXPECT_EQ(sleeper->sleeps(), (std::vector<Sleeper::Duration>{seconds(1), seconds(2)}));

    // Another peer is not slowed.
    TlsClient other(port, "127.0.0.2");
    ASSERT_TRUE(other.handshaken());
    other.write("GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer wrong\r\n\r\n");
    EXPECT_EQ(parseRawAnswer(other.readToEnd()).status, 401);
    EXPECT_EQ(sleeper->sleeps().size(), 2u);

    // The right secret still waits its turn, then clears the address.
    EXPECT_EQ(send("GET", "/v1/status").status, 200);
    EXPECT_EQ(sleeper->sleeps().size(), 3u);
    EXPECT_EQ(send("GET", "/v1/status", {}, bearer("wrong")).status, 401);
    EXPECT_EQ(sleeper->sleeps().size(), 3u);

    setDefaultLogSink(previous);
    std::size_t logged = 0;
    for (const auto& record : sink->records()) {
        if (record.category == "remote-server" && record.message.find("127.0.0.") != std::string::npos) ++logged;
    }
    EXPECT_EQ(logged, 14u);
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
    RemoteSecretThrottle throttle(clock, std::make_shared<RecordingSleeper>());
    for (int i = 0; i < 12; ++i) throttle.failed("192.0.2.1");
    EXPECT_EQ(throttle.delay("192.0.2.1"), std::chrono::seconds(4));
    for (int i = 0; i < 40; ++i) throttle.failed("192.0.2.2");
    EXPECT_EQ(throttle.delay("192.0.2.2"), RemoteSecretThrottle::longestDelay);
    clock->advance(RemoteSecretThrottle::forgetAfter + std::chrono::seconds(1));
    EXPECT_EQ(throttle.delay("192.0.2.1"), std::chrono::nanoseconds::zero());
    throttle.failed("192.0.2.1");
    EXPECT_EQ(throttle.delay("192.0.2.1"), std::chrono::nanoseconds::zero());
}

}  // namespace
}  // namespace velmarin::testing
