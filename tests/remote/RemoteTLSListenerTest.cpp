#include <gtest/gtest.h>

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "TlsPeers.h"
#include "kit/LoopbackServer.h"
#include "remote/RemoteSession.h"
#include "remote/RemoteTLSIdentity.h"
#include "remote/RemoteTLSListener.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/Sha256.h"

namespace velmarin {
namespace {

using testkit::LoopbackServer;
using tlspeers::eventually;
using tlspeers::PlainBackend;
using tlspeers::StreamEnd;
using tlspeers::TlsClient;

const RemoteTLSIdentity& identity() {
    static const RemoteTLSIdentity made = RemoteTLSIdentity::generate(std::chrono::system_clock::now());
    return made;
}

// One other Mac bridged to a plain backend, both ends in the test's hands.
struct Bridged {
    explicit Bridged(const Clock* clock = nullptr) : listener(RemoteTLSListener::Options{.clock = clock}) {
        const std::uint16_t port = listener.start(identity(), 0, backend.port());
        client = std::make_unique<TlsClient>(port);
        if (client->handshaken()) server = backend.accept();
    }

    PlainBackend backend;
    RemoteTLSListener listener;
    std::unique_ptr<TlsClient> client;
    std::unique_ptr<PlainBackend::Connection> server;
};

const std::string wholeHead = "GET /v1/status HTTP/1.1\r\nHost: w\r\n\r\n";

std::string bytePattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) % 256);
    return bytes;
}

TEST(RemoteTLSListener, CarriesHttpBothWaysToTheLoopbackServer) {
    LoopbackServer backend;
    const std::string large = bytePattern(3 * 1024 * 1024 + 17);
    backend.route("POST", "/v1/digest", [](const LoopbackServer::Request& request) {
        return LoopbackServer::Response::text(sha256Hex(request.body));
    });
    backend.serve("/v1/large", LoopbackServer::Response::text(large, 200, "application/octet-stream"));

    RemoteTLSListener listener;
    const std::uint16_t port = listener.start(identity(), 0, static_cast<std::uint16_t>(backend.port()));
    EXPECT_NE(port, 0);

    const RemoteSession session({}, identity().fingerprint());
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    HttpRequest upload;
    upload.method = "POST";
    upload.url = base + "/v1/digest";
    upload.body = large;
    const HttpResponse digest = session.send(upload);
    EXPECT_EQ(digest.status, 200);
    EXPECT_EQ(digest.body, sha256Hex(large));

    HttpRequest download;
    download.url = base + "/v1/large";
    const HttpResponse body = session.send(download);
    EXPECT_EQ(body.status, 200);
    EXPECT_TRUE(body.body == large) << body.body.size();
    EXPECT_FALSE(session.rejected());

    // The other Mac sees this identity's certificate.
    TlsClient client(port);
    ASSERT_TRUE(client.handshaken());
    EXPECT_EQ(RemoteTLSIdentity::fingerprint(client.peerCertificate()), identity().fingerprint());
}

TEST(RemoteTLSListener, ATakenPortFailsAndAnyPortWorksAfterwards) {
    PlainBackend backend;
    RemoteTLSListener first;
    const std::uint16_t taken = first.start(identity(), 0, backend.port());

    RemoteTLSListener second;
    EXPECT_THROW(second.start(identity(), taken, backend.port()), std::system_error);
    const std::uint16_t chosen = second.start(identity(), 0, backend.port());
    EXPECT_NE(chosen, taken);
    TlsClient client(chosen);
    EXPECT_TRUE(client.handshaken());
}

TEST(RemoteTLSListener, StopBeforeTheListenerIsInPlaceLeavesNone) {
    PlainBackend backend;
    RemoteTLSListener listener;
    listener.stop();  // never started: returns at once
    EXPECT_EQ(listener.bridgeCount(), 0u);

    const std::uint16_t port = tlspeers::unusedPort();
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(listener.start(identity(), port, backend.port(), cancelled.get_token()), CancellationError);
    TlsClient refused(port);
    EXPECT_FALSE(refused.handshaken());

    // The same listener starts again on that very port.
    EXPECT_EQ(listener.start(identity(), port, backend.port()), port);
    TlsClient accepted(port);
    EXPECT_TRUE(accepted.handshaken());
}

TEST(RemoteTLSListener, StopEndsEveryBridge) {
    PlainBackend backend;
    RemoteTLSListener listener;
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    TlsClient a(port);
    TlsClient b(port);
    ASSERT_TRUE(a.handshaken() && b.handshaken());
    auto toA = backend.accept();
    auto toB = backend.accept();
    ASSERT_TRUE(toA && toB);
    EXPECT_EQ(listener.bridgeCount(), 2u);

    listener.stop();
    EXPECT_EQ(listener.bridgeCount(), 0u);
    for (TlsClient* client : {&a, &b}) {
        StreamEnd end = StreamEnd::stillOpen;
        client->readToEnd(&end);
        EXPECT_NE(end, StreamEnd::stillOpen);
    }
    for (auto* connection : {toA.get(), toB.get()}) {
        bool ended = false;
        connection->readToEnd(&ended);
        EXPECT_TRUE(ended);
    }
    TlsClient late(port);
    EXPECT_FALSE(late.handshaken());
}

TEST(RemoteTLSListener, At32BridgesTheNextConnectionIsClosedUntilOneEnds) {
    PlainBackend backend;
    // All from one address here; the cap per address has its own test.
    RemoteTLSListener listener(RemoteTLSListener::Options{.connectionsPerAddress = 64, .bridgesPerAddress = 64});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<std::unique_ptr<TlsClient>> clients;
    for (std::size_t i = 0; i < RemoteTLSListener::maximumBridges; ++i) {
        clients.push_back(std::make_unique<TlsClient>(port));
        ASSERT_TRUE(clients.back()->handshaken()) << i;
    }
    // A bridge counts once this side has finished its handshake too.
    ASSERT_TRUE(eventually([&] { return listener.bridgeCount() == 32; }));

    TlsClient extra(port);
    EXPECT_FALSE(extra.handshaken());
    EXPECT_EQ(listener.bridgeCount(), 32u);

    clients.front().reset();  // that bridge fails and ends
    ASSERT_TRUE(eventually([&] { return listener.bridgeCount() == 31; }));
    TlsClient next(port);
    ASSERT_TRUE(next.handshaken());
    next.write("after");
    // Backend connections arrive in order; the newest is the last one.
    std::unique_ptr<PlainBackend::Connection> newest;
    for (std::size_t i = 0; i < 33; ++i) newest = backend.accept();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->read(5), "after");
}

