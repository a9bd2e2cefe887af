/*
 * Serves HTTP connections on top of httplib's server, one request for each connection. Sockets
 * arrive either from the library through process_and_close_socket or from the TLS front through
 * serveBridged, and both end in serve, which closes them. There the head is read and checked under
 * a single deadline before the library sees the connection; the library then gets a stream that
 * replays those bytes and carries on with the socket. Bridged and direct connections are counted
 * apart, each count under its own mutex. Every longer wait goes through waitFor, so closing the
 * listening socket also ends connections in progress.
 */
#include "remote/RemoteHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace velmarin {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a wait looks whether the server is stopping.
constexpr std::chrono::milliseconds stopSlice{100};

// Waits for `events` on `fd` until `deadline`, looking every slice whether the
// server stops. False on a time-out, a stop or an error.
bool waitFor(int fd, short events, SteadyClock::time_point deadline, const std::function<bool()>& stopped) {
    // The time left is worked out anew on each pass, so neither a slice that ran out nor an
    // interrupted poll extends the deadline. With 250 ms left it polls for 100, 100 and about 50
    // ms.
    while (true) {
        if (stopped()) return false;
        const auto now = SteadyClock::now();
        if (now >= deadline) return false;
        const auto left = std::min<SteadyClock::duration>(deadline - now, stopSlice);
        pollfd descriptor{fd, events, 0};
        // Rounded up, because a remainder below 1 ms would become a zero time-out and make the
        // loop spin until the deadline.
        const int ready = ::poll(&descriptor, 1,
                                 static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        // Also true when poll reports only a hang-up or an error; the recv or send that follows
        // then returns the actual result.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// The connection as the library reads it: the head already read (and
// checked) first, then the socket, every wait bounded.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, std::string prefix, std::string ip, int port, std::chrono::seconds readTimeout,
                     std::chrono::seconds writeTimeout, std::function<bool()> stopped)
        : fd_(fd), prefix_(std::move(prefix)), ip_(std::move(ip)), port_(port), readTimeout_(readTimeout),
          writeTimeout_(writeTimeout), stopped_(std::move(stopped)) {}

    bool is_readable() const override {
        return offset_ < prefix_.size() || waitFor(fd_, POLLIN, SteadyClock::now() + readTimeout_, stopped_);
    }
    bool is_writable() const override { return waitFor(fd_, POLLOUT, SteadyClock::now() + writeTimeout_, stopped_); }

    // Gives out the prefix before it touches the socket and never mixes the two in one call. With
    // 10 prefix bytes and a size of 4, the calls return 4, 4 and 2, and the next one reads the
    // socket. Returns 0 when the peer has closed and -1 on a time-out, a stop or an error.
    ssize_t read(char* ptr, size_t size) override {
        if (offset_ < prefix_.size()) {
            const std::size_t count = std::min(size, prefix_.size() - offset_);
            std::memcpy(ptr, prefix_.data() + offset_, count);
            offset_ += count;
            return static_cast<ssize_t>(count);
        }
        if (!waitFor(fd_, POLLIN, SteadyClock::now() + readTimeout_, stopped_)) return -1;
        ssize_t got;
        do {
            got = ::recv(fd_, ptr, size, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    // May send less than asked and returns the count sent. MSG_NOSIGNAL turns a write to a closed
    // peer into an error here instead of a SIGPIPE that would end the process.
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t sent;
        do {
            sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = ip_;
        port = port_;
    }

    // Leaves an empty address and port -1 when the socket can't be asked or isn't IPv4.
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ip.clear();
        port = -1;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
            return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(address.sin_port);
    }

    socket_t socket() const override { return fd_; }

private:
    int fd_;
    std::string prefix_;
    std::size_t offset_ = 0;
    std::string ip_;
    int port_;
    std::chrono::seconds readTimeout_;
    std::chrono::seconds writeTimeout_;
    std::function<bool()> stopped_;
};

struct Refusal {
    std::string_view phrase;
    std::string_view reason;  // for the refusal's body; no character needs escaping
};

// Gives only the texts: a status without a case of its own gets the "Bad Request" wording, while
// the number sent is still the caller's.
Refusal refusalFor(int status) {
    switch (status) {
    case 408: return {"Request Timeout", "The request head did not arrive in time."};
    case 411: return {"Length Required", "A request body must declare its length."};
    case 414: return {"URI Too Long", "The request line is too long."};
    case 431: return {"Request Header Fields Too Large", "The request head is too large."};
    case 501: return {"Not Implemented", "This request method is not supported."};
    case 503: return {"Service Unavailable", "Too many connections are open; try again shortly."};
    case 505: return {"HTTP Version Not Supported", "Only HTTP/1.1 and HTTP/1.0 are supported."};
    default: return {"Bad Request", "The request head is malformed."};
    }
}

}  // namespace

RemoteHttpServer::RemoteHttpServer(Options options) : options_(std::move(options)) {
    if (options_.bridgeHandlers > 0) bridges_ = std::make_unique<httplib::ThreadPool>(options_.bridgeHandlers);
}

RemoteHttpServer::~RemoteHttpServer() { stopBridges(); }

// Takes ownership of fd in every case: it is closed here on refusal, otherwise by serve. The limit
// counts running and queued connections together, so 4 handlers allow 8: 4 being served and 4
// waiting.
bool RemoteHttpServer::serveBridged(int fd, const std::string& peer) {
    std::scoped_lock lock(bridgesMutex_);
    if (!bridges_ || stopped() || bridged_ >= 2 * options_.bridgeHandlers) {
        ::close(fd);
        return false;
    }
    ++bridged_;
    bridges_->enqueue([this, fd, peer] {
        serve(fd, peer, -1, true);
        std::scoped_lock done(bridgesMutex_);
        --bridged_;
    });
    return true;
}

// The pool is moved out under the lock but shut down after releasing it, since shutdown waits for
// handlers that need the same mutex to lower bridged_. Later calls of serveBridged find no pool
// and close their socket. A second call does nothing.
void RemoteHttpServer::stopBridges() {
    std::unique_ptr<httplib::ThreadPool> bridges;
    {
        std::scoped_lock lock(bridgesMutex_);
        bridges = std::move(bridges_);
    }
    if (bridges) bridges->shutdown();
}

// The library's listening socket doubles as the stop flag, so a server that isn't listening yet
// counts as stopped too.
bool RemoteHttpServer::stopped() const { return svr_sock_ == INVALID_SOCKET; }

bool RemoteHttpServer::process_and_close_socket(socket_t sock) {
    // Who sent it: the front's peer for a bridged connection.
    std::string ip;
    int port = -1;
    bool bridged = false;
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(address.sin_port);
            if (options_.peers && address.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
                if (auto peer = options_.peers->find(static_cast<std::uint16_t>(port))) {
                    ip = *peer;
                    bridged = true;
                }
            }
        }
    }
    return serve(sock, std::move(ip), port, bridged);
}

