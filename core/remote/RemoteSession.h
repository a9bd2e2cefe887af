#pragma once

#include "remote/RemoteTrustDelegate.h"
#include "support/HttpClient.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace velmarin {

// The HTTPS connection of one client of another computer's worker interface: every
// handshake is checked by a RemoteTrustDelegate with the pinned fingerprint,
// redirects are never followed, and nothing (cookies, credentials, answers) is
// kept between requests. Share one session among a client's copies; any thread.
class RemoteSession {
public:
    // `configuration`: the options the pool shares (user agent, clock); the
    // session adds its own certificate check. No fingerprint: an unpaired
    // client, which may only greet.
    RemoteSession(HttpClient::Options configuration, std::optional<std::string> fingerprint);

    // As HttpClient's calls, with the request's redirects switched off, so a
    // 3xx answer reaches the caller as it stands. A refused certificate fails
    // with HttpError (secureConnectionFailed); tell it apart with rejected().
    HttpResponse send(HttpRequest request, std::stop_token stop = {}) const;
    HttpResponseHead stream(HttpRequest request, const std::function<void(const HttpResponseHead&)>& onHead,
                            const std::function<void(std::string_view chunk)>& onChunk,
                            std::stop_token stop = {}) const;
    HttpResponseHead download(HttpRequest request, const std::filesystem::path& destination,
                              const HttpClient::Progress& progress = {}, std::stop_token stop = {}) const;

    // True once any handshake of this session met a certificate other than the
    // pinned one; stays true.
    bool rejected() const noexcept { return delegate_.rejection()->isSet(); }

    const RemoteTrustDelegate& delegate() const noexcept { return delegate_; }

private:
    RemoteTrustDelegate delegate_;
    HttpClient client_;
};

}  // namespace velmarin
