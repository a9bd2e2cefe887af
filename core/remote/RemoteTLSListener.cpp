#include "remote/RemoteTLSListener.h"

#include "remote/OpenSslPointers.h"
#include "remote/RemoteAddressGroup.h"
#include "remote/RemoteConnectionRate.h"
#include "remote/RemoteRecentKeys.h"
#include "remote/RemoteTrustError.h"
#include "support/CancellationError.h"
#include "support/Uuid.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace velmarin {
namespace {

using Nanoseconds = std::chrono::nanoseconds;

// A socket or event descriptor, closed when its owner ends.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A wake-up another thread can raise for a thread waiting in poll().
class Wake {
public:
    Wake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_.get() < 0) throw std::system_error(errno, std::generic_category(), "Couldn't make an event");
    }
    void raise() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd_.get(), &one, sizeof one);
    }
    int fd() const { return fd_.get(); }

private:
    Descriptor fd_;
};

void ignoreBrokenPipesOnThisThread() {
    // A peer that goes away must end a bridge, not the process: writes then fail with EPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

using SharedContext = std::shared_ptr<SSL_CTX>;

SharedContext serverContext(const RemoteTLSIdentity& identity) {
    SharedContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    const bool usable = context && SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) == 1 &&
                        SSL_CTX_use_certificate(context.get(), identity.certificate()) == 1 &&
                        SSL_CTX_use_PrivateKey(context.get(), identity.privateKey()) == 1 &&
                        SSL_CTX_check_private_key(context.get()) == 1;
    openssl::takeErrors();
    if (!usable) throw RemoteTrustError(RemoteTrustError::Case::invalidIdentity);
    // TLS 1.2 with forward secrecy and authenticated encryption only (no CBC);
    // every TLS 1.3 suite is already both.
    if (SSL_CTX_set_cipher_list(context.get(), "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL") != 1) {
        openssl::takeErrors();
        throw RemoteTrustError(RemoteTrustError::Case::invalidIdentity);
    }
    // Key exchange by elliptic curves only: finite-field groups cost the worker
    // far more per handshake, which any peer may ask for.
    if (SSL_CTX_set1_groups_list(context.get(), "X25519:P-256:P-384") != 1) {
        openssl::takeErrors();
        throw RemoteTrustError(RemoteTrustError::Case::invalidIdentity);
    }
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return context;
}

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// A listening socket on every interface, IPv6 and IPv4 where the system has both.
Descriptor listenOn(std::uint16_t port) {
    Descriptor socket6(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const std::string what = "Couldn't listen on port " + std::to_string(port);
    const int on = 1;
    const int off = 0;
    if (socket6.get() >= 0) {
        ::setsockopt(socket6.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(socket6.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        if (::bind(socket6.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) throwErrno(what);
        if (::listen(socket6.get(), SOMAXCONN) != 0) throwErrno(what);
        return socket6;
    }
    if (errno != EAFNOSUPPORT) throwErrno(what);
    Descriptor socket4(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket4.get() < 0) throwErrno(what);
    ::setsockopt(socket4.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(socket4.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) throwErrno(what);
    if (::listen(socket4.get(), SOMAXCONN) != 0) throwErrno(what);
    return socket4;
}

std::uint16_t localPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throwErrno("Couldn't read the listening port");
    }
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// The peer's address as text; an IPv4 peer on the dual-stack socket in its
// IPv4 form, so that one host has one spelling.
std::string peerAddress(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto* six = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_V4MAPPED(&six->sin6_addr)) {
            in_addr four{};
            std::memcpy(&four, six->sin6_addr.s6_addr + 12, sizeof four);
            ::inet_ntop(AF_INET, &four, text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text);
            // The same link-local address on two links is two hosts.
            if (IN6_IS_ADDR_LINKLOCAL(&six->sin6_addr) && six->sin6_scope_id != 0) {
                char name[IF_NAMESIZE] = {};
                const char* zone = ::if_indextoname(six->sin6_scope_id, name);
                return std::string(text) + "%" +
                       (zone != nullptr ? std::string(zone) : std::to_string(six->sin6_scope_id));
            }
        }
    } else if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    }
    return text;
}

// One accepted connection bridged to the loopback HTTP server. run() owns
// every field but the wake-up and runs on the bridge's own thread.
class TLSBridge {
public:
    // `admit` is asked once the handshake is done; false ends the bridge
    // before anything reaches the HTTP server. `carried` is told once a whole
    // request head has passed towards the HTTP server. `answered` is asked
    // once the HTTP server's whole answer and its end have been written to
    // the other computer: the bridge then holds no place, and false ends it at once.
    TLSBridge(Descriptor incoming, SharedContext context, std::uint16_t backendPort, std::function<Nanoseconds()> now,
              std::string address, std::shared_ptr<RemotePeerAddresses> peers, RemoteTLSListener::HandOff handOff,
              std::function<bool()> admit, std::function<void()> carried, std::function<bool()> answered,
              std::function<void()> finished)
        : incoming_(std::move(incoming)), context_(std::move(context)), backendPort_(backendPort), now_(std::move(now)),
          slice_(), address_(std::move(address)), peers_(std::move(peers)), handOff_(std::move(handOff)),
          admit_(std::move(admit)), carried_(std::move(carried)), answered_(std::move(answered)),
          finished_(std::move(finished)) {}

    // A poll slice for an injected clock, whose time moves without waking anyone.
    void checkIdleEvery(Nanoseconds slice) { slice_ = slice; }

    void run() {
        ignoreBrokenPipesOnThisThread();
        bridge();
        if (peers_ && loopbackPort_ != 0) peers_->remove(loopbackPort_);
        // Closing with bytes unread would reset the connection and drop what is
        // still queued for the other computer (the end of an answer).
        if (incoming_.get() >= 0) {
            std::array<char, 4096> unread{};
            for (int reads = 0; reads < 64; ++reads) {
                if (::recv(incoming_.get(), unread.data(), unread.size(), MSG_DONTWAIT) <= 0) break;
            }
        }
        incoming_.reset();
        outgoing_.reset();
        connection_.reset();
        finished_();
    }

    // Makes run() end soon; any thread.
    void stop() const { wake_.raise(); }

private:
    enum class Step { goOn, ended };

    void bridge() {
        lastRead_ = started_ = now_();
        connection_.reset(SSL_new(context_.get()));
        if (!connection_ || SSL_set_fd(connection_.get(), incoming_.get()) != 1) return;
        // Each forwarded read is one write: never hold it back for an acknowledgement.
        const int on = 1;
        ::setsockopt(incoming_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SSL_set_accept_state(connection_.get());

        while (true) {
            // The timers fire on their own: data that arrives after one ran out is not passed on.
            if (now_() > deadline()) return;
            if (advance() == Step::ended) return;
            if (wait() == Step::ended) return;
        }
    }

    Nanoseconds deadline() const {
        // Once the HTTP server has ended its side, nothing more will come back.
        const Nanoseconds idle = lastRead_ +
                                 Nanoseconds(downEnded_ ? RemoteTLSListener::closingTime : RemoteTLSListener::idleTime);
        // Winding down: what the other computer still sends buys it no more time.
        if (downPassedOn_) return std::min(idle, answeredAt_ + Nanoseconds(RemoteTLSListener::closingTime));
        if (!handshaken_) return std::min(idle, started_ + Nanoseconds(RemoteTLSListener::handshakeTime));
        if (!headCarried_) return std::min(idle, handshakenAt_ + Nanoseconds(RemoteTLSListener::requestTime));
        return idle;
    }

    // Notes the end of the first request head ("\r\n\r\n") in what goes up,
    // across reads.
    void lookForHeadEnd(std::string_view bytes) {
        if (headCarried_) return;
        std::string seam = headTail_;
        seam.append(bytes.substr(0, std::min<std::size_t>(bytes.size(), 3)));
        if (seam.find("\r\n\r\n") != std::string::npos || bytes.find("\r\n\r\n") != std::string_view::npos) {
            headCarried_ = true;
            carried_();
            return;
        }
        headTail_.append(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 3)));
        if (headTail_.size() > 3) headTail_.erase(0, headTail_.size() - 3);
    }

    // The loopback connection, made once the handshake is done and the bridge
    // admitted. Its local port is bound first, so the HTTP server can look the
    // peer up as soon as the connection arrives.
    bool connectToBackend() {
        if (handOff_) return handToBackend();
        outgoing_ = Descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (outgoing_.get() < 0) return false;
        const int on = 1;
        ::setsockopt(outgoing_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(outgoing_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(outgoing_.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return false;
        if (peers_) {
            loopbackPort_ = ntohs(bound.sin_port);
            peers_->add(loopbackPort_, address_);
        }
        sockaddr_in backend{};
        backend.sin_family = AF_INET;
        backend.sin_port = htons(backendPort_);
        backend.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(outgoing_.get(), reinterpret_cast<const sockaddr*>(&backend), sizeof backend) == 0) {
            connected_ = true;
        } else if (errno != EINPROGRESS) {
            return false;
        }
        return true;
    }

    // The HTTP server's end of a socket pair goes to it directly, past its
    // loopback port and the queue that direct connections share.
    bool handToBackend() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        outgoing_ = Descriptor(ends[0]);
        const int flags = ::fcntl(ends[0], F_GETFL);
        if (flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0) {
            ::close(ends[1]);
            return false;
        }
        if (!handOff_(ends[1], address_)) return false;
        connected_ = true;
        return true;
    }

    // Moves what can move without blocking; notes what each blocked operation waits for.
    Step advance() {
        bool progressed = true;
        while (progressed) {
            progressed = false;
            tlsWantsRead_ = tlsWantsWrite_ = false;
            if (!handshaken_) {
                const int result = SSL_do_handshake(connection_.get());
                if (result == 1) {
                    handshaken_ = true;
                    lastRead_ = handshakenAt_ = now_();
                    if (!admit_() || !connectToBackend()) return Step::ended;
                    progressed = true;
                } else if (!blockedOnTls(result)) {
                    return Step::ended;
                }
            }
            if (handshaken_ && up_.empty() && !upEnded_) {
                const int count = SSL_read(connection_.get(), buffer_.data(), static_cast<int>(buffer_.size()));
                if (count > 0) {
                    // Once the HTTP server has gone, what still comes is read and dropped.
                    if (!backendGone_) up_.assign(buffer_.data(), static_cast<std::size_t>(count));
                    upOffset_ = 0;
                    lookForHeadEnd(std::string_view(buffer_.data(), static_cast<std::size_t>(count)));
                    readCompleted();
                    progressed = true;
                } else if (SSL_get_error(connection_.get(), count) == SSL_ERROR_ZERO_RETURN) {
                    upEnded_ = true;
                    readCompleted();
                    progressed = true;
                } else if (!blockedOnTls(count)) {
                    return Step::ended;
                }
            }
            if (connected_ && upOffset_ < up_.size()) {
                const ssize_t sent = ::send(outgoing_.get(), up_.data() + upOffset_, up_.size() - upOffset_,
                                            MSG_NOSIGNAL);
                if (sent > 0) {
                    upOffset_ += static_cast<std::size_t>(sent);
                    if (upOffset_ == up_.size()) up_.clear();
                    progressed = true;
                } else if (!wouldBlock()) {
                    // The HTTP server closed while the other computer still sends (a
                    // refused request's body): its answer still flows back, and
                    // the rest of the body is dropped here, so the other computer
                    // reads the answer instead of a reset.
                    up_.clear();
                    upOffset_ = 0;
                    backendGone_ = true;
                    progressed = true;
                }
            }
            if (connected_ && upEnded_ && up_.empty() && !upPassedOn_) {
                ::shutdown(outgoing_.get(), SHUT_WR);
                upPassedOn_ = true;
                progressed = true;
            }
            if (connected_ && down_.empty() && !downEnded_) {
                const ssize_t count = ::recv(outgoing_.get(), buffer_.data(), buffer_.size(), 0);
                if (count > 0) {
                    down_.assign(buffer_.data(), static_cast<std::size_t>(count));
                    downOffset_ = 0;
                    readCompleted();
                    progressed = true;
                } else if (count == 0 || !wouldBlock()) {
                    // A reset after the answer (the server closed with a body
                    // left unread) ends the answer like a close.
                    downEnded_ = true;
                    readCompleted();
                    progressed = true;
                }
            }
            if (handshaken_ && downOffset_ < down_.size()) {
                const int sent = SSL_write(connection_.get(), down_.data() + downOffset_,
                                           static_cast<int>(down_.size() - downOffset_));
                if (sent > 0) {
                    downOffset_ += static_cast<std::size_t>(sent);
                    if (downOffset_ == down_.size()) down_.clear();
                    progressed = true;
                } else if (!blockedOnTls(sent)) {
                    return Step::ended;
                }
            }
            if (handshaken_ && downEnded_ && down_.empty() && !downPassedOn_) {
                // close_notify: the end of this direction only; reading goes on.
                const int result = SSL_shutdown(connection_.get());
                if (result >= 0) {
                    downPassedOn_ = true;
                    answeredAt_ = now_();
                    progressed = true;
                    if (!answered_()) return Step::ended;
                } else if (!blockedOnTls(result)) {
                    return Step::ended;
                }
            }
            if (upPassedOn_ && downPassedOn_) return Step::ended;
        }
        return Step::goOn;
    }

    Step wait() {
        pollfd fds[3] = {{wake_.fd(), POLLIN, 0}, {incoming_.get(), 0, 0}, {outgoing_.get(), 0, 0}};
        if (tlsWantsRead_) fds[1].events |= POLLIN;
        if (tlsWantsWrite_) fds[1].events |= POLLOUT;
        if (outgoing_.get() < 0) {
            // Not yet connected: the handshake comes first.
        } else if (!connected_) {
            fds[2].events = POLLOUT;
        } else {
            if (down_.empty() && !downEnded_) fds[2].events |= POLLIN;
            if (upOffset_ < up_.size()) fds[2].events |= POLLOUT;
        }
        // A side nothing is asked of stays out, so its hang-up cannot spin this loop;
        // the next operation on it sees any failure.
        if (fds[1].events == 0) fds[1].fd = -1;
        if (fds[2].events == 0) fds[2].fd = -1;
        const Nanoseconds left = deadline() - now_();
        Nanoseconds timeout = left < Nanoseconds::zero() ? Nanoseconds::zero() : left;
        if (slice_ > Nanoseconds::zero() && timeout > slice_) timeout = slice_;
        const int milliseconds = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
        if (::poll(fds, 3, milliseconds) < 0 && errno != EINTR) return Step::ended;
        if (fds[0].revents != 0) return Step::ended;
        if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Step::ended;
        if (outgoing_.get() >= 0 && !connected_ && fds[2].revents != 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(outgoing_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                return Step::ended;
            }
            connected_ = true;
        }
        return Step::goOn;
    }

    // True when a TLS operation only has to wait for the socket.
    bool blockedOnTls(int result) {
        switch (SSL_get_error(connection_.get(), result)) {
        case SSL_ERROR_WANT_READ: tlsWantsRead_ = true; return true;
        case SSL_ERROR_WANT_WRITE: tlsWantsWrite_ = true; return true;
        default: openssl::takeErrors(); return false;
        }
    }

    static bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

    void readCompleted() { lastRead_ = now_(); }

    Descriptor incoming_;
    Descriptor outgoing_;
    SharedContext context_;
    openssl::Connection connection_;
    std::uint16_t backendPort_;
    std::function<Nanoseconds()> now_;
    Nanoseconds slice_;
    std::string address_;
    std::shared_ptr<RemotePeerAddresses> peers_;
    RemoteTLSListener::HandOff handOff_;
    std::function<bool()> admit_;
    std::function<void()> carried_;
    std::function<bool()> answered_;
    std::function<void()> finished_;
    Wake wake_;

    std::array<char, RemoteTLSListener::readSize> buffer_{};
    Nanoseconds started_{};
    Nanoseconds handshakenAt_{};
    Nanoseconds lastRead_{};
    Nanoseconds answeredAt_{};
    bool headCarried_ = false;
    std::string headTail_;  // the last bytes sent up while no head end was seen
    std::uint16_t loopbackPort_ = 0;
    bool connected_ = false;
    bool handshaken_ = false;
    bool tlsWantsRead_ = false;
    bool tlsWantsWrite_ = false;
    // Other computer to HTTP server.
    std::string up_;
    std::size_t upOffset_ = 0;
    bool upEnded_ = false;
    bool upPassedOn_ = false;
    bool backendGone_ = false;  // the HTTP server takes nothing more
    // HTTP server to other computer.
    std::string down_;
    std::size_t downOffset_ = 0;
    bool downEnded_ = false;
    bool downPassedOn_ = false;
};

}  // namespace