// Connections that never finish a handshake hold no bridge, and one address
// holds only a few connections at a time.
TEST(RemoteTLSListener, OnlyFinishedHandshakesCountAsBridgesAndOneAddressGetsAFew) {
    PlainBackend backend;
    RemoteTLSListener listener;
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<int> silent;
    for (int i = 0; i < 6; ++i) silent.push_back(tlspeers::connectFrom("127.0.0.2", port));
    std::vector<std::unique_ptr<TlsClient>> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<TlsClient>(port, "127.0.0.2"));
        EXPECT_TRUE(clients.back()->handshaken()) << i;
    }
    ASSERT_TRUE(eventually([&] { return listener.bridgeCount() == 2; }));
    TlsClient ninth(port, "127.0.0.2");
    EXPECT_FALSE(ninth.handshaken());

    TlsClient other(port, "127.0.0.3");
    ASSERT_TRUE(other.handshaken());
    other.write("hello");
    // Kept open: a backend that ends its side has answered, and the bridge then holds no place.
    std::vector<std::unique_ptr<PlainBackend::Connection>> accepted;
    for (int i = 0; i < 3; ++i) accepted.push_back(backend.accept());
    ASSERT_TRUE(accepted.back());
    EXPECT_EQ(accepted.back()->read(5), "hello");
    EXPECT_EQ(listener.bridgeCount(), 3u);
    for (const int fd : silent) {
        if (fd >= 0) ::close(fd);
    }
}

TEST(RemoteTLSListener, AHandshakeThatDoesNotFinishInTimeIsClosed) {
    ManualClock clock;
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{.clock = &clock});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    const int silent = tlspeers::connectFrom(nullptr, port);
    ASSERT_GE(silent, 0);
    // The bridge notes its start whenever its thread runs; time moves on until it gives up.
    EXPECT_TRUE(eventually([&] {
        clock.advance(RemoteTLSListener::handshakeTime + std::chrono::seconds(1));
        pollfd readable{silent, POLLIN, 0};
        return ::poll(&readable, 1, 50) == 1;
    }));
    char byte = 0;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
    ::close(silent);
}

// TLS 1.2 is offered with authenticated encryption only.
TEST(RemoteTLSListener, TlsTwelveOffersNoCbcSuites) {
    PlainBackend backend;
    RemoteTLSListener listener;
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    const auto handshakes = [&](const char* ciphers) {
        const int fd = tlspeers::connectFrom(nullptr, port);
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_cipher_list(context, ciphers);
        SSL* connection = SSL_new(context);
        SSL_set_fd(connection, fd);
        const bool done = SSL_connect(connection) == 1;
        SSL_free(connection);
        SSL_CTX_free(context);
        ::close(fd);
        ERR_clear_error();
        return done;
    };
    EXPECT_FALSE(handshakes("ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-AES128-SHA256"));
    EXPECT_TRUE(handshakes("ECDHE-ECDSA-AES128-GCM-SHA256"));
    EXPECT_TRUE(handshakes("ECDHE-ECDSA-CHACHA20-POLY1305"));
}

// Key exchange is by elliptic curves only: a peer that offers nothing but
// finite-field groups is refused, in TLS 1.3 and 1.2 alike.
TEST(RemoteTLSListener, OnlyEllipticCurveGroupsAreOffered) {
    PlainBackend backend;
    RemoteTLSListener listener;
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    struct Case {
        const char* groups;
        int version;
        bool handshakes;
    };
    const std::vector<Case> cases = {
        {"ffdhe2048", TLS1_3_VERSION, false},
        {"ffdhe4096", TLS1_3_VERSION, false},
        {"ffdhe2048:ffdhe3072:ffdhe4096:ffdhe6144:ffdhe8192", TLS1_3_VERSION, false},
        {"X25519", TLS1_3_VERSION, true},
        {"P-256", TLS1_3_VERSION, true},
        {"ffdhe2048:X25519", TLS1_3_VERSION, true},
        // In TLS 1.2 the groups also name the curves the certificate's key may be on.
        {"P-256", TLS1_2_VERSION, true},
        {"X25519:P-256", TLS1_2_VERSION, true},
        {"ffdhe2048:P-256", TLS1_2_VERSION, true},
    };
    for (const auto& c : cases) {
        const int fd = tlspeers::connectFrom(nullptr, port);
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(context, c.version);
        SSL_CTX_set_max_proto_version(context, c.version);
        ASSERT_EQ(SSL_CTX_set1_groups_list(context, c.groups), 1) << c.groups;
        SSL* connection = SSL_new(context);
        SSL_set_fd(connection, fd);
        EXPECT_EQ(SSL_connect(connection) == 1, c.handshakes) << c.groups << " " << c.version;
        SSL_free(connection);
        SSL_CTX_free(context);
        ::close(fd);
        ERR_clear_error();
    }
}

TEST(RemoteTLSListener, AnEndFromTheOtherMacIsPassedOnWhileAnswersStillFlow) {
    ManualClock clock;  // still: no limit runs out while the test takes its time
    Bridged bridged(&clock);
    ASSERT_TRUE(bridged.server);
    auto& client = *bridged.client;
    auto& server = bridged.server;
    auto& listener = bridged.listener;
    client.write("GET /v1/status");
    client.shutdownWrite();
    bool ended = false;
    EXPECT_EQ(server->readToEnd(&ended), "GET /v1/status");
    EXPECT_TRUE(ended);
    EXPECT_EQ(listener.bridgeCount(), 1u);

    server->write("answer");
    server->shutdownWrite();
    StreamEnd end = StreamEnd::stillOpen;
    EXPECT_EQ(client.readToEnd(&end), "answer");
    EXPECT_EQ(end, StreamEnd::closeNotify);
    EXPECT_TRUE(eventually([&] { return listener.bridgeCount() == 0; }));
}

