#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "remote/RemoteHello.h"
#include "remote/RemoteJobManifest.h"
#include "remote/RemoteJobStatus.h"
#include "remote/RemoteNode.h"
#include "remote/RemotePairing.h"
#include "remote/RemoteSession.h"
#include "remote/RemoteStatus.h"
#include "support/HttpClient.h"
#include "support/Uuid.h"

namespace velmarin {

// The client of one other computer's worker interface ("https://host:port/v1/").
// Every request goes over the client's own RemoteSession, pinned to the
// pairing's certificate; authorised requests carry the shared secret as a
// bearer token and are never sent without a pairing or with an empty secret.
// Inputs are uploaded from their files and results downloaded to files, so
// neither passes through memory whole.
//
// A client is an immutable value; copies share one session. Every operation
// blocks on the calling thread (any thread) and ends promptly when `stop` is
// stopped, by throwing a cancellation (isCancellation() is true). Failures:
// RemoteClientError for answers it does not accept, RemoteTrustError
// (unpaired, certificateChanged), KeychainSecretError::missing, HttpError for
// transport failures.
class RemoteClient {
public:
    // Idle time of one request before it fails, in seconds.
    static constexpr std::chrono::seconds requestTimeout{60};

    // (bytes sent so far, bytes in the file); called on the uploading thread.
    using Progress = std::function<void(std::int64_t sent, std::int64_t expected)>;

    // The configuration every client copies into its own pinned session.
    static const HttpClient::Options& defaultSession();

    // None when "https://" + host + ":" + port + "/v1/" is not an address with
    // exactly that host and port and nothing else (a host holding "@", "?",
    // "#" or "/" gives none). A bracketed IPv6 host keeps its brackets; its
    // zone ("[fe80::1%eth0]", or "%25eth0" as in a URL) goes to the session's
    // interfaceScope instead of the URL, and a zone naming no interface here
    // gives none.
    static std::optional<RemoteClient> make(std::string_view host, std::uint16_t port, std::string secret,
                                            std::optional<RemotePairing> pairing,
                                            const HttpClient::Options& session = defaultSession());

    const std::string& baseURL() const noexcept { return baseURL_; }
    const std::optional<RemotePairing>& pairing() const noexcept { return pairing_; }
    const RemoteSession& session() const noexcept { return *connection_; }

    // Needs neither a pairing nor the secret; sends no Authorization header.
    RemoteHello hello(std::stop_token stop = {}) const;
    RemoteStatus status(std::stop_token stop = {}) const;
    RemoteSubmitOutcome submit(const RemoteJobManifest& manifest, std::stop_token stop = {}) const;
    // Sends the file as the job's input `name`.
    void upload(const std::filesystem::path& file, const std::string& name, const Uuid& job,
                const Progress& progress = {}, std::stop_token stop = {}) const;
    RemoteJobStatus start(const Uuid& job, std::stop_token stop = {}) const;
    // None when the worker no longer has the job. `idleTimeout` shortens the
    // wait for an answer (never past requestTimeout).
    std::optional<RemoteJobStatus> job(const Uuid& job, std::stop_token stop = {},
                                       std::chrono::milliseconds idleTimeout = requestTimeout) const;
    // Stores the result `output` (one of RemoteResults::allNames()) at
    // `destination`, whose folder must be a real folder (not a link), when the
    // file holds at most `maximumBytes` bytes. Nothing is left behind on any
    // failure, and an existing destination is never replaced.
    void download(const std::string& output, const Uuid& job, const std::filesystem::path& destination,
                  std::int64_t maximumBytes, std::stop_token stop = {}) const;
    // True when the worker had the job, false when it did not.
    bool deleteJob(const Uuid& job, std::stop_token stop = {}) const;

private:
    RemoteClient(std::string baseURL, std::string secret, std::optional<RemotePairing> pairing,
                 std::shared_ptr<const RemoteSession> connection);

    HttpRequest request(std::string method, const std::string& path, bool authorized) const;
    HttpResponse send(const HttpRequest& request, std::stop_token stop) const;
    [[noreturn]] void rethrowTransfer(std::exception_ptr failure) const;

    std::string baseURL_;
    std::string secret_;
    std::optional<RemotePairing> pairing_;
    std::shared_ptr<const RemoteSession> connection_;
};

}  // namespace velmarin
