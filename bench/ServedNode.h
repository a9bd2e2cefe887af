#pragma once

// The worker the remote benchmarks aim at: a node whose jobs end at once,
// behind its TLS front on a free loopback port; and what its peers need, a
// connection from a chosen loopback address and a client with the secret.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "remote/RemoteCredentials.h"
#include "remote/RemoteNode.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteSession.h"
#include "remote/RemoteTLSIdentity.h"
#include "support/HttpClient.h"
#include "support/TemporaryFolder.h"

namespace velmarin::bench {

class ServedNode {
public:
    // Accepts transcriptions with the given whisper models installed; the
    // front takes `secret`. Started on return.
    explicit ServedNode(const std::string& secret, std::vector<std::string> whisperModels = {})
        : folder_("velmarin-bench-"),
          node_(RemoteNode::create(configuration(folder_.path() / "remote-jobs", std::move(whisperModels)))),
          identity_(RemoteTLSIdentity::generate(std::chrono::system_clock::now())),
          server_(node_, identity_, std::make_shared<RemoteCredentials>(SecretRead::value(secret))),
          port_(server_.start(0)) {}

    RemoteNode& node() { return *node_; }
    RemoteServer& server() { return server_; }
    std::filesystem::path jobsRoot() const { return folder_.path() / "remote-jobs"; }
    const std::string& fingerprint() const { return identity_.fingerprint(); }
    std::uint16_t port() const { return port_; }
    // `path` after "/v1/" on the TLS front.
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + "/v1/" + path;
    }

private:
    static RemoteNode::Configuration configuration(std::filesystem::path jobsRoot,
                                                   std::vector<std::string> whisperModels) {
        RemoteNode::Configuration configuration;
        configuration.hello = {Uuid::random(), "Bench", "1.13.2", 2};
        configuration.jobsRoot = std::move(jobsRoot);
        configuration.hardware = {"bench", "", 8, 0, std::int64_t{16} << 30};
        configuration.capabilities = [models = std::move(whisperModels)] {
            return RemoteCapabilities{{RemoteJobKind::transcribe}, models, false, {}};
        };
        configuration.executor = {
            [](const auto&, const auto&, const auto&, std::stop_token) { return RemoteJobResult{}; }};
        return configuration;
    }

    TemporaryFolder folder_;
    std::shared_ptr<RemoteNode> node_;
    RemoteTLSIdentity identity_;
    RemoteServer server_;
    std::uint16_t port_;
};

// A TCP connection from `from` to 127.0.0.1:port; `guard` bounds every read
// and write on it. -1 when refused.
inline int connectFrom(const std::string& from, std::uint16_t port, std::chrono::seconds guard) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval wait{static_cast<time_t>(guard.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a client that holds the secret got from its requests.
struct Tally {
    long answered = 0;
    long failed = 0;
    double rate(std::chrono::seconds over) const { return static_cast<double>(answered) / over.count(); }
    double successRate() const {
        const long all = answered + failed;
        return all == 0 ? 0 : static_cast<double>(answered) / static_cast<double>(all);
    }
};

// Status requests one after another for `duration`, from 127.0.0.1.
inline Tally statusRequests(const ServedNode& worker, const std::string& secret, std::chrono::seconds duration) {
    const RemoteSession session({}, worker.fingerprint());
    HttpRequest request;
    request.url = worker.url("status");
    request.headers = {{"Authorization", "Bearer " + secret}};
    Tally tally;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        try {
            if (session.send(request).status == 200) {
                ++tally.answered;
            } else {
                ++tally.failed;
            }
        } catch (const HttpError&) {
            ++tally.failed;
        }
    }
    return tally;
}

}  // namespace velmarin::bench
