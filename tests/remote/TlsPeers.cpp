#include "TlsPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

namespace velmarin::tlspeers {
namespace {

constexpr auto guard = std::chrono::seconds(20);

void setGuard(int fd) {
    timeval limit{};
    limit.tv_sec = guard.count();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int listenOnLoopback(std::uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        throw std::runtime_error("test backend could not listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

int acceptWithin(int listening) {
    pollfd wait{listening, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(guard).count())) <= 0) return -1;
    const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) setGuard(fd);
    return fd;
}

}  // namespace

int connectFrom(const char* from, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    setGuard(fd);
    if (from != nullptr) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd);
            return -1;
        }
    }
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TlsClient::TlsClient(std::uint16_t port, const char* from) : TlsClient(Connected{connectFrom(from, port)}) {}

TlsClient::TlsClient(Connected connected) : fd_(connected.fd) {
    // The front closing on this client must fail its writes, not end the test program.
    static const bool ignoringBrokenPipes = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignoringBrokenPipes;
    if (fd_ < 0) return;
    context_ = SSL_CTX_new(TLS_client_method());
    connection_ = SSL_new(context_);
    SSL_set_fd(connection_, fd_);
    handshaken_ = SSL_connect(connection_) == 1;
    ERR_clear_error();
}

TlsClient::~TlsClient() {
    if (connection_ != nullptr) SSL_free(connection_);
    if (context_ != nullptr) SSL_CTX_free(context_);
    if (fd_ >= 0) ::close(fd_);
}

std::string TlsClient::peerCertificate() const {
    X509* certificate = SSL_get0_peer_certificate(connection_);
    if (certificate == nullptr) return {};
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

void TlsClient::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int written = SSL_write(connection_, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (written <= 0) throw std::runtime_error("TLS write failed");
        done += static_cast<std::size_t>(written);
    }
}

std::string TlsClient::read(std::size_t count) {
    std::string out;
    char buffer[16384];
    while (out.size() < count) {
        const int got = SSL_read(connection_, buffer, static_cast<int>(std::min(sizeof buffer, count - out.size())));
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ERR_clear_error();
    return out;
}

std::string TlsClient::readToEnd(StreamEnd* end) {
    std::string out;
    char buffer[16384];
    while (true) {
        const int got = SSL_read(connection_, buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        const int error = SSL_get_error(connection_, got);
        const bool timedOut = error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (end != nullptr) {
            *end = error == SSL_ERROR_ZERO_RETURN ? StreamEnd::closeNotify
                   : timedOut                     ? StreamEnd::stillOpen
                                                  : StreamEnd::closed;
        }
        ERR_clear_error();
        return out;
    }
}

void TlsClient::shutdownWrite() { SSL_shutdown(connection_); }

bool TlsClient::nothingArrived() const {
    if (connection_ == nullptr) return false;
    // Peeking processes what TLS itself sends unasked (session tickets) without waiting.
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    char byte = 0;
    const int peeked = SSL_peek(connection_, &byte, 1);
    const bool waiting = peeked <= 0 && SSL_get_error(connection_, peeked) == SSL_ERROR_WANT_READ;
    ERR_clear_error();
    ::fcntl(fd_, F_SETFL, flags);
    return waiting;
}

PlainBackend::PlainBackend() { fd_ = listenOnLoopback(&port_); }

PlainBackend::~PlainBackend() { ::close(fd_); }

std::unique_ptr<PlainBackend::Connection> PlainBackend::accept() {
    const int fd = acceptWithin(fd_);
    return fd < 0 ? nullptr : std::make_unique<Connection>(fd);
}

PlainBackend::Connection::~Connection() { ::close(fd_); }

void PlainBackend::Connection::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written <= 0) throw std::runtime_error("backend write failed");
        done += static_cast<std::size_t>(written);
    }
}

std::string PlainBackend::Connection::read(std::size_t count) {
    std::string out;
    char buffer[16384];
    while (out.size() < count) {
        const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

std::string PlainBackend::Connection::readToEnd(bool* ended) {
    std::string out;
    char buffer[16384];
    while (true) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        // A reset also ends the stream; only the guard running out means it is still open.
        if (ended != nullptr) *ended = !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        return out;
    }
}

void PlainBackend::Connection::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

struct CertificateRequestingServer::Impl {
    int listening = -1;
    std::future<bool> handshake;
};

CertificateRequestingServer::CertificateRequestingServer(X509* certificate, EVP_PKEY* key)
    : impl_(std::make_unique<Impl>()) {
    impl_->listening = listenOnLoopback(&port_);
    impl_->handshake = std::async(std::launch::async, [listening = impl_->listening, certificate, key] {
        const int fd = acceptWithin(listening);
        if (fd < 0) return false;
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context, certificate);
        SSL_CTX_use_PrivateKey(context, key);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
        SSL* connection = SSL_new(context);
        SSL_set_fd(connection, fd);
        const bool completed = SSL_accept(connection) == 1;
        ERR_clear_error();
        SSL_free(connection);
        SSL_CTX_free(context);
        ::close(fd);
        return completed;
    });
}

CertificateRequestingServer::~CertificateRequestingServer() {
    if (impl_->handshake.valid()) impl_->handshake.wait();
    ::close(impl_->listening);
}

bool CertificateRequestingServer::handshakeCompleted() { return impl_->handshake.get(); }

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

std::uint16_t unusedPort() {
    std::uint16_t port = 0;
    ::close(listenOnLoopback(&port));
    return port;
}

std::string hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

}  // namespace velmarin::tlspeers
