#pragma once

// A stand-in for another computer's worker: a loopback HTTP server holding
// the routes a test gives it, behind the real TLS front with its own
// certificate, so clients reach it exactly as they reach a worker.

#include <cstdint>
#include <string>

#include "kit/LoopbackServer.h"
#include "remote/HardwareInfo.h"
#include "remote/RemoteHello.h"
#include "remote/RemotePairing.h"
#include "remote/RemoteStatus.h"
#include "remote/RemoteTLSIdentity.h"
#include "remote/RemoteTLSListener.h"

namespace velmarin::testing {

// Made once per test program; generating a key pair each time is not needed.
const RemoteTLSIdentity& workerIdentity();
const RemoteTLSIdentity& otherIdentity();

inline constexpr const char* workerSecret = "s3cret-s3cret";

class FakeWorker {
public:
    explicit FakeWorker(const RemoteTLSIdentity& identity = workerIdentity());

    std::uint16_t port() const { return port_; }
    const std::string& fingerprint() const { return fingerprint_; }
    RemotePairing pairing() const { return {hello.instanceID, fingerprint_}; }

    // Answers `method path` with `response` when the request carries the
    // worker's secret, else 401 with the worker's refusal.
    void guarded(const std::string& method, const std::string& path, testkit::LoopbackServer::Response response);
    // Serves "GET /v1/hello" with `hello` and "GET /v1/status" with `status`.
    void serveGreeting();

    RemoteHello hello;
    RemoteStatus status;
    testkit::LoopbackServer backend;

private:
    RemoteTLSListener front_;
    std::uint16_t port_ = 0;
    std::string fingerprint_;
};

testkit::LoopbackServer::Response jsonAnswer(const std::string& body, int status = 200);

}  // namespace velmarin::testing