TEST(RemoteTLSListener, AnEndFromTheHttpServerIsPassedOnWhileTheOtherMacStillSends) {
    ManualClock clock;  // still: no limit runs out while the test takes its time
    Bridged bridged(&clock);
    ASSERT_TRUE(bridged.server);
    auto& client = *bridged.client;
    auto& server = bridged.server;
    auto& listener = bridged.listener;

    server->write("early answer");
    server->shutdownWrite();
    StreamEnd end = StreamEnd::stillOpen;
    EXPECT_EQ(client.readToEnd(&end), "early answer");
    EXPECT_EQ(end, StreamEnd::closeNotify);

    client.write("more");
    EXPECT_EQ(server->read(4), "more");
    EXPECT_EQ(listener.bridgeCount(), 0u);  // answered: it only winds down
    EXPECT_EQ(listener.windingDownCount(), 1u);
    client.shutdownWrite();
    bool ended = false;
    server->readToEnd(&ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(eventually([&] { return listener.bridgeCount() == 0; }));
}

TEST(RemoteTLSListener, ABridgeEndsAfterSixtySecondsWithoutACompletedRead) {
    ManualClock clock;
    Bridged bridged(&clock);
    ASSERT_TRUE(bridged.server);
    auto& client = *bridged.client;
    auto& server = bridged.server;
    client.write(wholeHead);
    EXPECT_EQ(server->read(wholeHead.size()), wholeHead);

    clock.advance(std::chrono::seconds(59));
    server->write("pong");
    EXPECT_EQ(client.read(4), "pong");
    clock.advance(std::chrono::seconds(61));
    StreamEnd end = StreamEnd::stillOpen;
    client.readToEnd(&end);
    EXPECT_NE(end, StreamEnd::stillOpen);
    bool ended = false;
    server->readToEnd(&ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(eventually([&] { return bridged.listener.bridgeCount() == 0; }));
}

TEST(RemoteTLSListener, AnEndOfStreamCountsAsARead) {
    ManualClock clock;
    Bridged bridged(&clock);
    ASSERT_TRUE(bridged.server);
    auto& client = *bridged.client;
    auto& server = bridged.server;

    client.write(wholeHead);
    EXPECT_EQ(server->read(wholeHead.size()), wholeHead);
    clock.advance(std::chrono::seconds(59));
    client.shutdownWrite();
    bool ended = false;
    server->readToEnd(&ended);  // the bridge read the end 59 s after the last bytes
    ASSERT_TRUE(ended);

    // 118 s after the last bytes, 59 s after the end of stream: still bridged.
    clock.advance(std::chrono::seconds(59));
    server->write("pong");
    EXPECT_EQ(client.read(4), "pong");

    clock.advance(std::chrono::seconds(61));
    StreamEnd end = StreamEnd::stillOpen;
    client.readToEnd(&end);
    EXPECT_EQ(end, StreamEnd::closed);  // cut off, not ended by the server
}

// A bridge that has not carried a whole request head within its time ends,
// whatever its reads; one that has is held to the idle limit alone.
TEST(RemoteTLSListener, ABridgeMustCarryAWholeRequestHeadInTime) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // each read by the server before the next, 2 s apart
        bool ends;
        // After the last write; the default passes the limit counted from any read.
        std::chrono::seconds after = RemoteTLSListener::requestTime + std::chrono::seconds(1);
    };
    const std::vector<Case> cases = {
        // 11 s after the handshake, only 3 s after the last piece: the limit is for the whole head.
        {"head trickled past the limit",
         {"GET /v1/status HTTP/1.1\r\n", "Host: w\r\n", "X: y\r\n", "Z: w\r\n", "Y: z\r\n"},
         true,
         std::chrono::seconds(1)},
        {"nothing sent", {}, true},
        {"head unfinished", {"GET /v1/status HTTP/1.1\r\nHost: w\r\n"}, true},
        {"head unfinished, one line a time",
         {"GET /v1/status HTTP/1.1\r\n", "Host: w\r\n", "X: y\r\n", "Z: w\r\n"},
         true},
        {"blank line split over two reads", {"GET /v1/status HTTP/1.1\r\nHost: w\r\n\r", "\n"}, false},
        {"blank line split after its first line end", {"GET /v1/status HTTP/1.1\r\nHost: w\r\n", "\r\n"}, false},
        {"blank line in pieces", {"GET /v1/status HTTP/1.1\r", "\n", "\r", "\n"}, false},
        {"whole head", {wholeHead}, false},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        Bridged bridged(&clock);
        ASSERT_TRUE(bridged.server) << c.name;
        auto& client = *bridged.client;
        auto& server = bridged.server;
        for (const auto& bytes : c.writes) {
            client.write(bytes);
            ASSERT_EQ(server->read(bytes.size()), bytes) << c.name;
            clock.advance(std::chrono::seconds(2));
        }
        clock.advance(c.after);
        if (c.ends) {
            EXPECT_TRUE(eventually([&] { return bridged.listener.bridgeCount() == 0; })) << c.name;
            StreamEnd end = StreamEnd::stillOpen;
            client.readToEnd(&end);
            EXPECT_EQ(end, StreamEnd::closed) << c.name;
        } else {
            server->write("pong");
            EXPECT_EQ(client.read(4), "pong") << c.name;
            EXPECT_EQ(bridged.listener.bridgeCount(), 1u) << c.name;
        }
    }
}

// Once the HTTP server has ended its side (its answer, a refusal or a
// time-out sent), a bridge whose other Mac stays silent ends soon.
TEST(RemoteTLSListener, ABridgeEndsSoonAfterTheHttpServerEndedItsSide) {
    ManualClock clock;
    Bridged bridged(&clock);
    ASSERT_TRUE(bridged.server);
    auto& client = *bridged.client;
    client.write(wholeHead);
    EXPECT_EQ(bridged.server->read(wholeHead.size()), wholeHead);
    const std::string answer = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\n";
    bridged.server->write(answer);
    bridged.server.reset();  // closed
    StreamEnd end = StreamEnd::stillOpen;
    EXPECT_EQ(client.readToEnd(&end), answer);
    EXPECT_EQ(end, StreamEnd::closeNotify);  // the bridge has seen the end
    // Its place is free before any time has passed; the connection winds down.
    EXPECT_TRUE(eventually([&] { return bridged.listener.bridgeCount() == 0; }));
    EXPECT_EQ(bridged.listener.windingDownCount(), 1u);

    clock.advance(RemoteTLSListener::closingTime + std::chrono::seconds(1));
    EXPECT_TRUE(eventually([&] { return bridged.listener.windingDownCount() == 0; }));
}