struct RemoteTLSListener::State : std::enable_shared_from_this<State> {
    struct Listening {
        Descriptor socket;
        Wake wake;
        std::thread acceptor;
    };
    struct Running {
        std::shared_ptr<TLSBridge> bridge;
        std::thread thread;
        std::string group;        // the peer, as remoteAddressGroup names it
        std::string host;         // its address, as remoteHostAddress spells it
        std::string block;        // its network, as remoteAddressBlock names it
        std::uint64_t order = 0;  // accepted before those with a higher one
        bool admitted = false;    // handshake done: counts as a bridge
        bool carried = false;     // a whole request head went through
        bool answered = false;    // its answer written: holds no place, only winds down
        bool reserved = false;    // a trusted peer's, in the places kept for them
        bool trusted = false;     // a trusted peer's: not counted against its /64
    };

    explicit State(Options options)
        : options(options), perAddressRate(options.connectionBurst, options.connectionsPerSecond),
          perBlockRate(2 * options.connectionBurst, 2 * options.connectionsPerSecond),
          trustedRate(options.connectionBurst, options.connectionsPerSecond),
          newAddressRate(options.newAddressBurst, options.newAddressesPerSecond),
          seenAddresses(seenCapacity, churnMemory), addressChurn(churnCounted, 1.0 / churnMemory.count()),
          blockChurn(churnCounted, 1.0 / churnMemory.count()) {}