bool RemoteHttpServer::serve(socket_t sock, std::string ip, int port, bool bridged) {
    const std::function<bool()> isStopped = [this] { return stopped(); };

    const auto answerAlone = [&](int status) {
        const Refusal refusal = refusalFor(status);
        const std::string body = "{\"reason\":\"" + std::string(refusal.reason) + "\"}";
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(refusal.phrase) +
                                   "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body;
        // Sent without waiting, so a peer that doesn't read can't hold the handler; the answer is
        // lost if the socket buffer has no room.
        [[maybe_unused]] const auto sent = ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    };

    // A direct connection beyond its share leaves at once, its handler free again.
    struct DirectShare {
        // Gives the share back on every way out of serve, but only if one was taken; a connection
        // turned away with 503 must not lower the count.
        RemoteHttpServer& server;
        bool held = false;
        ~DirectShare() {
            if (!held) return;
            std::scoped_lock lock(server.mutex_);
            --server.direct_;
        }
    } share{*this};
    if (!bridged) {
        std::scoped_lock lock(mutex_);
        if (direct_ < options_.directConnections) {
            ++direct_;
            share.held = true;
        }
    }
    if (!bridged && !share.held) {
        answerAlone(503);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    // The head, never more than its limit, within one deadline.
    std::string received;
    const auto headDeadline = SteadyClock::now() + options_.headTime;
    std::array<char, 4096> buffer{};
    RequestHeadScan scan;
    bool serve = false;
    while (true) {
        scan = scanRequestHead(received, options_.limits);
        if (scan.outcome == RequestHeadScan::Outcome::refused) {
            answerAlone(scan.status);
            break;
        }
        if (scan.outcome == RequestHeadScan::Outcome::complete) {
            serve = true;
            break;
        }
        if (!waitFor(sock, POLLIN, headDeadline, isStopped)) {
            // The 408 goes only to a peer that sent part of a head and ran out of time. A silent
            // connection, or one cut off by a stop, is closed without an answer.
            if (!received.empty() && !stopped() && SteadyClock::now() >= headDeadline) answerAlone(408);
            break;
        }
        const std::size_t room = options_.limits.head - std::min(options_.limits.head, received.size());
        // Asks for no more than the head limit still allows: with a limit of 8192 and 8000 bytes
        // held, at most 192. At least 1 byte is requested, because a recv of length 0 returns 0
        // and would look like a closed connection.
        const ssize_t got = ::recv(sock, buffer.data(), std::min(buffer.size(), std::max<std::size_t>(room, 1)), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        received.append(buffer.data(), static_cast<std::size_t>(got));
    }

    if (serve) {
        std::string prefix = std::move(scan.head);
        // Bytes after scan.length came in with the head but belong to the body; without them the
        // library would wait for data already taken off the socket.
        prefix.append(received, scan.length);
        received = {};
        ConnectionStream stream(sock, std::move(prefix), ip, port, std::chrono::seconds(read_timeout_sec_),
                                std::chrono::seconds(write_timeout_sec_), isStopped);
        bool closed = false;
        process_request(stream, true, closed, nullptr);
    }

    // One request per connection. Discarding what the peer still sends for a
    // moment lets it read the answer instead of a reset; the TLS front does
    // that for its bridges itself, so their handlers are free at once.
    ::shutdown(sock, SHUT_WR);
    // For a bridged connection the deadline has passed at once, so waitFor returns false and the
    // loop is skipped.
    const auto lingerDeadline = SteadyClock::now() + (bridged ? std::chrono::milliseconds(0) : options_.lingerTime);
    while (waitFor(sock, POLLIN, lingerDeadline, isStopped)) {
        const ssize_t got = ::recv(sock, buffer.data(), buffer.size(), 0);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    ::close(sock);
    return true;
}

}  // namespace velmarin