// Peers that send whole requests and never read their answers, from as many
// addresses as it takes to fill every bridge, hold no place once answered:
// a newcomer is bridged, and so is a later request of theirs.
TEST(RemoteTLSListener, AnsweredBridgesHoldNoPlaceWhileTheirPeersNeverRead) {
    ManualClock clock;  // still: nothing ends by time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{.clock = &clock});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<std::unique_ptr<TlsClient>> clients;
    std::vector<std::unique_ptr<PlainBackend::Connection>> servers;
    for (std::size_t i = 0; i < RemoteTLSListener::maximumBridges; ++i) {
        const std::string from = "127.0.0." + std::to_string(10 + i / RemoteTLSListener::bridgesPerAddress);
        clients.push_back(std::make_unique<TlsClient>(port, from.c_str()));
        ASSERT_TRUE(clients.back()->handshaken()) << i;
        servers.push_back(backend.accept());
        ASSERT_TRUE(servers.back()) << i;
    }
    ASSERT_EQ(listener.bridgeCount(), RemoteTLSListener::maximumBridges);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i]->write(wholeHead);
        ASSERT_EQ(servers[i]->read(wholeHead.size()), wholeHead);
        servers[i]->write(answer);
        servers[i].reset();  // one request per connection: the server closes
    }
    EXPECT_TRUE(eventually([&] { return listener.bridgeCount() == 0; }));

    TlsClient newcomer(port, "127.0.0.200");
    ASSERT_TRUE(newcomer.handshaken());
    newcomer.write("hello");
    std::unique_ptr<PlainBackend::Connection> carried = backend.accept();
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->read(5), "hello");
}

// One address gets fewer bridges than its connections, so a few addresses
// leave bridges for everyone else.
TEST(RemoteTLSListener, OneAddressHoldsOnlyItsShareOfTheBridges) {
    ManualClock clock;  // still: nothing ends by time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{.clock = &clock});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    static_assert(RemoteTLSListener::bridgesPerAddress < RemoteTLSListener::connectionsPerAddress);
    static_assert(4 * RemoteTLSListener::bridgesPerAddress < RemoteTLSListener::maximumBridges);
    std::vector<std::unique_ptr<TlsClient>> clients;
    std::vector<std::unique_ptr<PlainBackend::Connection>> servers;
    for (std::size_t i = 0; i < RemoteTLSListener::bridgesPerAddress; ++i) {
        clients.push_back(std::make_unique<TlsClient>(port, "127.0.0.10"));
        ASSERT_TRUE(clients.back()->handshaken()) << i;
        servers.push_back(backend.accept());
        ASSERT_TRUE(servers.back()) << i;
    }
    TlsClient overShare(port, "127.0.0.10");
    StreamEnd end = StreamEnd::stillOpen;
    overShare.readToEnd(&end);
    EXPECT_NE(end, StreamEnd::stillOpen);
    EXPECT_EQ(listener.bridgeCount(), RemoteTLSListener::bridgesPerAddress);

    TlsClient other(port, "127.0.0.11");
    ASSERT_TRUE(other.handshaken());
    other.write("hello");
    const auto carried = backend.accept();
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->read(5), "hello");
}

// Connections from several addresses, each within its cap, that fill the
// handshake slots: a newcomer from an address holding fewer takes the place
// of the oldest handshake of the address holding the most; one from that
// address is refused.
TEST(RemoteTLSListener, FullHandshakeSlotsMakeRoomForAnAddressHoldingFewer) {
    ManualClock clock;  // still: no handshake runs out of time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{.clock = &clock});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<int> silent;
    for (int address = 0; address < 8; ++address) {
        const std::string from = "127.0.0." + std::to_string(10 + address);
        for (std::size_t i = 0; i < RemoteTLSListener::connectionsPerAddress; ++i) {
            silent.push_back(tlspeers::connectFrom(from.c_str(), port));
        }
    }
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == RemoteTLSListener::maximumHandshakes; }));
    // The first connection of the first address was the oldest.
    pollfd oldest{silent.front(), POLLIN, 0};
    EXPECT_EQ(::poll(&oldest, 1, 0), 0);

    TlsClient newcomer(port, "127.0.0.200");
    ASSERT_TRUE(newcomer.handshaken());
    char byte = 0;
    EXPECT_EQ(::recv(silent.front(), &byte, 1, 0), 0);
    newcomer.write("hello");
    const auto carried = backend.accept();
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->read(5), "hello");
    EXPECT_EQ(listener.handshakeCount(), RemoteTLSListener::maximumHandshakes - 1);

    for (const int fd : silent) {
        if (fd >= 0) ::close(fd);
    }
}

// Handshaken bridges from several addresses that never send a request head:
// a newcomer takes the place of the oldest of the address holding the most.
// Bridges that carried a request are never given up.
TEST(RemoteTLSListener, FullBridgesGiveUpTheOldestThatCarriedNoRequest) {
    ManualClock clock;  // still: no bridge runs out of time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{.clock = &clock});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<std::unique_ptr<TlsClient>> clients;
    std::vector<std::unique_ptr<PlainBackend::Connection>> servers;
    constexpr std::size_t share = RemoteTLSListener::bridgesPerAddress;
    for (std::size_t i = 0; i < RemoteTLSListener::maximumBridges; ++i) {
        const std::string from = "127.0.0." + std::to_string(10 + i / share);
        clients.push_back(std::make_unique<TlsClient>(port, from.c_str()));
        ASSERT_TRUE(clients.back()->handshaken());
        servers.push_back(backend.accept());
        ASSERT_TRUE(servers.back());
    }
    ASSERT_EQ(listener.bridgeCount(), RemoteTLSListener::maximumBridges);
    // The first address's bridges carried a request.
    for (std::size_t i = 0; i < share; ++i) {
        clients[i]->write(wholeHead);
        EXPECT_EQ(servers[i]->read(wholeHead.size()), wholeHead);
    }

    TlsClient newcomer(port, "127.0.0.200");
    ASSERT_TRUE(newcomer.handshaken());
    newcomer.write("hello");
    const auto carried = backend.accept();
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->read(5), "hello");
    EXPECT_EQ(listener.bridgeCount(), RemoteTLSListener::maximumBridges);
    // The second address's first bridge went; the first address's are still there.
    bool ended = false;
    servers[share]->readToEnd(&ended);
    EXPECT_TRUE(ended);
    servers.front()->write("pong");
    EXPECT_EQ(clients.front()->read(4), "pong");
}

