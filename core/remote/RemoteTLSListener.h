#pragma once

#include "remote/RemoteTLSIdentity.h"
#include "support/Clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace velmarin {

// The TLS front of the worker: listens on the network port with this Mac's
// identity (TLS 1.2 or later, no client certificate asked for) and bridges
// every connection, as opaque bytes, to the HTTP server on a loopback port.
// Each bridge copies at most one read of 64 KiB per direction at a time, so a
// slow side slows the other instead of filling memory; an end of stream is
// passed on as the end of that direction only (a half close). A bridge ends
// when both directions have ended, on any error, or after 60 seconds in which
// no read completed in either direction. Any thread; start and stop may
// overlap, and a stop wins over a start still in progress.
class RemoteTLSListener {
public:
    static constexpr std::size_t maximumBridges = 32;
    static constexpr std::chrono::seconds idleTime{60};
    static constexpr std::size_t readSize = 65536;  // bytes

    struct Options {
        // Measures the idle time of bridges; the steady clock when absent.
        const Clock* clock = nullptr;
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

    // Bridges running now.
    std::size_t bridgeCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velmarin