    // How many connections that ended without a request count against a peer.
    static constexpr double churnCounted = 64;
    // Addresses remembered as having connected lately; beyond them a new one
    // pays its block's rate like the others.
    static constexpr std::size_t seenCapacity = 16384;

    std::function<Nanoseconds()> clock() const {
        if (const Clock* injected = options.clock)
            return [injected] { return Nanoseconds(injected->now().time_since_epoch()); };
        return [] { return Nanoseconds(std::chrono::steady_clock::now().time_since_epoch()); };
    }

    // Ends a listener that no one can reach any more.
    static void close(std::unique_ptr<Listening> listening) {
        if (!listening) return;
        listening->wake.raise();
        if (listening->acceptor.joinable()) listening->acceptor.join();
    }

    void acceptLoop(const Listening& listening, const Uuid& generation, const SharedContext& context,
                    std::uint16_t backendPort) {
        ignoreBrokenPipesOnThisThread();
        while (true) {
            pollfd fds[2] = {{listening.wake.fd(), POLLIN, 0}, {listening.socket.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[0].revents != 0) return;
            if (fds[1].revents == 0) continue;
            Descriptor connection(::accept4(listening.socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (connection.get() >= 0) {
                try {
                    accept(std::move(connection), backendPort, generation, context);
                } catch (const std::exception&) {
                    // Out of threads or descriptors: this connection is closed, later ones may fit.
                }
            }
            joinRetired();
        }
    }

    void accept(Descriptor connection, std::uint16_t backendPort, const Uuid& from, const SharedContext& context) {
        std::string address = options.peerAddress ? options.peerAddress(connection.get())
                                                  : peerAddress(connection.get());
        std::string group = remoteAddressGroup(address);
        std::string host = remoteHostAddress(address);
        std::string block = remoteAddressBlock(address);
        const bool trusted = options.trusted && options.trusted(address);
        std::scoped_lock lock(mutex);
        // Late, for an older listener, or one too many: closed before any handshake.
        if (from != generation || !listening) return;
        if (countOf(perAddress, host) >= options.connectionsPerAddress) return;
        const Nanoseconds now = clock()();
        // Too fast: refused before it costs a handshake. A peer that proved the
        // secret lately has a bucket of its own, which others can't empty. An
        // address's first connection lately doesn't pay for its neighbours'
        // later ones: its block has a bucket for such first connections, so
        // addresses taken anew for each connection are bounded all the same.
        if (trusted) {
            if (!trustedRate.take(host, now)) return;
        } else {
            if (!perAddressRate.take(host, now)) return;
            const bool first = !seenAddresses.contains(host, now) && !seenAddresses.full(now);
            if (!(first ? newAddressRate.take(block, now) : perBlockRate.take(block, now))) return;
            seenAddresses.note(host, now);
        }
        // Such a peer also has a few places of its own, which others neither
        // take nor give up, and counts nothing against its /64.
        const auto ownReserved = [&](const Running& r) { return r.reserved && r.host == host; };
        const bool reserve = trusted && reserved < reservedPlaces && countIf(ownReserved) < reservedPerAddress;
        if (!reserve) {
            // A full /64 takes one place from the address of it holding the
            // most, so that no two addresses shut out the rest of a LAN.
            auto sharer = connections.end();
            if (!trusted && group != host && countOf(perNetwork, group) >= options.connectionsPerNetwork) {
                sharer = sharerOf(group, host, [](const Running& r) { return !r.carried && !r.answered; });
                if (sharer == connections.end()) return;
            }
            // Nor is one that could not become a bridge now.
            if (admitted >= maximumBridges && victim(group, awaitingRequest) == connections.end()) return;
            const bool sharerFreesHandshake = sharer != connections.end() && handshaking(sharer->second);
            if (connections.size() - admitted - windingDown - reserved >= maximumHandshakes && !sharerFreesHandshake) {
                const auto oldest = victim(group, handshaking);
                if (oldest == connections.end()) return;
                end(oldest);
            }
            if (sharer != connections.end()) end(sharer);
        }
        const Uuid id = Uuid::random();
        std::weak_ptr<State> owner = weak_from_this();
        auto bridge = std::make_shared<TLSBridge>(
            std::move(connection), context, backendPort, clock(), std::move(address), options.peers, options.handOff,
            [owner, id] {
                auto state = owner.lock();
                return state && state->admit(id);
            },
            [owner, id] {
                if (auto state = owner.lock()) state->carried(id);
            },
            [owner, id] {
                auto state = owner.lock();
                return state && state->answered(id);
            },
            [owner, id] {
                if (auto state = owner.lock()) state->ended(id);
            });
        if (options.clock != nullptr) bridge->checkIdleEvery(std::chrono::milliseconds(20));
        std::thread thread([bridge] { bridge->run(); });
        ++perAddress[host];
        if (!trusted) ++perNetwork[group];
        if (reserve) ++reserved;
        connections.emplace(id, Running{bridge, std::move(thread), std::move(group), std::move(host), std::move(block),
                                        ++accepted, false, false, false, reserve, trusted});
    }

    bool admit(const Uuid& id) {
        std::scoped_lock lock(mutex);
        const auto found = connections.find(id);
        if (found == connections.end()) return false;
        const Running& running = found->second;
        if (countIf([&](const Running& r) { return r.admitted && r.host == running.host; }) >=
            options.bridgesPerAddress)
            return false;
        if (!running.trusted && running.group != running.host &&
            countIf([&](const Running& r) { return r.admitted && !r.trusted && r.group == running.group; }) >=
                options.bridgesPerNetwork) {
            // A full /64 gives up an idle bridge of the address of it holding
            // the most, as it gives up connections.
            const auto sharer = sharerOf(running.group, running.host, awaitingRequest);
            if (sharer == connections.end()) return false;
            end(sharer);
        }
        if (found->second.reserved) {
            found->second.admitted = true;
            return true;
        }
        if (admitted >= maximumBridges) {
            const auto idle = victim(found->second.group, awaitingRequest);
            if (idle == connections.end()) return false;
            end(idle);
        }
        found->second.admitted = true;
        ++admitted;
        return true;
    }

    // Under the lock.
    template <typename Predicate>
    std::size_t countIf(Predicate predicate) const {
        return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                      [&](const auto& entry) { return predicate(entry.second); }));
    }

    static std::size_t countOf(const std::map<std::string, std::size_t>& counts, const std::string& key) {
        const auto found = counts.find(key);
        return found == counts.end() ? 0 : found->second;
    }

    // The peer has its one answer: its places go to others while the bridge
    // winds down, unless too many already wind down.
    bool answered(const Uuid& id) {
        std::scoped_lock lock(mutex);
        const auto found = connections.find(id);
        if (found == connections.end()) return false;
        if (found->second.answered) return true;
        if (windingDown >= maximumBridges) return false;
        forget(found->second);
        found->second.admitted = false;
        found->second.reserved = false;
        found->second.answered = true;
        ++windingDown;
        return true;
    }

    void carried(const Uuid& id) {
        std::scoped_lock lock(mutex);
        const auto found = connections.find(id);
        if (found != connections.end()) found->second.carried = true;
    }

    static bool awaitingRequest(const Running& running) { return running.admitted && !running.carried; }
    static bool handshaking(const Running& running) { return !running.admitted && !running.answered; }

    // Under the lock: how readily a connection is given up, most readily
    // first. Peers whose connections lately ended without a request (their
    // block, then their address: given up, timed out, closed in the
    // handshake) go before those with few such, however old their
    // connections: under churn a first contact would otherwise soon be the
    // oldest, and a computer that asks again is not churning. Then the peer
    // holding the most, then the oldest.
    auto yieldOrder(const Running& running, Nanoseconds now, std::size_t held) const {
        return std::make_tuple(blockChurn.recent(running.block, now), addressChurn.recent(running.host, now), held,
                               std::numeric_limits<std::uint64_t>::max() - running.order);
    }

    // Under the lock: a connection ends; one that carried no request counts as churn.
    void noteEnd(const Running& running) {
        if (running.carried) return;
        const Nanoseconds now = clock()();
        addressChurn.note(running.host, now);
        blockChurn.note(running.block, now);
    }

    // Under the lock. Among the connections `counted` picks, outside the
    // places kept for trusted peers, the one given up first (yieldOrder) of
    // the peers holding more than `newcomer`; none when there is none.
    template <typename Counted>
    std::map<Uuid, Running>::iterator victim(const std::string& newcomer, Counted counted) {
        const auto candidate = [&](const Running& running) { return counted(running) && !running.reserved; };
        std::map<std::string, std::size_t> held;
        for (const auto& [id, running] : connections) {
            if (candidate(running)) ++held[running.group];
        }
        const std::size_t own = countOf(held, newcomer);
        return mostYielding(candidate, [&](const Running& running) {
            const std::size_t count = held[running.group];
            return count > own ? std::optional<std::size_t>(count) : std::nullopt;
        });
    }

    // Under the lock. A connection of the /64 `group` that `counted` picks,
    // from the address of it that holds the most of those, when that is more
    // than `newcomer` holds; none otherwise. Trusted peers' are never picked.
    template <typename Counted>
    std::map<Uuid, Running>::iterator sharerOf(const std::string& group, const std::string& newcomer, Counted counted) {
        const auto candidate = [&](const Running& running) {
            return running.group == group && !running.trusted && !running.reserved && counted(running);
        };
        std::map<std::string, std::size_t> held;
        for (const auto& [id, running] : connections) {
            if (candidate(running)) ++held[running.host];
        }
        std::size_t most = 0;
        for (const auto& [host, count] : held) most = std::max(most, count);
        if (most <= countOf(held, newcomer)) return connections.end();
        return mostYielding(candidate, [&](const Running& running) {
            const std::size_t count = held[running.host];
            return count == most ? std::optional<std::size_t>(count) : std::nullopt;
        });
    }

    // Under the lock. The candidate given up first, `held` telling how many
    // its peer holds, or none where that peer may keep them.
    template <typename Candidate, typename Held>
    std::map<Uuid, Running>::iterator mostYielding(Candidate candidate, Held held) {
        const Nanoseconds now = clock()();
        auto chosen = connections.end();
        std::optional<decltype(yieldOrder(std::declval<const Running&>(), now, 0))> best;
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            if (!candidate(it->second)) continue;
            const auto count = held(it->second);
            if (!count) continue;
            const auto order = yieldOrder(it->second, now, *count);
            if (!best || order > *best) {
                best = order;
                chosen = it;
            }
        }
        return chosen;
    }

