#pragma once

#include "remote/RemotePeerAddresses.h"
#include "remote/RemoteTLSIdentity.h"
#include "support/Clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace velmarin {

// The TLS front of the worker: listens on the network port with this computer's
// identity (TLS 1.2 or later, no client certificate asked for) and bridges
// every connection, as opaque bytes, to the HTTP server on a loopback port.
// Each bridge copies at most one read of 64 KiB per direction at a time, so a
// slow side slows the other instead of filling memory; an end of stream is
// passed on as the end of that direction only (a half close). A bridge ends
// when both directions have ended, on any error, after `idleTime` in which no
// read completed in either direction, or `closingTime` after the HTTP server
// ended its side (its answer is then complete). Any thread; start and stop
// may overlap, and a stop wins over a start still in progress.
//
// The HTTP server answers one request per connection, so once its answer and
// end have been written to the other computer the bridge holds no place: it only
// winds down (at most `maximumBridges` at once, beyond that it ends at once),
// and a peer that sends whole requests and never reads cannot hold places.
//
// A peer controls nothing unbounded, even from several addresses: a
// handshake must finish within `handshakeTime`, and a bridge must carry a
// whole request head within `requestTime` of it; one address holds at most a
// few connections, and fewer bridges, so that a few addresses cannot take
// every bridge, and one IPv6 /64 (see remoteAddressGroup) twice as many; a
// newcomer to a /64 whose connections are all taken takes the place of a
// connection not yet past its head of the address of it holding the most, if
// that address holds more than the newcomer's, and one whose bridges are all
// taken likewise the place of an idle bridge (no request head carried yet).
// Handshakes under way and bridges are capped. When handshakes are at their
// cap, a new connection takes the place of a handshake of a peer holding more
// than the newcomer's: that of the peer whose block (remoteAddressBlock),
// then address, had the most connections end lately without a request
// (given up, timed out, closed in the handshake), then of the one holding the
// most, the oldest first; so a first contact whose handshake is slow is not
// the one given up while others churn, nor a computer that asks again.
// Bridges at their cap likewise give up one that has not yet carried a whole
// request head. One address, and one address block, may open only so many
// connections a second; those beyond are closed at once. An address's first
// connection in `churnMemory` does not pay its block's rate, so neighbours
// that spend it cannot shut it out; such first connections have a rate of
// their own per block. The peers `trusted` names have a rate of their own,
// count nothing against their /64 (also beyond their reserved places), and
// have `reservedPlaces` of their own (at most `reservedPerAddress` per
// address) that others can neither take nor end; beyond those they take
// common places. A connection counts as a bridge,
// and reaches the HTTP server, only once its handshake is done. TLS 1.2
// offers AEAD suites only, and every version elliptic-curve key exchange
// only.
class RemoteTLSListener {
public:
    static constexpr std::size_t maximumBridges = 32;
    static constexpr std::size_t maximumHandshakes = 64;
    static constexpr std::size_t connectionsPerAddress = 8;
    static constexpr std::size_t bridgesPerAddress = 6;
    // An IPv6 /64 (a whole LAN, often) holds more than one of its addresses.
    static constexpr std::size_t connectionsPerNetwork = 2 * connectionsPerAddress;
    static constexpr std::size_t bridgesPerNetwork = 2 * bridgesPerAddress;
    static constexpr std::chrono::seconds handshakeTime{10};
    static constexpr std::chrono::seconds requestTime{10};
    static constexpr std::chrono::seconds idleTime{60};
    static constexpr std::chrono::seconds closingTime{2};
    // Connections one address may open at once, and how fast it gets them back.
    static constexpr double connectionBurst = 256;
    static constexpr double connectionsPerSecond = 64;
    // First connections of an address block's addresses: an IPv4 /24's
    // every address at once, and each of them once in `churnMemory`.
    static constexpr double newAddressBurst = 256;
    static constexpr double newAddressesPerSecond = 32;
    // An address that opened no connection for as long is new again, and a
    // connection that ended without a request counts as churn for as long.
    static constexpr std::chrono::seconds churnMemory{10};
    static constexpr std::size_t readSize = 65536;  // bytes
    // Connections of peers that proved the secret lately, beyond the caps,
    // and how many of them one address may hold.
    static constexpr std::size_t reservedPlaces = 16;
    static constexpr std::size_t reservedPerAddress = 4;

    // Takes the HTTP server's end of a bridge (it then owns the descriptor,
    // refused or not) and the peer's address; false ends the bridge.
    using HandOff = std::function<bool(int backendEnd, const std::string& peer)>;

    struct Options {
        // Measures the idle time and handshake deadline of bridges; the steady
        // clock when absent.
        const Clock* clock = nullptr;
        std::size_t connectionsPerAddress = RemoteTLSListener::connectionsPerAddress;
        std::size_t bridgesPerAddress = RemoteTLSListener::bridgesPerAddress;
        std::size_t connectionsPerNetwork = RemoteTLSListener::connectionsPerNetwork;
        std::size_t bridgesPerNetwork = RemoteTLSListener::bridgesPerNetwork;
        // Per address, and for a trusted address; an address block opens twice
        // as many.
        double connectionBurst = RemoteTLSListener::connectionBurst;
        double connectionsPerSecond = RemoteTLSListener::connectionsPerSecond;
        // Per address block: the first connections of its addresses.
        double newAddressBurst = RemoteTLSListener::newAddressBurst;
        double newAddressesPerSecond = RemoteTLSListener::newAddressesPerSecond;
        // Reads an accepted connection's peer address; from the socket when
        // absent (tests give loopback connections other addresses).
        std::function<std::string(int fd)> peerAddress;
        // Told which peer each bridged loopback connection carries, when given.
        std::shared_ptr<RemotePeerAddresses> peers;
        // Whether a peer's address proved the secret lately: its connections
        // then take the places kept for such peers while there are any.
        std::function<bool(const std::string& address)> trusted;
        // When given, bridges reach the HTTP server through it instead of its
        // loopback port, so connections made to that port cannot crowd them out.
        HandOff handOff;
    };

    RemoteTLSListener();
    explicit RemoteTLSListener(Options options);
    // Stops.
    ~RemoteTLSListener();
    RemoteTLSListener(const RemoteTLSListener&) = delete;
    RemoteTLSListener& operator=(const RemoteTLSListener&) = delete;

    // Listens on `port` (0: one the system chooses) on every interface and
    // returns the port listened on; bridges go to 127.0.0.1:`backendPort`.
    // Replaces a listener this object already runs. Throws
    // RemoteTrustError::invalidIdentity when the identity cannot serve TLS,
    // std::system_error when the port cannot be listened on (the caller may
    // start again at once with another port), and CancellationError when
    // `stop` is stopped or stop() is called before the listener is in place,
    // which then leaves none.
    std::uint16_t start(const RemoteTLSIdentity& identity, std::uint16_t port, std::uint16_t backendPort,
                        std::stop_token stop = {});

    // Closes the listener and ends every bridge, returning when all have
    // ended. Returns at once when nothing runs. Never fails.
    void stop();

    // Bridges running now (handshake done, answer not yet written).
    std::size_t bridgeCount() const;
    // Bridges whose answer is written, winding down.
    std::size_t windingDownCount() const;
    // Connections accepted whose handshake is still under way.
    std::size_t handshakeCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velmarin