// Every bridge carries a request still being answered, so none can be given
// up: a newcomer is refused, but a peer that proved the secret lately has
// places of its own.
TEST(RemoteTLSListener, APeerThatProvedTheSecretHasPlacesOthersCannotTake) {
    ManualClock clock;  // still: nothing ends by time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{
        .clock = &clock, .trusted = [](const std::string& address) { return address == "127.0.0.200"; }});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<std::unique_ptr<TlsClient>> clients;
    std::vector<std::unique_ptr<PlainBackend::Connection>> servers;
    for (std::size_t i = 0; i < RemoteTLSListener::maximumBridges; ++i) {
        const std::string from = "127.0.0." + std::to_string(10 + i / RemoteTLSListener::bridgesPerAddress);
        clients.push_back(std::make_unique<TlsClient>(port, from.c_str()));
        ASSERT_TRUE(clients.back()->handshaken()) << i;
        servers.push_back(backend.accept());
        ASSERT_TRUE(servers.back()) << i;
        clients.back()->write(wholeHead);
        ASSERT_EQ(servers.back()->read(wholeHead.size()), wholeHead);
    }

    TlsClient stranger(port, "127.0.0.199");
    EXPECT_FALSE(stranger.handshaken());
    TlsClient trusted(port, "127.0.0.200");
    ASSERT_TRUE(trusted.handshaken());
    trusted.write("hello");
    const auto carried = backend.accept();
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->read(5), "hello");
    EXPECT_EQ(listener.bridgeCount(), RemoteTLSListener::maximumBridges + 1);
    // Nothing of the others was given up for it.
    servers.front()->write("pong");
    EXPECT_EQ(clients.front()->read(4), "pong");
}

// Whether the listener closed `fd` without a word (waits up to the guard time).
bool closedAtOnce(int fd) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 20'000) != 1) return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, 0) <= 0;
}

// One address opens only so many connections at once and gets them back with
// time; another address is not held by it.
TEST(RemoteTLSListener, OneAddressOpensConnectionsOnlySoFast) {
    ManualClock clock;
    PlainBackend backend;
    RemoteTLSListener listener(
        RemoteTLSListener::Options{.clock = &clock, .connectionBurst = 3, .connectionsPerSecond = 2});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<int> open;
    const auto connect = [&](const char* from) {
        open.push_back(tlspeers::connectFrom(from, port));
        return open.back();
    };
    for (int i = 0; i < 3; ++i) connect("127.0.0.20");
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == 3; }));
    EXPECT_TRUE(closedAtOnce(connect("127.0.0.20")));
    connect("127.0.0.21");
    EXPECT_TRUE(eventually([&] { return listener.handshakeCount() == 4; }));

    clock.advance(std::chrono::milliseconds(500));  // one connection's worth
    connect("127.0.0.20");
    EXPECT_TRUE(eventually([&] { return listener.handshakeCount() == 5; }));
    EXPECT_TRUE(closedAtOnce(connect("127.0.0.20")));
    EXPECT_EQ(listener.handshakeCount(), 5u);
    for (const int fd : open) ::close(fd);
}

// Loopback connections standing in for IPv6 peers, by the last byte of the
// loopback address they come from.
std::function<std::string(int)> sixFrom(std::map<int, std::string> addresses) {
    return [addresses = std::move(addresses)](int fd) -> std::string {
        sockaddr_in6 peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin6_family != AF_INET6)
            return {};
        const auto found = addresses.find(peer.sin6_addr.s6_addr[15]);
        return found == addresses.end() ? std::string() : found->second;
    };
}

// One host holds its own share inside a /64, so one host cannot take what
// the /64 may hold; the /64 holds more than one host, but only so much, and
// a newcomer of it takes its place from the host holding the most.
TEST(RemoteTLSListener, EachAddressInsideASlash64HoldsOnlyItsShare) {
    ManualClock clock;  // still: nothing runs out of time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{
        .clock = &clock,
        .peerAddress = sixFrom(
            {{31, "2001:db8:1:2::31"}, {32, "2001:db8:1:2::32"}, {33, "2001:db8:1:2::33"}, {34, "2001:db8:1:3::34"}})});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<int> open;
    const auto connect = [&](const char* from) {
        open.push_back(tlspeers::connectFrom(from, port));
        return open.back();
    };
    constexpr std::size_t share = RemoteTLSListener::connectionsPerAddress;
    for (std::size_t i = 0; i < share; ++i) connect("127.0.0.31");
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == share; }));
    EXPECT_TRUE(closedAtOnce(connect("127.0.0.31")));
    for (std::size_t i = 0; i < share; ++i) connect("127.0.0.32");
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == RemoteTLSListener::connectionsPerNetwork; }));
    connect("127.0.0.33");  // the /64 is full
    EXPECT_TRUE(closedAtOnce(open.front()));
    EXPECT_EQ(listener.handshakeCount(), RemoteTLSListener::connectionsPerNetwork);
    connect("127.0.0.34");  // another /64
    EXPECT_TRUE(eventually([&] { return listener.handshakeCount() == RemoteTLSListener::connectionsPerNetwork + 1; }));
    for (const int fd : open) ::close(fd);
}

// Whether `client` is bridged: its handshake done and what it sends reaching
// the backend, whose end is kept in `carried` (an end closed would answer).
::testing::AssertionResult carriesHello(TlsClient& client, PlainBackend& backend,
                                        std::vector<std::unique_ptr<PlainBackend::Connection>>& carried) {
    if (!client.handshaken()) return ::testing::AssertionFailure() << "no handshake";
    client.write("hello");
    carried.push_back(backend.accept());
    if (!carried.back()) return ::testing::AssertionFailure() << "nothing reached the backend";
    const std::string got = carried.back()->read(5);
    if (got != "hello") return ::testing::AssertionFailure() << "the backend read \"" << got << "\"";
    return ::testing::AssertionSuccess();
}

// Two addresses of a /64 fill what the /64 may hold: a host of it that
// proved the secret is not counted against it, and a third host of it takes
// a place from the address holding the most instead of being shut out.
TEST(RemoteTLSListener, TwoAddressesOfASlash64ShutOutNoOtherHostOfIt) {
    ManualClock clock;  // still: nothing runs out of time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{
        .clock = &clock,
        .peerAddress = sixFrom({{20, "fd00:1::20"}, {21, "fd00:1::21"}, {10, "fd00:1::10"}, {22, "fd00:1::22"}}),
        .trusted = [](const std::string& address) { return address == "fd00:1::10"; }});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<int> silent;
    for (const char* from : {"127.0.0.20", "127.0.0.21"}) {
        for (std::size_t i = 0; i < RemoteTLSListener::connectionsPerAddress; ++i) {
            silent.push_back(tlspeers::connectFrom(from, port));
        }
    }
    static_assert(2 * RemoteTLSListener::connectionsPerAddress == RemoteTLSListener::connectionsPerNetwork);
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == RemoteTLSListener::connectionsPerNetwork; }));

    std::vector<std::unique_ptr<PlainBackend::Connection>> carried;
    for (const char* from : {"127.0.0.10", "127.0.0.22"}) {
        TlsClient client(port, from);
        EXPECT_TRUE(carriesHello(client, backend, carried)) << from;
    }
    // The fresh host took the place of the oldest connection of ::20.
    EXPECT_TRUE(closedAtOnce(silent.front()));
    for (std::size_t i = 1; i < silent.size(); ++i) {
        pollfd open{silent[i], POLLIN, 0};
        EXPECT_EQ(::poll(&open, 1, 0), 0) << i;
    }
    for (const int fd : silent) ::close(fd);
}

