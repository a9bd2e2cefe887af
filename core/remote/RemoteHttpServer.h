#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <httplib.h>

#include "remote/RemotePeerAddresses.h"
#include "remote/RemoteRequestHead.h"

namespace velmarin {

// The worker's HTTP server: the library's routing and answers, over a
// connection handling that bounds what a peer controls. The head is read by
// scanRequestHead within its limits and one deadline before the library sees
// it; each connection carries one request and is closed after its answer, so
// a refused request's unread body is never read as another request; the
// close lingers a little, discarding, so the peer can read the answer.
// Requests bridged by the TLS front report the front's peer as their remote
// address. Bridges handed over by serveBridged have handlers of their own
// (`bridgeHandlers`), so nothing made straight to the loopback port, however
// many and however often, delays them in the accept loop or its queue. Such
// direct connections hold at most `directConnections` handlers at once; any
// further one is answered 503 and closed at once.
class RemoteHttpServer final : public httplib::Server {
public:
    struct Options {
        RequestHeadLimits limits;
        std::chrono::milliseconds headTime{10'000};   // for the whole head
        std::chrono::milliseconds lingerTime{2'000};  // discarding after the answer
        std::shared_ptr<RemotePeerAddresses> peers;
        std::size_t directConnections = 8;
        // Handlers for bridges handed over; as many as the front admits at once.
        std::size_t bridgeHandlers = 0;
    };

    explicit RemoteHttpServer(Options options);
    // Ends the bridges' handlers (see stopBridges).
    ~RemoteHttpServer() override;
    RemoteHttpServer(const RemoteHttpServer&) = delete;
    RemoteHttpServer& operator=(const RemoteHttpServer&) = delete;

    // Serves one bridged connection from `peer` on the bridges' own handlers;
    // takes `fd` in every case. False, with `fd` closed, when there are no
    // such handlers, they have been stopped, or as many again as there are
    // handlers already wait for one.
    bool serveBridged(int fd, const std::string& peer);

    // Waits for the bridges' handlers to end and refuses further bridges.
    // Those under way end soon once stop() has been called. Any thread, more
    // than once.
    void stopBridges();

private:
    bool process_and_close_socket(socket_t sock) override;
    bool serve(socket_t sock, std::string ip, int port, bool bridged);
    bool stopped() const;

    Options options_;
    std::mutex mutex_;
    std::size_t direct_ = 0;                        // direct connections being handled
    std::unique_ptr<httplib::ThreadPool> bridges_;  // null once stopped
    std::mutex bridgesMutex_;
    std::size_t bridged_ = 0;  // bridged connections waiting or being handled
};

}  // namespace velmarin
