#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarin::testkit {

// Lets a response's body pieces go one at a time, so tests control the pace
// of a "slow" server without sleeping. Thread-safe.
class ChunkGate {
public:
    ChunkGate();
    ~ChunkGate();
    ChunkGate(const ChunkGate&) = delete;
    ChunkGate& operator=(const ChunkGate&) = delete;

    // Allows `count` more pieces to be sent.
    void release(std::size_t count = 1);
    // Lets everything through from now on (also done when the server stops).
    void open();
    // Pieces the server has finished writing so far.
    std::size_t sent() const;
    // Blocks until at least `count` pieces have been written.
    void waitUntilSent(std::size_t count) const;

    // Server side: waits for a permit; false when opened for shutdown.
    bool acquire();
    void markSent();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// An HTTP/1.1 server on 127.0.0.1 with a free port, running on its own threads
// for the lifetime of the object. Requests are matched by exact method and path;
// anything else is answered 404. Every request is recorded.
class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path;                                          // without the query
        std::string target;                                        // as sent: path and query
        std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
        std::string body;

        std::optional<std::string> header(std::string_view name) const;
    };

    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        // Faults. With `chunks`, the body is sent in these pieces instead of
        // `body`, each one only after `gate` (when set) lets it go.
        std::vector<std::string> chunks;
        std::shared_ptr<ChunkGate> gate;
        // Announced Content-Length for `chunks`; when the pieces are shorter the
        // connection is closed after them, mid-body. None: chunked encoding.
        std::optional<std::size_t> declaredLength;
        // After the pieces, keep the connection open without sending anything
        // until the gate lets one more piece go (or the server stops).
        bool stallAtEnd = false;

        static Response text(std::string body, int status = 200, std::string contentType = "text/plain");
        static Response redirect(std::string location, int status = 302);
    };

    using Handler = std::function<Response(const Request&)>;

    // PEM files of the certificate and key an https server presents.
    struct TlsIdentity {
        std::string certificateFile;
        std::string privateKeyFile;
    };

    LoopbackServer();
    // An https server; url() then begins with "https://".
    explicit LoopbackServer(const TlsIdentity& identity);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    std::string url(std::string_view path = "/") const;

    void route(std::string method, std::string path, Handler handler);
    // A fixed answer to GET `path`.
    void serve(std::string path, Response response);

    // Requests received so far, in arrival order.
    std::vector<Request> requests() const;
    // Those with this method whose path begins with `prefix`, in arrival order.
    std::vector<Request> requests(std::string_view method, std::string_view prefix) const;
    // Blocks until at least `count` requests have arrived.
    void waitForRequests(std::size_t count) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmarin::testkit
