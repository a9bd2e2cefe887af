/*
 * Checks which server certificates a remote session accepts, by sending HTTPS requests to a TLS
 * listener placed before a loopback HTTP server. The backend records its requests, so a test can
 * tell a connection refused during the handshake from one that reached the server. A session made
 * with a fingerprint accepts only that certificate; one made without accepts others too, but both
 * refuse a certificate outside its validity. The rejected flag reports a pin mismatch and no other
 * kind of failure. The last test puts the same decisions to the trust delegate directly, without a
 * network.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TlsPeers.h"
#include "kit/LoopbackServer.h"
#include "remote/RemoteSession.h"
#include "remote/RemoteTLSIdentity.h"
#include "remote/RemoteTLSListener.h"
#include "remote/RemoteTrustDelegate.h"

namespace velmarin {
namespace {

using testkit::LoopbackServer;
using SystemClock = std::chrono::system_clock;

// This Mac's worker: the TLS front before a loopback HTTP server.
struct Worker {
    explicit Worker(const RemoteTLSIdentity& identity) {
        backend.serve("/v1/hello", LoopbackServer::Response::text("hello"));
        backend.serve("/v1/moved", LoopbackServer::Response::redirect("/v1/hello", 301));
        port = listener.start(identity, 0, static_cast<std::uint16_t>(backend.port()));
    }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }

    // The backend is declared before the listener so that it is destroyed after it. The listener
    // is given the backend's port and must not outlive the server behind it.
    LoopbackServer backend;
    RemoteTLSListener listener;
    std::uint16_t port = 0;
};

HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// One identity is made on first use and kept for the whole run. Tests call this once for the
// worker and again for the pin, and both must see the same certificate; a fresh one per call would
// have another fingerprint.
const RemoteTLSIdentity& current() {
    static const RemoteTLSIdentity made = RemoteTLSIdentity::generate(SystemClock::now());
    return made;
}

TEST(RemoteSession, APinnedSessionReachesOnlyThePinnedCertificate) {
    Worker worker(current());
    const RemoteTLSIdentity other = RemoteTLSIdentity::generate(SystemClock::now());

    const RemoteSession pinned({}, current().fingerprint());
    const HttpResponse answer = pinned.send(get(worker.url("/v1/hello")));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "hello");
    EXPECT_FALSE(pinned.rejected());

    const RemoteSession stale({}, other.fingerprint());
    try {
        stale.send(get(worker.url("/v1/hello")));
        ADD_FAILURE() << "a different certificate was accepted";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::secureConnectionFailed);
        // A handshake refused by the client must surface as a connection failure. If it counted as
        // a cancellation, callers could take it for something the user asked for.
        EXPECT_FALSE(isCancellation(std::make_exception_ptr(error)));
    }
    EXPECT_TRUE(stale.rejected());
    EXPECT_EQ(worker.backend.requests().size(), 1u);  // nothing reached the server

    // The flag stays set, also for later failures of other kinds.
    EXPECT_THROW(stale.send(get("https://127.0.0.1:" + std::to_string(tlspeers::unusedPort()) + "/")), HttpError);
    EXPECT_TRUE(stale.rejected());
}

TEST(RemoteSession, AnUnpinnedSessionAcceptsAnyCertificateWithinItsValidity) {
    Worker worker(current());
    const RemoteSession unpinned({}, std::nullopt);
    EXPECT_EQ(unpinned.send(get(worker.url("/v1/hello"))).body, "hello");
    EXPECT_FALSE(unpinned.rejected());
}

TEST(RemoteSession, CertificatesOutsideTheirValidityAreRefusedWithoutTheFlag) {
    // The first identity was made 3651 days ago, which is past its end; the second starts in the
    // future, since it is made as if it were tomorrow.
    const struct {
        const char* name;
        SystemClock::time_point madeAt;
    } cases[] = {
        {"expired", SystemClock::now() - std::chrono::hours(24 * 3651)},
        {"not yet valid", SystemClock::now() + std::chrono::hours(24)},
    };
    for (const auto& c : cases) {
        const RemoteTLSIdentity identity = RemoteTLSIdentity::generate(c.madeAt);
        Worker worker(identity);
        // The empty optional is a session without a pin, the other pins the very certificate the
        // worker shows. A matching pin therefore does not excuse a wrong date, and the flag stays
        // clear because the fingerprint did not differ.
        for (const auto& fingerprint : {std::optional<std::string>(), std::optional(identity.fingerprint())}) {
            const RemoteSession session({}, fingerprint);
            EXPECT_THROW(session.send(get(worker.url("/v1/hello"))), HttpError) << c.name;
            EXPECT_FALSE(session.rejected()) << c.name;
        }
        EXPECT_TRUE(worker.backend.requests().empty()) << c.name;
    }
}

TEST(RemoteSession, RedirectsReachTheCallerUnfollowed) {
    Worker worker(current());
    const RemoteSession session({}, current().fingerprint());
    HttpRequest request = get(worker.url("/v1/moved"));
    request.followRedirects = true;  // the session overrides it
    const HttpResponse answer = session.send(request);
    EXPECT_EQ(answer.status, 301);
    EXPECT_EQ(answer.header("location"), "/v1/hello");
    // Following the redirect would have added a second request, for /v1/hello.
    EXPECT_EQ(worker.backend.requests().size(), 1u);
}

TEST(RemoteSession, AServerAskingForAClientCertificateIsRefused) {
    // The server shows the pinned certificate, so the pin cannot be the cause of the refusal. What
    // remains is its request for a client certificate.
    tlspeers::CertificateRequestingServer server(current().certificate(), current().privateKey());
    const RemoteSession session({}, current().fingerprint());
    EXPECT_THROW(session.send(get("https://127.0.0.1:" + std::to_string(server.port()) + "/v1/hello")), HttpError);
    EXPECT_FALSE(server.handshakeCompleted());
    EXPECT_FALSE(session.rejected());
}

TEST(RemoteTrustDelegate, JudgesTheLeafOfAChain) {
    const RemoteTLSIdentity other = RemoteTLSIdentity::generate(SystemClock::now());
    const std::string leaf = current().material().certificate;
    // The leaf is the first element, and certificates after it do not change the result. Trusted
    // and flagged are separate answers: a leaf that is not DER is refused without the flag, even
    // when its fingerprint matches the pin, as with "junk". The upper-case pin counts as a
    // mismatch because fingerprints are compared with their case.
    const struct {
        const char* name;
        std::optional<std::string> pinned;
        std::vector<std::string> chain;
        bool trusted;
        bool flagged;
    } cases[] = {
        {"no certificate", current().fingerprint(), {}, false, false},
        {"pinned match", current().fingerprint(), {leaf}, true, false},
        {"pinned match with more certificates after it",
         current().fingerprint(),
         {leaf, other.material().certificate},
         true,
         false},
        {"pinned mismatch", other.fingerprint(), {leaf}, false, true},
        {"pinned, leaf not DER", RemoteTLSIdentity::fingerprint("junk"), {"junk"}, false, false},
        {"unpinned", std::nullopt, {leaf}, true, false},
        {"unpinned, leaf not DER", std::nullopt, {"junk"}, false, false},
        {"pinned in upper case",
         [&] {
             std::string upper = current().fingerprint();
             // The cast to unsigned char is needed because std::toupper is undefined for negative
             // values other than EOF.
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return std::optional(upper);
         }(),
         {leaf},
         false,
         true},
    };
    for (const auto& c : cases) {
        // A fresh rejection per row, because the flag stays set once raised and would leak into
        // the next row.
        auto rejection = std::make_shared<RemoteTrustDelegate::Rejection>();
        const RemoteTrustDelegate delegate(c.pinned, rejection);
        EXPECT_EQ(delegate.trusts(c.chain), c.trusted) << c.name;
        EXPECT_EQ(rejection->isSet(), c.flagged) << c.name;
    }
}

}  // namespace
}  // namespace velmarin
