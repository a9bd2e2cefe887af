#pragma once

#include "support/CancellationError.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarin {

class Clock;

// Header names and values in order; duplicates allowed.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    // Absolute http or https address; any other scheme is refused, also when a
    // redirect leads to it.
    std::string url;
    // Sent as given. A value holding CR, LF or NUL, or a name that is not an
    // HTTP token, makes the call fail before anything is sent. Secret headers
    // (Authorization, Cookie, API keys and tokens) are dropped from the first
    // redirect that leaves the original scheme, host and port.
    HttpHeaders headers;
    // Request body; sent when not empty or when `bodyFile` is set (which wins).
    std::string body;
    std::optional<std::filesystem::path> bodyFile;
    // Called on the calling thread as `bodyFile` is read out: bytes handed to
    // the connection so far and the file's size.
    std::function<void(std::int64_t sent, std::int64_t total)> uploadProgress;
    // Fails with HttpError::Kind::timedOut when no byte moves in either
    // direction (connecting included) for this long. Not a limit on the total.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    // Largest response body accepted, in bytes; a longer one stops the
    // transfer with HttpError::Kind::bodyTooLarge. None: no limit.
    std::optional<std::int64_t> maxBodyBytes;
    bool followRedirects = true;
    int maxRedirects = 10;
};

// The status line and headers of the final response (after redirects).
struct HttpResponseHead {
    int status = 0;
    // Names lower-cased, values as sent, in arrival order.
    HttpHeaders headers;
    // The address of the final response: the request's address, or where the
    // last redirect led.
    std::string finalUrl;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    // First value of a header, name in any case.
    std::optional<std::string> header(std::string_view name) const;
    // The Content-Type media type without parameters, lower-cased.
    std::optional<std::string> mimeType() const;
    // Content-Length when it is present, numeric and above 0.
    std::optional<std::int64_t> expectedLength() const;
};

struct HttpResponse : HttpResponseHead {
    std::string body;
};

// A transport failure: no answer, or an answer that could not be taken. The
// status of an answer that did arrive (404, 500) is never an HttpError.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        invalidRequest,     // bad address, header or method; nothing was sent
        unsupportedScheme,  // not http or https (also after a redirect)
        timedOut,           // idle for longer than the request's idleTimeout
        cannotConnect,      // refused or unreachable (proxy included)
        dnsFailed,          // the host name could not be resolved
        connectionLost,     // the connection broke during the exchange
        secureConnectionFailed,
        tooManyRedirects,
        bodyTooLarge,
        fileError,  // the body file or the download file failed
        other,
    };

    // `message` is the user-readable text returned by what().
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    // Worth trying again later: timed out, lost, could not connect, name lookup failed.
    bool isTransientNetworkFailure() const noexcept;

private:
    Kind kind_;
};

// Thrown when the call's stop token was stopped; isCancellation() is true for
// it. Not an HttpError, so code that reports transport failures never sees it.
class HttpCancelled : public std::runtime_error, public CancellationLike {
public:
    HttpCancelled() : std::runtime_error("cancelled") {}
};

// Blocking HTTP over libcurl, the one client of the whole program. Every call
// runs on the calling thread, may run concurrently with others, and ends within
// about 100 ms of its stop token being stopped by throwing HttpCancelled.
// Proxies come from "https_proxy" / "http_proxy" (and "no_proxy"); loopback
// addresses never go through a proxy. Nothing secret is logged: log lines name
// the method, host and status only.
// Threads: any thread.
class HttpClient {
public:
    struct Options {
        // Sent unless the request sets its own "User-Agent".
        std::string userAgent;
        // Measures idle time; the steady clock when absent (tests pass a ManualClock).
        const Clock* clock = nullptr;
        // PEM certificates trusted as issuers for https instead of the system's
        // store. Peer and host name are always verified.
        std::optional<std::filesystem::path> certificateAuthorityFile;
        // Proxies per scheme of the requested address ("host:port", empty for a
        // direct connection) in place of those the environment names. Loopback
        // addresses still go direct.
        struct Proxies {
            std::string http;
            std::string https;
        };
        std::optional<Proxies> proxies;
        // When set, decides alone whether an https server is trusted, in place
        // of certificate authorities and host names: it gets the certificates
        // the server presented (DER, leaf first) during the handshake, which
        // goes on only when it returns true. Connections then never resume an
        // earlier TLS session (every handshake is checked), and a server that
        // asks for a client certificate fails the handshake. Called on the
        // calling thread; must not throw.
        std::function<bool(const std::vector<std::string>& chain)> serverTrust;
        // The interface index through which a link-local IPv6 host is reached
        // (an address's zone, which a URL can't carry); 0 for none. Such a
        // host is reached directly, never through a proxy.
        unsigned interfaceScope = 0;
    };

    // Bytes of the body received so far, and the announced total when known.
    using Progress = std::function<void(std::int64_t received, std::optional<std::int64_t> expected)>;

    HttpClient();
    explicit HttpClient(Options options);

    // The whole answer in memory (compressed transfer allowed).
    HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) const;

    // The answer's body delivered in pieces as it arrives: `onHead` once with
    // the final response's status and headers before the first piece (also when
    // there is no body), then `onChunk` for each piece. A callback that throws
    // ends the transfer and its exception is passed on unchanged.
    HttpResponseHead stream(const HttpRequest& request, const std::function<void(const HttpResponseHead&)>& onHead,
                            const std::function<void(std::string_view chunk)>& onChunk,
                            std::stop_token stop = {}) const;

    // The body written to `destination` (created or truncated, mode 0600),
    // with progress after each piece. The file holds the body whatever the
    // status; the caller decides what to keep. When the call throws, the file is
    // removed.
    HttpResponseHead download(const HttpRequest& request, const std::filesystem::path& destination,
                              const Progress& progress = {}, std::stop_token stop = {}) const;

private:
    Options options_;
};

// Splits a byte stream into lines at "\n" (a "\r" before it is dropped), for
// streamed answers whose events are lines. Feed it chunks in order.
class LineSplitter {
public:
    // Calls `onLine` for every line completed by `chunk`.
    void feed(std::string_view chunk, const std::function<void(std::string_view line)>& onLine);
    // Calls `onLine` for a last line without a line break, if any.
    void finish(const std::function<void(std::string_view line)>& onLine);

private:
    std::string pending_;
};

}  // namespace velmarin
