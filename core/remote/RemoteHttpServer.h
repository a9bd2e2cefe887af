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
// address. Connections made straight to the loopback port (not bridged) hold
// at most `directConnections` handlers at once; any further one is answered
// 503 and closed at once, so they cannot take the handlers the bridges need.
class RemoteHttpServer final : public httplib::Server {
public:
    struct Options {
        RequestHeadLimits limits;
        std::chrono::milliseconds headTime{10'000};   // for the whole head
        std::chrono::milliseconds lingerTime{2'000};  // discarding after the answer
        std::shared_ptr<RemotePeerAddresses> peers;
        std::size_t directConnections = 8;
    };

    explicit RemoteHttpServer(Options options);

private:
    bool process_and_close_socket(socket_t sock) override;
    bool stopped() const;

    Options options_;
    std::mutex mutex_;
    std::size_t direct_ = 0;  // direct connections being handled
};

}  // namespace velmarin
