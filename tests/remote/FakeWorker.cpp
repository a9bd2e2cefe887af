/*
 * Builds the worker that client tests talk to: requests enter through the TLS front, which passes
 * them to the plain loopback backend where the routes are set. The constructor fills in a sample
 * greeting and status and connects the two servers; routes are added afterwards, by the test or by
 * serveGreeting.
 */
#include "FakeWorker.h"

#include <chrono>

#include "remote/RemoteJSON.h"

#include <nlohmann/json.hpp>

namespace velmarin::testing {

// The static is made on the first call, and later calls return the same object, so the fingerprint
// stays the same for the whole program.
const RemoteTLSIdentity& workerIdentity() {
    static const RemoteTLSIdentity identity = RemoteTLSIdentity::generate(std::chrono::system_clock::now());
    return identity;
}

// Has a static of its own and so a different key pair from workerIdentity(), for tests that need a
// certificate that does not match.
const RemoteTLSIdentity& otherIdentity() {
    static const RemoteTLSIdentity identity = RemoteTLSIdentity::generate(std::chrono::system_clock::now());
    return identity;
}

testkit::LoopbackServer::Response jsonAnswer(const std::string& body, int status) {
    return testkit::LoopbackServer::Response::text(body, status, "application/json");
}

FakeWorker::FakeWorker(const RemoteTLSIdentity& identity) : fingerprint_(identity.fingerprint()) {
    hello = {*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Studio", "1.13.2", 2};
    RemoteCapabilities capabilities;
    capabilities.accepts = {RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze};
    capabilities.whisperModels = {"ggml-base.bin"};
    capabilities.speakerModels = true;
    // The status takes hello as it is now; changing hello later does not change it. The cast
    // matters: 32 << 30 is 34359738368, too large for a 32-bit int.
    status = RemoteStatus(hello, capabilities, HardwareInfo{"Mac14,6", "Apple M2 Max", 12, 38, std::int64_t{32} << 30},
                          std::nullopt);
    port_ = front_.start(identity, 0, static_cast<std::uint16_t>(backend.port()));
}

void FakeWorker::guarded(const std::string& method, const std::string& path,
                         testkit::LoopbackServer::Response response) {
    // The handler holds its own copy of the response and gives it for every request that matches.
    backend.route(method, path, [response](const testkit::LoopbackServer::Request& request) {
        if (request.header("authorization") != std::string("Bearer ") + workerSecret) {
            return jsonAnswer(R"({"reason":"The shared secret does not match."})", 401);
        }
        return response;
    });
}

void FakeWorker::serveGreeting() {
    // A snapshot, as is the encoded status below: set hello and status before calling this, since
    // later changes are not served.
    const RemoteHello greeting = hello;
    backend.route("GET", "/v1/hello", [greeting](const testkit::LoopbackServer::Request&) {
        nlohmann::json body = {{"instanceID", greeting.instanceID.text()},
                               {"name", greeting.name},
                               {"appVersion", greeting.appVersion},
                               {"protocolVersion", greeting.protocolVersion}};
        return jsonAnswer(body.dump());
    });
    guarded("GET", "/v1/status", jsonAnswer(RemoteJSON::encode(status)));
}

}  // namespace velmarin::testing