// Peers that reconnect as soon as they lose a place keep every handshake
// place taken, arriving every 5 ms; a first contact whose handshake starts
// 50 ms after it connected is still not the one given up, on a network of
// its own or on theirs.
TEST(RemoteTLSListener, AFirstContactWithASlowHandshakeOutlastsPeersThatReconnect) {
    struct Case {
        const char* name;
        std::function<std::string(int)> attacker;
        const char* newcomer;
    };
    const std::vector<Case> cases = {
        {"each on a network of its own", [](int a) { return "127.1." + std::to_string(a) + ".1"; }, "127.2.0.1"},
        {"all on the newcomer's network", [](int a) { return "127.3.0." + std::to_string(10 + a); }, "127.3.0.250"},
    };
    constexpr int attackers = 96;
    constexpr auto tick = std::chrono::milliseconds(5);
    for (const auto& c : cases) {
        ManualClock clock;
        PlainBackend backend;
        // The rate buckets are not what this is about.
        RemoteTLSListener listener(RemoteTLSListener::Options{.clock = &clock, .connectionBurst = 4096});
        const std::uint16_t port = listener.start(identity(), 0, backend.port());
        const auto isClosed = [](int fd) {
            pollfd readable{fd, POLLIN, 0};
            return ::poll(&readable, 1, 0) == 1;
        };
        std::vector<int> held(attackers, -1);
        int newcomer = -1;
        bool newcomerClosed = false;
        // Every connection made while the places are full ends one: itself or the one it takes the place of.
        const auto oneEnds = [&] {
            return eventually([&] {
                for (int& fd : held) {
                    if (fd >= 0 && isClosed(fd)) {
                        ::close(fd);
                        fd = -1;
                        return true;
                    }
                }
                if (newcomer >= 0 && !newcomerClosed && isClosed(newcomer)) return newcomerClosed = true;
                return false;
            });
        };
        for (std::size_t a = 0; a < RemoteTLSListener::maximumHandshakes; ++a) {
            held[a] = tlspeers::connectFrom(c.attacker(static_cast<int>(a)).c_str(), port);
        }
        ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == RemoteTLSListener::maximumHandshakes; }))
            << c.name;
        for (int round = 0; round < 12 && !newcomerClosed; ++round) {
            clock.advance(tick);
            if (round == 2) {
                newcomer = tlspeers::connectFrom(c.newcomer, port);
                ASSERT_TRUE(oneEnds()) << c.name;
            }
            for (int a = 0; a < attackers && !newcomerClosed; ++a) {
                if (held[a] >= 0) continue;
                held[a] = tlspeers::connectFrom(c.attacker(a).c_str(), port);
                ASSERT_TRUE(oneEnds()) << c.name << " round " << round;
            }
        }
        EXPECT_FALSE(newcomerClosed) << c.name;
        TlsClient late(TlsClient::Connected{newcomer});
        std::vector<std::unique_ptr<PlainBackend::Connection>> carried;
        EXPECT_TRUE(carriesHello(late, backend, carried)) << c.name;
        for (const int fd : held) {
            if (fd >= 0) ::close(fd);
        }
    }
}

// The places kept for trusted peers are 16, at most 4 for one address;
// beyond those a trusted peer takes the common places like anyone, so when
// every common bridge carries a request it is refused, and served once one
// is free.
TEST(RemoteTLSListener, TrustedPeersHaveSixteenPlacesAFewForEachAddress) {
    static_assert(RemoteTLSListener::reservedPlaces == 16 && RemoteTLSListener::reservedPerAddress == 4);
    ManualClock clock;  // still: nothing ends by time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{
        .clock = &clock, .trusted = [](const std::string& address) { return address.starts_with("127.0.1."); }});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<std::unique_ptr<TlsClient>> clients;
    std::vector<std::unique_ptr<PlainBackend::Connection>> servers;
    const auto bridge = [&](const std::string& from) {
        clients.push_back(std::make_unique<TlsClient>(port, from.c_str()));
        if (!clients.back()->handshaken()) return false;
        servers.push_back(backend.accept());
        if (!servers.back()) return false;
        clients.back()->write(wholeHead);
        return servers.back()->read(wholeHead.size()) == wholeHead;
    };
    for (std::size_t i = 0; i < RemoteTLSListener::maximumBridges; ++i) {
        ASSERT_TRUE(bridge("127.0.0." + std::to_string(10 + i / RemoteTLSListener::bridgesPerAddress))) << i;
    }
    const auto refused = [&](const char* from) {
        TlsClient client(port, from);
        return !client.handshaken();
    };
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(bridge("127.0.1.10")) << i;
    EXPECT_TRUE(refused("127.0.1.10"));  // a fifth of one address, with places left
    for (int peer = 1; peer < 4; ++peer) {
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(bridge("127.0.1." + std::to_string(10 + peer))) << peer << " " << i;
    }
    EXPECT_EQ(listener.bridgeCount(), RemoteTLSListener::maximumBridges + RemoteTLSListener::reservedPlaces);
    EXPECT_TRUE(refused("127.0.1.14"));  // the seventeenth
    // One common bridge answers and frees its place.
    servers.front()->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    servers.front().reset();
    ASSERT_TRUE(eventually([&] {
        return listener.bridgeCount() == RemoteTLSListener::maximumBridges + RemoteTLSListener::reservedPlaces - 1;
    }));
    TlsClient common(port, "127.0.1.10");
    EXPECT_TRUE(carriesHello(common, backend, servers));
}

// A trusted address has a connection rate of its own: it is not slowed by
// others of its network that spent theirs, nor unbounded.
TEST(RemoteTLSListener, TrustedPeersOpenConnectionsOnlySoFast) {
    ManualClock clock;
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{
        .clock = &clock, .connectionBurst = 3, .connectionsPerSecond = 2, .trusted = [](const std::string& address) {
            return address == "127.0.0.30";
        }});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    std::vector<int> open;
    const auto connect = [&](const char* from) {
        open.push_back(tlspeers::connectFrom(from, port));
        return open.back();
    };
    // Three addresses of 127.0.0.0/24 spend the block's six.
    for (const char* from : {"127.0.0.31", "127.0.0.32", "127.0.0.33"}) {
        for (int i = 0; i < 3; ++i) connect(from);
    }
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == 3 + 6; }));
    for (int i = 0; i < 3; ++i) connect("127.0.0.30");
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == 12; }));
    EXPECT_TRUE(closedAtOnce(connect("127.0.0.30")));
    EXPECT_EQ(listener.handshakeCount(), 12u);
    for (const int fd : open) ::close(fd);
}

