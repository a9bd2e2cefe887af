#pragma once

// Hand-driven peers for the TLS front: a raw TLS client standing in for the
// other Mac and a plain TCP server standing in for the loopback HTTP server.
// Every blocking call gives up after a generous guard time, so a fault fails
// the test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

namespace velmarin::tlspeers {

// How a read loop ended.
enum class StreamEnd { closeNotify, closed, stillOpen };

class TlsClient {
public:
    // Connects over TCP to 127.0.0.1:port, from the loopback address `from`
    // when given ("127.0.0.2": another peer), and runs the handshake, trusting
    // any certificate.
    explicit TlsClient(std::uint16_t port, const char* from = nullptr);
    // Runs the handshake over a TCP connection made earlier (connectFrom),
    // which it then owns.
    struct Connected {
        int fd;
    };
    explicit TlsClient(Connected connected);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool handshaken() const { return handshaken_; }
    // DER of the certificate the server presented.
    std::string peerCertificate() const;

    void write(std::string_view bytes);
    // Reads until `count` bytes arrived or the stream ended.
    std::string read(std::size_t count);
    // Reads until the stream ends; `end` tells how.
    std::string readToEnd(StreamEnd* end = nullptr);
    // Sends close_notify: the end of this direction only.
    void shutdownWrite();
    // Whether nothing from the server, not even an end, has arrived yet; does not wait.
    bool nothingArrived() const;

private:
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* connection_ = nullptr;
    bool handshaken_ = false;
};

// A plain TCP server on 127.0.0.1 that accepts when asked.
class PlainBackend {
public:
    PlainBackend();
    ~PlainBackend();
    PlainBackend(const PlainBackend&) = delete;
    PlainBackend& operator=(const PlainBackend&) = delete;

    std::uint16_t port() const { return port_; }

    class Connection {
    public:
        explicit Connection(int fd) : fd_(fd) {}
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        void write(std::string_view bytes);
        std::string read(std::size_t count);
        // Reads until the other side ends its direction (true) or the guard time passes (false).
        std::string readToEnd(bool* ended = nullptr);
        void shutdownWrite();

    private:
        int fd_;
    };

    // The next connection; none when no one connected within the guard time.
    std::unique_ptr<Connection> accept();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A TLS server for one connection that asks the client for a certificate.
class CertificateRequestingServer {
public:
    // Serves `certificate` with `key` (OpenSSL objects the caller keeps alive).
    CertificateRequestingServer(X509* certificate, EVP_PKEY* key);
    ~CertificateRequestingServer();

    std::uint16_t port() const { return port_; }
    // Whether the one handshake it ran completed; waits for it.
    bool handshakeCompleted();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

// A blocking TCP connection to 127.0.0.1:port from the loopback address
// `from` (any when none), with the guard time on its reads and writes; -1
// when it fails.
int connectFrom(const char* from, std::uint16_t port);

// Waits for `condition` to hold, up to the guard time; false when it never did.
bool eventually(const std::function<bool()>& condition);

// A port nothing listens on right now.
std::uint16_t unusedPort();

// `value` in hexadecimal digits, as a piece of an IPv6 address.
std::string hex(int value);

}  // namespace velmarin::tlspeers
