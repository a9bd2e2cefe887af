/*
 * Runs a real worker server on the loopback address for each test that asks for one, and offers
 * helpers to talk to it. makeServer builds the node and the server, serve also starts it and
 * stores the port, and the request helpers then build their URLs from that port, so serve has to
 * come before them. Requests go either through the pinned session or, for bytes that a normal
 * client would not send, straight over a TLS connection. Server and session share one generated
 * identity, which is what makes the pin match.
 */
#pragma once

// A worker's job interface served over TLS on 127.0.0.1 with a node the test
// drives, and a client that pins the worker's certificate.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "NodeFixture.h"
#include "TlsPeers.h"
#include "remote/RemoteCredentials.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteSession.h"
#include "remote/RemoteTLSIdentity.h"

namespace velmarin::testing {

// The identity is generated on first use and then shared by the whole test process. Server and
// session must both take it from here, because a second generated identity would have another
// fingerprint.
inline const RemoteTLSIdentity& serverIdentity() {
    static const RemoteTLSIdentity made = RemoteTLSIdentity::generate(std::chrono::system_clock::now());
    return made;
}

// A raw answer read off the wire.
struct RawAnswer {
    // Stays 0 if the answer is too short to hold a status line, for example when the connection
    // closes without a reply.
    int status = 0;
    std::string head;  // status line and headers
    std::string body;
};

inline RawAnswer parseRawAnswer(const std::string& bytes) {
    RawAnswer answer;
    const auto split = bytes.find("\r\n\r\n");
    // Without a blank line `split` is npos, so the whole input becomes the head and the body stays
    // empty.
    answer.head = bytes.substr(0, split);
    if (split != std::string::npos) answer.body = bytes.substr(split + 4);
    // In "HTTP/1.1 404 Not Found" the version and the space take 9 characters, so the code is at
    // positions 9 to 11. std::stoi throws if no number stands there.
    if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
    return answer;
}

class RemoteServerTest : public RemoteNodeTest {
protected:
    static constexpr const char* secret = "correct horse battery staple";

    std::shared_ptr<RemoteCredentials> credentials = std::make_shared<RemoteCredentials>(SecretRead::value(secret));
    std::shared_ptr<RemoteNode> node;
    std::unique_ptr<RemoteServer> server;
    std::uint16_t port = 0;
    RemoteSession session{{}, serverIdentity().fingerprint()};

    // Stops the server while the node and the credentials are still alive, and copes with tests
    // that never made one.
    void TearDown() override {
        if (server) server->stop();
    }

    // Builds without listening, so `port` stays 0 and a test can look at the server before it
    // starts. Without a node configuration the fixture's own is used.
    void makeServer(RemoteServer::Options options = {},
                    std::optional<RemoteNode::Configuration> nodeConfiguration = {}) {
        node = RemoteNode::create(nodeConfiguration ? *nodeConfiguration : configuration());
        // Set before the server exists, so changes the server causes in the node reach the log
        // from the beginning.
        node->setOnChange(log.callback());
        server = std::make_unique<RemoteServer>(node, serverIdentity(), credentials, std::move(options));
    }

    void serve(RemoteServer::Options options = {}, std::optional<RemoteNode::Configuration> nodeConfiguration = {}) {
        makeServer(std::move(options), std::move(nodeConfiguration));
        // Passes 0 as the port and keeps the one that start returns, which url() and sendRaw()
        // connect to.
        port = server->start(0);
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }

    // The default token is the same secret that `credentials` was built with; pass another one to
    // test a refusal.
    static HttpHeaders bearer(const std::string& token = secret) { return {{"Authorization", "Bearer " + token}}; }

    HttpResponse send(const std::string& method, const std::string& path, std::string body = {},
                      HttpHeaders headers = bearer()) const {
        HttpRequest request;
        request.method = method;
        request.url = url(path);
        request.body = std::move(body);
        request.headers = std::move(headers);
        // Redirects are left alone so that a test sees the worker's own status and headers.
        request.followRedirects = false;
        return session.send(std::move(request));
    }

    HttpResponse submit(const RemoteJobManifest& manifest) const {
        auto headers = bearer();
        headers.emplace_back("Content-Type", "application/json");
        return send("POST", "/v1/jobs", manifest.toJson().dump(), headers);
    }

    // The name goes into the path as it stands, without percent-encoding, so the caller must
    // escape it where the URL needs that.
    HttpResponse upload(const Uuid& job, const std::string& name, std::string bytes) const {
        auto headers = bearer();
        headers.emplace_back("Content-Type", "application/octet-stream");
        return send("PUT", "/v1/jobs/" + job.text() + "/inputs/" + name, std::move(bytes), headers);
    }

    // Sends bytes as they stand over TLS and reads the answer until the
    // worker closes the connection.
    RawAnswer sendRaw(const std::string& bytes) const {
        // Nothing is added to the bytes, not even the Authorization header, so the caller writes
        // the complete request.
        tlspeers::TlsClient client(port);
        EXPECT_TRUE(client.handshaken());
        client.write(bytes);
        return parseRawAnswer(client.readToEnd());
    }

    static nlohmann::json json(const HttpResponse& response) { return nlohmann::json::parse(response.body); }
    // A JSON object without a "reason" gives an empty string, but a body that is not JSON makes
    // the parse throw.
    static std::string reason(const HttpResponse& response) { return json(response).value("reason", ""); }

    // Partial upload files in a job's folder.
    std::size_t partialFiles(const Uuid& job) const {
        std::size_t count = 0;
        std::error_code error;
        // With the error code overload, a missing job folder yields an empty range and a count of
        // 0 instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(folderOf(job), error)) {
            if (entry.path().filename().string().starts_with(".upload-")) ++count;
        }
        return count;
    }
};

}  // namespace velmarin::testing
