/*
 * Sends HTTP requests through one HttpClient whose certificate decision belongs to a trust
 * delegate. Each call switches redirects off in its own copy of the request, then hands it on with
 * the caller's callbacks and stop token.
 */
#include "remote/RemoteSession.h"

namespace velmarin {
namespace {

HttpClient::Options pinned(HttpClient::Options configuration, const RemoteTrustDelegate& delegate) {
    // A certificate authority file in the caller's options gets no say beside the delegate.
    configuration.certificateAuthorityFile.reset();
    // The callback holds its own copy of the delegate, so it stays valid wherever the options go.
    configuration.serverTrust = [delegate](const std::vector<std::string>& chain) { return delegate.trusts(chain); };
    return configuration;
}

HttpRequest withoutRedirects(HttpRequest request) {
    request.followRedirects = false;
    return request;
}

}  // namespace

// delegate_ is declared before client_, so it is complete when pinned() copies it.
RemoteSession::RemoteSession(HttpClient::Options configuration, std::optional<std::string> fingerprint)
    : delegate_(std::move(fingerprint), std::make_shared<RemoteTrustDelegate::Rejection>()),
      client_(pinned(std::move(configuration), delegate_)) {}

HttpResponse RemoteSession::send(HttpRequest request, std::stop_token stop) const {
    return client_.send(withoutRedirects(std::move(request)), stop);
}

HttpResponseHead RemoteSession::stream(HttpRequest request, const std::function<void(const HttpResponseHead&)>& onHead,
                                       const std::function<void(std::string_view chunk)>& onChunk,
                                       std::stop_token stop) const {
    return client_.stream(withoutRedirects(std::move(request)), onHead, onChunk, stop);
}

HttpResponseHead RemoteSession::download(HttpRequest request, const std::filesystem::path& destination,
                                         const HttpClient::Progress& progress, std::stop_token stop) const {
    return client_.download(withoutRedirects(std::move(request)), destination, progress, stop);
}

}  // namespace velmarin