// Sixteen addresses of one network (an IPv4 /24, an IPv6 /56, a link) open
// connections at their full rate and spend what the network may open: the
// first connection of a seventeenth address still goes through, its next
// does not, and another network is not held by them. First connections have
// a bound of their own per network.
TEST(RemoteTLSListener, NeighboursThatSpendTheirNetworksRateShutOutNoNewAddressOfIt) {
    struct Case {
        const char* name;
        std::function<std::string(int)> address;  // of the network, by number
        std::string elsewhere;
    };
    const std::vector<Case> cases = {
        {"IPv4 /24", [](int n) { return "192.0.2." + std::to_string(n); }, "198.51.100.1"},
        {"IPv6 /56", [](int n) { return "2001:db8:1:" + tlspeers::hex(n) + "::1"; }, "2001:db8:2::1"},
        {"link", [](int n) { return "fe80::" + tlspeers::hex(n) + "%eth0"; }, "fe80::1%eth1"},
    };
    constexpr int neighbours = 16;
    constexpr int perAddress = 3;  // the burst of one address
    for (const auto& c : cases) {
        std::map<int, std::string> addresses{{99, c.elsewhere}};
        for (int n = 1; n <= neighbours + 2; ++n) addresses[n] = c.address(n);
        ManualClock clock;  // still: nothing is given back
        PlainBackend backend;
        RemoteTLSListener listener(RemoteTLSListener::Options{.clock = &clock,
                                                              .connectionBurst = perAddress,
                                                              .connectionsPerSecond = 2,
                                                              .newAddressBurst = neighbours + 1,
                                                              .newAddressesPerSecond = 1,
                                                              .peerAddress = sixFrom(addresses)});
        const std::uint16_t port = listener.start(identity(), 0, backend.port());
        std::vector<int> open;
        const auto connect = [&](int n) {
            open.push_back(tlspeers::connectFrom(("127.0.0." + std::to_string(n)).c_str(), port));
            return open.back();
        };
        for (int n = 1; n <= neighbours; ++n) {
            for (int i = 0; i < perAddress; ++i) connect(n);
        }
        // Their first connections, and the network's six after them.
        const std::size_t held = neighbours + 2 * perAddress;
        ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == held; })) << c.name;
        connect(neighbours + 1);
        EXPECT_TRUE(eventually([&] { return listener.handshakeCount() == held + 1; })) << c.name;
        EXPECT_TRUE(closedAtOnce(connect(neighbours + 1))) << c.name;
        // The network's first connections are spent too.
        EXPECT_TRUE(closedAtOnce(connect(neighbours + 2))) << c.name;
        connect(99);
        EXPECT_TRUE(eventually([&] { return listener.handshakeCount() == held + 2; })) << c.name;
        for (const int fd : open) ::close(fd);
    }
}

// Whether `fd` is still open: nothing, not even an end, has come on it.
bool stillOpen(int fd) {
    pollfd readable{fd, POLLIN, 0};
    return ::poll(&readable, 1, 0) == 0;
}

// Two addresses of a /64 hold every bridge the /64 may hold, none yet past
// its head: a third host of it takes the place of the oldest idle bridge of
// the address holding the most instead of being closed after its handshake.
TEST(RemoteTLSListener, TwoAddressesHoldingASlash64sBridgesShutOutNoOtherHostOfIt) {
    ManualClock clock;  // still: nothing runs out of time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{
        .clock = &clock, .peerAddress = sixFrom({{20, "fd00:1::20"}, {21, "fd00:1::21"}, {22, "fd00:1::22"}})});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    static_assert(2 * RemoteTLSListener::bridgesPerAddress == RemoteTLSListener::bridgesPerNetwork);
    std::vector<std::unique_ptr<TlsClient>> clients;
    std::vector<std::unique_ptr<PlainBackend::Connection>> servers;
    for (const char* from : {"127.0.0.21", "127.0.0.20"}) {
        for (std::size_t i = 0; i < RemoteTLSListener::bridgesPerAddress; ++i) {
            clients.push_back(std::make_unique<TlsClient>(port, from));
            ASSERT_TRUE(clients.back()->handshaken()) << from << " " << i;
            servers.push_back(backend.accept());
            ASSERT_TRUE(servers.back()) << from << " " << i;
        }
    }
    ASSERT_EQ(listener.bridgeCount(), RemoteTLSListener::bridgesPerNetwork);
    // The two hold as many: the older bridges go first. Then ::20 holds the most.
    std::vector<std::unique_ptr<TlsClient>> newcomers;
    std::vector<std::unique_ptr<PlainBackend::Connection>> carried;
    for (const std::size_t given : {std::size_t{0}, RemoteTLSListener::bridgesPerAddress}) {
        newcomers.push_back(std::make_unique<TlsClient>(port, "127.0.0.22"));
        EXPECT_TRUE(carriesHello(*newcomers.back(), backend, carried)) << given;
        bool ended = false;
        servers[given]->readToEnd(&ended);
        EXPECT_TRUE(ended) << given;
    }
    EXPECT_EQ(listener.bridgeCount(), RemoteTLSListener::bridgesPerNetwork);
    for (const std::size_t kept : {std::size_t{1}, RemoteTLSListener::bridgesPerAddress + 1}) {
        servers[kept]->write("pong");
        EXPECT_EQ(clients[kept]->read(4), "pong") << kept;
    }
}