    // Under the lock: makes a connection end now; its thread is joined later.
    void end(std::map<Uuid, Running>::iterator running) {
        running->second.bridge->stop();
        noteEnd(running->second);
        forget(running->second);
        retired.push_back(std::move(running->second.thread));
        connections.erase(running);
    }

    // Under the lock.
    void forget(const Running& running) {
        if (running.answered) {
            --windingDown;
            return;
        }
        if (running.reserved) {
            --reserved;
        } else if (running.admitted) {
            --admitted;
        }
        const auto lower = [](std::map<std::string, std::size_t>& counts, const std::string& key) {
            const auto count = counts.find(key);
            if (count != counts.end() && --count->second == 0) counts.erase(count);
        };
        lower(perAddress, running.host);
        if (!running.trusted) lower(perNetwork, running.group);
    }

    void ended(const Uuid& id) {
        std::scoped_lock lock(mutex);
        const auto found = connections.find(id);
        if (found == connections.end()) return;  // stop() has it and joins it
        noteEnd(found->second);
        forget(found->second);
        retired.push_back(std::move(found->second.thread));
        connections.erase(found);
    }

    void joinRetired() {
        std::vector<std::thread> done;
        {
            std::scoped_lock lock(mutex);
            done.swap(retired);
        }
        for (auto& thread : done) thread.join();
    }

