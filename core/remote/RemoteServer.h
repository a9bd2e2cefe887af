#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "remote/RemoteCredentials.h"
#include "remote/RemoteNode.h"
#include "remote/RemoteTLSIdentity.h"
#include "support/Clock.h"

namespace httplib {
class Server;
}

namespace velmarin {
class RemoteSecretThrottle;
class RemoteTrustedPeers;
}

namespace velmarin {

// The worker's HTTP service could not be reached; what() is for the user.
class RemoteServerError : public std::runtime_error {
public:
    enum class Case { couldNotListen, secretTooShort };

    explicit RemoteServerError(Case errorCase);

    Case errorCase() const noexcept { return case_; }
    friend bool operator==(const RemoteServerError& a, const RemoteServerError& b) noexcept {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

// The versioned job interface ("/v1/...") through which other computers run
// jobs on this one: an HTTP server on 127.0.0.1 (a port the system chooses)
// behind the TLS front on the network port, which is the only way in from
// the network. Every route but the greeting checks the shared secret first,
// then its parameters, then calls one operation of the job node.
//
// What a peer sends is bounded before it is held: the request head (see
// RemoteHttpServer), manifests by their limit, uploads streamed to disk;
// each connection carries one request and closes after its answer; wrong
// secrets are slowed per address and in total, and a slowed request is
// answered 429 at once (RemoteSecretThrottle); the TLS front bounds
// connections per address, handshakes and bridges (RemoteTLSListener); the
// handlers kept for bridged requests cannot be taken by connections made
// straight to the loopback port (RemoteHttpServer).
//
// start and stop may be called from any thread and may overlap: each start
// attempt and each stop has a generation, a start that a stop overtook gives
// up, cleans up what it opened and never reports a port. One object serves
// one node; the network host makes a new one per serving period.
class RemoteServer {
public:
    // Handling one request, leaving out the time spent waiting for its body;
    // also the longest wait for one read or write on a connection.
    static constexpr std::chrono::seconds requestTimeLimit{15};
    static constexpr std::chrono::seconds listenTimeLimit{5};
    // Connections made straight to the loopback port from this computer are
    // handled on this many threads, at most `directConnections` of them
    // waiting on a request at once (the others answer 503 at once). Every
    // bridge of the TLS front has a handler of its own besides, which such
    // connections cannot reach.
    static constexpr std::size_t handlerThreads = 40;
    static constexpr std::size_t directConnections = 8;
    // The whole request head (request line and headers) must arrive within this.
    static constexpr std::chrono::seconds requestHeadTime{10};

    struct StartupPoint {
        enum class Case { routesReady, listenerReady };
        Case point = Case::routesReady;
        std::uint16_t port = 0;  // listenerReady: the TLS front's

        bool operator==(const StartupPoint&) const = default;
    };
    // Called on the starting thread at both points of every start with the
    // start's stop token; what it throws fails the start.
    using StartupCheckpoint = std::function<void(const StartupPoint&, std::stop_token)>;

    struct Options {
        StartupCheckpoint startupCheckpoint;
        // Measures the handling time of requests; the system's when none.
        std::shared_ptr<const Clock> clock;
        std::chrono::nanoseconds requestTimeLimit = RemoteServer::requestTimeLimit;
        std::chrono::milliseconds requestHeadTime = RemoteServer::requestHeadTime;
        // The peers that proved the secret, kept beyond this object; in
        // memory for this object alone when none.
        std::shared_ptr<RemoteTrustedPeers> trustedPeers;
        // Told, on a request's thread, when guessing starts and stops holding
        // the shared budget of wrong secrets full (see RemoteSecretThrottle).
        std::function<void(bool)> onGuessing;
    };

    // The answer to a finished input upload.
    struct UploadReceipt {
        std::string name;
        std::int64_t bytes = 0;

        nlohmann::json toJson() const;
    };

    RemoteServer(std::shared_ptr<RemoteNode> node, RemoteTLSIdentity identity,
                 std::shared_ptr<RemoteCredentials> credentials);
    RemoteServer(std::shared_ptr<RemoteNode> node, RemoteTLSIdentity identity,
                 std::shared_ptr<RemoteCredentials> credentials, Options options);
    // Stops.
    ~RemoteServer();
    RemoteServer(const RemoteServer&) = delete;
    RemoteServer& operator=(const RemoteServer&) = delete;

    // Serves and returns the TLS port: `preferredPort` when it is free, else
    // one the system chooses (0: no preference). While serving, the running
    // port whatever is asked; while a start is under way, joins it. Throws
    // CancellationError when `stop` is stopped (the start it made is
    // cancelled and nothing is left running), when stop() overtakes the start
    // or is under way; KeychainSecretError without a usable shared secret and
    // RemoteServerError::secretTooShort with one too short to serve (before
    // anything listens); RemoteServerError, the TLS front's errors or
    // std::system_error when no port can be listened on; or what the startup
    // checkpoint throws. A failed start leaves nothing listening and the node
    // shut down.
    std::uint16_t start(std::uint16_t preferredPort, std::stop_token stop = {});

    // Closes both listeners and every connection, then shuts the node down.
    // Returns when stopped; joins a stop under way. Never fails.
    void stop();

    // The TLS port while serving.
    std::optional<std::uint16_t> port() const;
    // The loopback HTTP port while serving.
    std::optional<std::uint16_t> backendPort() const;
    const std::shared_ptr<RemoteNode>& node() const noexcept { return node_; }
    // Whether guessing holds the shared budget of wrong secrets full now.
    bool guessing() const;

    // The whole seconds a throttled peer is told to wait: `wait` rounded up, at least 1.
    static std::int64_t retryAfterSeconds(std::chrono::nanoseconds wait);

    // The request's "Authorization" header value (none when absent) against
    // the secret: "Bearer " (exactly) and the secret's bytes, compared in
    // time that does not depend on where they differ. A secret too short to
    // serve (see isLongEnoughSecret) authorises nothing.
    static bool authorized(std::optional<std::string_view> authorization, std::string_view secret) noexcept;
    // An input or output name: 1 to 200 user-perceived characters, no "/" or
    // "\", not beginning with ".".
    static bool isSafeFileName(std::string_view name);
    // "application/json" for a name ending ".json" (exactly), else
    // "application/octet-stream".
    static std::string contentType(std::string_view fileName);

    struct State;

private:
    // `requests` is stopped when the service stops, to end requests still running.
    void addRoutes(httplib::Server& http, std::stop_token requests) const;

    std::shared_ptr<RemoteNode> node_;
    RemoteTLSIdentity identity_;
    std::shared_ptr<RemoteCredentials> credentials_;
    Options options_;
    std::shared_ptr<RemoteSecretThrottle> throttle_;
    std::shared_ptr<State> state_;
};

}  // namespace velmarin