// A peer that proved the secret counts nothing against its /64, also on
// the common places it takes beyond its reserved ones: two other addresses
// of the /64 still hold all the /64 may, connections and bridges, and none
// of theirs is given up.
TEST(RemoteTLSListener, ATrustedPeerBeyondItsReservedPlacesCountsNothingAgainstItsSlash64) {
    static_assert(RemoteTLSListener::reservedPerAddress < RemoteTLSListener::bridgesPerAddress);
    for (const bool bridged : {false, true}) {
        ManualClock clock;  // still: nothing runs out of time
        PlainBackend backend;
        RemoteTLSListener listener(RemoteTLSListener::Options{
            .clock = &clock,
            .peerAddress = sixFrom({{10, "fd00:1::10"}, {20, "fd00:1::20"}, {21, "fd00:1::21"}}),
            .trusted = [](const std::string& address) { return address == "fd00:1::10"; }});
        const std::uint16_t port = listener.start(identity(), 0, backend.port());
        std::vector<int> open;
        std::vector<std::unique_ptr<TlsClient>> clients;
        std::vector<std::unique_ptr<PlainBackend::Connection>> servers;
        const std::size_t each = bridged ? RemoteTLSListener::bridgesPerAddress
                                         : RemoteTLSListener::connectionsPerAddress;
        for (const char* from : {"127.0.0.10", "127.0.0.20", "127.0.0.21"}) {
            for (std::size_t i = 0; i < each; ++i) {
                if (!bridged) {
                    open.push_back(tlspeers::connectFrom(from, port));
                    continue;
                }
                clients.push_back(std::make_unique<TlsClient>(port, from));
                ASSERT_TRUE(clients.back()->handshaken()) << from << " " << i;
                servers.push_back(backend.accept());
                ASSERT_TRUE(servers.back()) << from << " " << i;
            }
        }
        if (bridged) {
            EXPECT_EQ(listener.bridgeCount(), 3 * each);
            for (std::size_t i = 0; i < clients.size(); ++i) {
                servers[i]->write("pong");
                EXPECT_EQ(clients[i]->read(4), "pong") << i;
            }
        } else {
            EXPECT_TRUE(eventually([&] { return listener.handshakeCount() == open.size(); }));
            for (std::size_t i = 0; i < open.size(); ++i) EXPECT_TRUE(stillOpen(open[i])) << i;
        }
        for (const int fd : open) ::close(fd);
    }
}

// Handshake places full, one address holding eight and others one each,
// one of them of a network whose connections lately ended without a
// request: a newcomer takes that churning peer's place, not one of the eight.
TEST(RemoteTLSListener, PeersThatChurnAreGivenUpBeforeThoseHoldingTheMost) {
    ManualClock clock;  // still: nothing runs out of time
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{.clock = &clock});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    // Three connections of the churning peer's network closed in the handshake.
    for (int i = 0; i < 3; ++i) {
        const int fd = tlspeers::connectFrom("127.0.2.1", port);
        ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == 1; }));
        ::close(fd);
        ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == 0; }));
    }

    std::vector<int> many;
    for (std::size_t i = 0; i < RemoteTLSListener::connectionsPerAddress; ++i) {
        many.push_back(tlspeers::connectFrom("127.0.1.1", port));
    }
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == many.size(); }));
    const int churner = tlspeers::connectFrom("127.0.2.1", port);
    std::vector<int> others;
    while (many.size() + 1 + others.size() < RemoteTLSListener::maximumHandshakes) {
        others.push_back(tlspeers::connectFrom(("127.0.3." + std::to_string(1 + others.size())).c_str(), port));
    }
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == RemoteTLSListener::maximumHandshakes; }));

    const int newcomer = tlspeers::connectFrom("127.0.4.1", port);
    EXPECT_TRUE(closedAtOnce(churner));
    for (std::size_t i = 0; i < many.size(); ++i) EXPECT_TRUE(stillOpen(many[i])) << i;
    EXPECT_TRUE(stillOpen(newcomer));
    for (const int fd : many) ::close(fd);
    for (const int fd : others) ::close(fd);
    ::close(churner);
    ::close(newcomer);
}

// Peers of networks of their own, each connecting once, fill the handshake
// places and keep coming; a new computer among them is answered and
// connects again 0.5 s later: asking again is no churn, so that connection
// is not the one given up for them.
TEST(RemoteTLSListener, AComputerThatAsksAgainIsNotTakenForAPeerThatChurns) {
    ManualClock clock;
    PlainBackend backend;
    RemoteTLSListener listener(RemoteTLSListener::Options{.clock = &clock});
    const std::uint16_t port = listener.start(identity(), 0, backend.port());
    int attackers = 0;
    std::vector<int> held;
    // Waits until one attacker's connection was closed.
    const auto oneEnded = [&] {
        return eventually([&] {
            for (int& fd : held) {
                if (fd >= 0 && !stillOpen(fd)) {
                    ::close(fd);
                    fd = -1;
                    return true;
                }
            }
            return false;
        });
    };
    // The next attacker, from a network never used; once the places are
    // full, each ends one connection: its own or the one it took the place of.
    const auto attack = [&] {
        const std::size_t before = listener.handshakeCount();
        const std::string from = "127.1." + std::to_string(attackers++) + ".1";
        held.push_back(tlspeers::connectFrom(from.c_str(), port));
        if (before < RemoteTLSListener::maximumHandshakes) {
            return eventually([&] { return listener.handshakeCount() == before + 1; });
        }
        return oneEnded();
    };
    while (listener.handshakeCount() < RemoteTLSListener::maximumHandshakes) ASSERT_TRUE(attack());

    {
        // Answered: its bridge carried a whole request head.
        TlsClient first(port, "127.2.0.1");
        ASSERT_TRUE(first.handshaken());
        ASSERT_TRUE(oneEnded());  // its place
        first.write(wholeHead);
        auto server = backend.accept();
        ASSERT_TRUE(server);
        ASSERT_EQ(server->read(wholeHead.size()), wholeHead);
        server->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        server.reset();
        first.readToEnd();
    }
    EXPECT_TRUE(eventually([&] { return listener.windingDownCount() == 0 && listener.bridgeCount() == 0; }));
    clock.advance(std::chrono::milliseconds(500));
    const int again = tlspeers::connectFrom("127.2.0.1", port);
    ASSERT_TRUE(eventually([&] { return listener.handshakeCount() == RemoteTLSListener::maximumHandshakes; }));
    for (int i = 0; i < 16; ++i) {
        clock.advance(std::chrono::milliseconds(20));
        ASSERT_TRUE(attack()) << i;
    }
    ASSERT_TRUE(stillOpen(again));
    TlsClient late(TlsClient::Connected{again});
    std::vector<std::unique_ptr<PlainBackend::Connection>> carried;
    EXPECT_TRUE(carriesHello(late, backend, carried));
    for (const int fd : held) {
        if (fd >= 0) ::close(fd);
    }
}

TEST(RemoteTLSListener, ABackendThatRefusesEndsTheBridge) {
    RemoteTLSListener listener;
    const std::uint16_t port = listener.start(identity(), 0, tlspeers::unusedPort());
    TlsClient client(port);
    StreamEnd end = StreamEnd::stillOpen;
    client.readToEnd(&end);
    EXPECT_NE(end, StreamEnd::stillOpen);
    EXPECT_TRUE(eventually([&] { return listener.bridgeCount() == 0; }));
}

}  // namespace
}  // namespace velmarin