    Options options;
    mutable std::mutex mutex;
    Uuid generation = Uuid::random();
    std::unique_ptr<Listening> listening;
    std::map<Uuid, Running> connections;            // handshaking or bridged
    std::size_t admitted = 0;                       // of them bridged
    std::size_t windingDown = 0;                    // of them answered
    std::size_t reserved = 0;                       // of them in trusted peers' places, not answered
    std::uint64_t accepted = 0;                     // connections accepted so far, for their order
    std::map<std::string, std::size_t> perAddress;  // by remoteHostAddress
    std::map<std::string, std::size_t> perNetwork;  // by remoteAddressGroup, of untrusted peers
    RemoteConnectionRate perAddressRate;            // by remoteHostAddress
    RemoteConnectionRate perBlockRate;              // by remoteAddressBlock
    RemoteConnectionRate trustedRate;               // by remoteHostAddress, for trusted peers
    RemoteConnectionRate newAddressRate;            // by remoteAddressBlock: first connections of addresses
    RemoteRecentKeys seenAddresses;                 // by remoteHostAddress: connected lately
    RemoteConnectionRate addressChurn;              // by remoteHostAddress: ended without a request lately
    RemoteConnectionRate blockChurn;                // by remoteAddressBlock
    std::vector<std::thread> retired;               // bridges that ended, still to be joined
};

RemoteTLSListener::RemoteTLSListener() : RemoteTLSListener(Options{}) {}

RemoteTLSListener::RemoteTLSListener(Options options) : state_(std::make_shared<State>(options)) {}

RemoteTLSListener::~RemoteTLSListener() { stop(); }

std::uint16_t RemoteTLSListener::start(const RemoteTLSIdentity& identity, std::uint16_t port, std::uint16_t backendPort,
                                       std::stop_token stop) {
    const SharedContext context = serverContext(identity);
    const Uuid generation = Uuid::random();
    std::unique_ptr<State::Listening> replaced;
    {
        std::scoped_lock lock(state_->mutex);
        state_->generation = generation;
        replaced = std::move(state_->listening);
    }
    State::close(std::move(replaced));

    auto listening = std::make_unique<State::Listening>();
    listening->socket = listenOn(port);
    const std::uint16_t chosen = localPort(listening->socket.get());

    std::scoped_lock lock(state_->mutex);
    if (stop.stop_requested() || state_->generation != generation) throw CancellationError();
    State::Listening* running = listening.get();
    running->acceptor = std::thread([state = state_, running, generation, context, backendPort] {
        state->acceptLoop(*running, generation, context, backendPort);
    });
    state_->listening = std::move(listening);
    return chosen;
}

void RemoteTLSListener::stop() {
    std::unique_ptr<State::Listening> listening;
    std::map<Uuid, State::Running> connections;
    {
        std::scoped_lock lock(state_->mutex);
        listening = std::move(state_->listening);
        connections.swap(state_->connections);
        state_->admitted = 0;
        state_->windingDown = 0;
        state_->reserved = 0;
        state_->perAddress.clear();
        state_->perNetwork.clear();
        state_->generation = Uuid::random();
    }
    State::close(std::move(listening));
    for (auto& [id, running] : connections) {
        running.bridge->stop();
        running.thread.join();
    }
    state_->joinRetired();
}

std::size_t RemoteTLSListener::bridgeCount() const {
    std::scoped_lock lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->connections.begin(), state_->connections.end(),
                                                  [](const auto& entry) { return entry.second.admitted; }));
}

std::size_t RemoteTLSListener::windingDownCount() const {
    std::scoped_lock lock(state_->mutex);
    return state_->windingDown;
}

std::size_t RemoteTLSListener::handshakeCount() const {
    std::scoped_lock lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->connections.begin(), state_->connections.end(),
                                                  [](const auto& entry) { return State::handshaking(entry.second); }));
}

}  // namespace velmarin
