/*
 * Fetches http and https addresses with libcurl and follows redirects itself. Sending, streaming
 * and downloading differ in the sink that takes the body; each goes through perform, which
 * validates the request and runs one Hop per address until an answer is not a redirect to follow.
 * A Hop drives its transfer on the calling thread and gathers headers, status and errors in its
 * fields from curl's callbacks. Exceptions from a sink or the upload progress function are stored
 * and rethrown once curl has returned, since they must not pass through C code. LineSplitter
 * stands apart and cuts streamed chunks into lines.
 */
#include "support/HttpClient.h"

#include "support/ByteCountFormatter.h"
#include "support/Clock.h"
#include "support/Logger.h"
#include "support/Url.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>

namespace velmarin {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char can hold.
std::string lowercasedAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmedSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool isTokenCharacter(unsigned char c) { return std::isalnum(c) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr; }

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        // strchr also matches the terminating NUL of its set, so without the first test a name
        // containing a NUL would pass as a token.
        return c != '\0' && isTokenCharacter(static_cast<unsigned char>(c));
    });
}

// Headers that carry credentials; they never travel to another origin.
bool isSecretHeader(std::string_view name) {
    const std::string lower = lowercasedAscii(name);
    static constexpr std::string_view exact[] = {"authorization", "proxy-authorization", "cookie"};
    // These match anywhere in the name: "x-api-key" is caught, and so is "x-author", because it
    // contains "auth". The names in the list above must match whole.
    static constexpr std::string_view parts[] = {"api-key", "apikey", "api_key", "token", "secret", "auth"};
    return std::find(std::begin(exact), std::end(exact), lower) != std::end(exact) ||
           std::any_of(std::begin(parts), std::end(parts),
                       [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

struct Origin {
    std::string scheme;
    std::string host;
    int port = 0;
    bool operator==(const Origin&) const = default;
};

// Fills in the default port, so an https address without a port equals the same host with port
// 443. The scheme counts too: http and https on one host are different origins.
Origin originOf(const Url& url) {
    Origin origin{lowercasedAscii(url.scheme()), lowercasedAscii(url.host()), 0};
    origin.port = url.port().value_or(origin.scheme == "https" ? 443 : 80);
    return origin;
}

bool isLoopbackHost(std::string_view host) {
    const std::string lower = lowercasedAscii(host);
    // rfind with position 0 is a prefix test. The length check requires at least one character
    // before the ten of ".localhost".
    return lower == "localhost" || lower == "::1" || lower.rfind("127.", 0) == 0 ||
           (lower.size() > 10 && lower.compare(lower.size() - 10, 10, ".localhost") == 0);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// A variable that is set but empty counts as unset, and the search goes on to the next name.
std::string firstEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        std::string value = environment(name);
        if (!value.empty()) return value;
    }
    return {};
}

void ensureCurlInitialised() {
    // curl's global set-up must run before its other calls, and clients may be constructed on
    // several threads, so call_once makes the others wait for the first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where the body of the final response goes.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Called at most once per request, before the first chunk, or after the transfer when the
    // answer has no body. Redirects that are followed do not reach it.
    virtual void head(const HttpResponseHead&) {}
    virtual void chunk(std::string_view bytes) = 0;
};

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request/response exchange on one address.
class Hop {
public:
    // Most arguments are kept as references, so they must stay alive and unchanged while run()
    // works; perform changes its address, method and headers after run() has returned. A null body
    // means there is none.
    Hop(const HttpRequest& request, const Url& url, const std::string& method, const HttpHeaders& headers,
        const std::string* body, const HttpClient::Options& options, bool compressed, BodySink& sink,
        std::function<std::chrono::nanoseconds()> now)
        : request_(request), url_(url), method_(method), headers_(headers), body_(body), options_(options),
          compressed_(compressed), sink_(sink), now_(std::move(now)) {}

    // Runs the exchange. Returns true when it ended on a redirect to follow
    // (its Location is in `head().headers`).
    bool run(std::stop_token stop);
    // The status is filled in at the first body byte or at the end of the exchange, so read this
    // after run() has returned.
    const HttpResponseHead& head() const { return head_; }

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* data, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    static int onProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);
    static CURLcode onTlsContext(CURL*, void* context, void* self);
    static int onVerifyServer(X509_STORE_CTX* store, void* self);

    void configure();
    bool beginBody();
    void touch() { lastActivity_ = now_(); }
    [[noreturn]] void fail(CURLcode code);

    const HttpRequest& request_;
    const Url& url_;
    const std::string& method_;
    const HttpHeaders& headers_;
    const std::string* body_;
    const HttpClient::Options& options_;
    bool compressed_;
    BodySink& sink_;
    std::function<std::chrono::nanoseconds()> now_;

    std::unique_ptr<CURL, EasyDeleter> easy_;
    // curl keeps the pointer rather than a copy of the list, so it has to live as long as the
    // transfer.
    std::unique_ptr<curl_slist, ListDeleter> headerList_;
    std::ifstream bodyFile_;
    std::stop_token stop_;

    HttpResponseHead head_;
    bool bodyStarted_ = false;
    // onWrite ends a transfer early by returning 0, which curl reports as a plain write error.
    // This flag, tooLarge_ and callbackError_ hold the real reason, and run() looks at them before
    // curl's result.
    bool redirecting_ = false;
    bool tooLarge_ = false;
    std::int64_t received_ = 0;
    curl_off_t lastUp_ = 0;
    std::int64_t fileSent_ = 0;
    std::int64_t fileSize_ = 0;
    std::chrono::nanoseconds lastActivity_{};
    std::exception_ptr callbackError_;
};

void Hop::configure() {
    CURL* easy = easy_.get();
    curl_easy_setopt(easy, CURLOPT_URL, url_.text().c_str());
    // Keeps curl from using signals, which belong to the whole process and don't suit requests on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, header by header
    // Without this the proxy's answer to CONNECT would also arrive in onHeader.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Hop::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Hop::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Hop::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // The progress callback is off by default; this turns it on, so that a stop can abort from
    // within curl and uploads count as activity.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (compressed_) {
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    }
    if (options_.certificateAuthorityFile) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options_.certificateAuthorityFile->c_str());
        // Clears the directory of issuers as well, so that the given file is the source of trust.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (options_.serverTrust) {
        // Peer verification stays on so that a refusal ends the handshake; the
        // caller's check replaces the chain and host-name checks. No issuer
        // store is read for it: loading the system's bundle for every handshake
        // cost more than the request, and nothing here would consult it.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        // A resumed TLS session skips the certificate exchange, and the caller's check would then
        // not run for that connection.
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Hop::onTlsContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    }
    // curl refuses an answer whose announced length is over the limit before reading its body.
    // onWrite counts what arrives, which covers answers without a length and compressed ones that
    // grow when decoded.
    if (request_.maxBodyBytes) {
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request_.maxBodyBytes));
    }

    // Proxies: chosen here rather than by curl so that the documented variables
    // apply and loopback traffic never leaves the machine.
    std::string proxy;
    // An interface scope or a loopback host leaves proxy empty. Otherwise configured proxies
    // replace the environment entirely, so an empty entry there means a direct connection even
    // when a variable is set.
    if (options_.interfaceScope != 0) {
        curl_easy_setopt(easy, CURLOPT_ADDRESS_SCOPE, static_cast<long>(options_.interfaceScope));
    } else if (!isLoopbackHost(url_.host())) {
        const bool https = lowercasedAscii(url_.scheme()) == "https";
        if (options_.proxies) {
            proxy = https ? options_.proxies->https : options_.proxies->http;
        } else {
            proxy = https ? firstEnvironment({"https_proxy", "HTTPS_PROXY", "http_proxy"})
                          : firstEnvironment({"http_proxy", "https_proxy", "HTTPS_PROXY"});
        }
    }
    // Set even when empty: curl takes an empty string as no proxy at all, while leaving the option
    // out would make it read the environment itself.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty()) {
        std::string noProxy = firstEnvironment({"no_proxy", "NO_PROXY"});
        curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    }

    bool hasUserAgent = false;
    bool hasContentType = false;
    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
        // The list is still owned by headerList_ if this fails, so the throw does not leak it.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        list = grown;
        // Appending to a list returns the same head pointer again. A reset without this release
        // would free the very list it is about to own.
        headerList_.release();
        headerList_.reset(list);
    };
    for (const auto& [name, value] : headers_) {
        const std::string lower = lowercasedAscii(name);
        hasUserAgent = hasUserAgent || lower == "user-agent";
        hasContentType = hasContentType || lower == "content-type";
        // "Name;" is curl's way of sending a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!hasUserAgent && !options_.userAgent.empty()) {
        append("User-Agent: " + options_.userAgent);
    }

    // A body file takes precedence over the in-memory body, and an empty in-memory body counts as
    // none.
    const bool sendsBody = request_.bodyFile.has_value() || (body_ != nullptr && !body_->empty());
    if (method_ == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (request_.bodyFile) {
            std::error_code error;
            auto size = std::filesystem::file_size(*request_.bodyFile, error);
            bodyFile_.open(*request_.bodyFile, std::ios::binary);
            if (error || !bodyFile_) {
                throw HttpError(HttpError::Kind::fileError,
                                "The file to send could not be read: " + request_.bodyFile->filename().string());
            }
            fileSize_ = static_cast<std::int64_t>(size);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Hop::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Hop::onSeek);
            curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
        } else {
            // The size is given explicitly, so a body with NUL bytes is sent whole. curl does not
            // copy the data set below, so *body_ must outlive the transfer.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_->data());
        }
        // No form encoding guessed by curl, and no one-second wait for "100 Continue".
        if (!hasContentType) append("Content-Type;");
        append("Expect:");
        // CURLOPT_POST already sets the method to POST; another one, such as PUT, keeps the same
        // way of sending the body and replaces the name.
        if (method_ != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
    } else if (method_ != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    if (list != nullptr) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    }
}

// curl passes one complete header line per call and aborts the transfer if the returned count
// differs from what it passed, so ignored lines return the full length too.
size_t Hop::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* hop = static_cast<Hop*>(self);
    const size_t length = size * count;
    hop->touch();
    std::string_view line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        hop->head_.headers.clear();  // a new response: an interim one or a proxy's came before
        return length;
    }
    line = trimmedSpaces(line);
    if (line.empty()) {
        return length;
    }
    // A line that starts with a blank continues the previous value: "a: 1" followed by " 2" is
    // stored as "1 2". The raw data is tested because line has already been trimmed.
    if ((data[0] == ' ' || data[0] == '\t') && !hop->head_.headers.empty()) {
        hop->head_.headers.back().second += " " + std::string(line);
        return length;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        // Names are stored in lower case, which HttpResponseHead::header relies on for its
        // comparison.
        hop->head_.headers.emplace_back(lowercasedAscii(trimmedSpaces(line.substr(0, colon))),
                                        std::string(trimmedSpaces(line.substr(colon + 1))));
    }
    return length;
}

// Decides at the first body byte whether this body is the caller's.
bool Hop::beginBody() {
    bodyStarted_ = true;
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    head_.status = static_cast<int>(status);
    // A redirect status without a Location cannot be followed, so it goes to the sink as an
    // ordinary answer, as does any redirect when the request doesn't follow them.
    if (request_.followRedirects && isRedirectStatus(head_.status) && head_.header("location")) {
        redirecting_ = true;
        return false;
    }
    sink_.head(head_);
    return true;
}

size_t Hop::onWrite(char* data, size_t size, size_t count, void* self) {
    auto* hop = static_cast<Hop*>(self);
    const size_t length = size * count;
    hop->touch();
    try {
        if (!hop->bodyStarted_ && !hop->beginBody()) {
            return 0;  // a redirect's body is of no use; end this exchange
        }
        hop->received_ += static_cast<std::int64_t>(length);
        // The limit itself is allowed: with 1,000, a total of 1,000 bytes passes and 1,001 fails.
        // The chunk that crosses it is not handed to the sink.
        if (hop->request_.maxBodyBytes && hop->received_ > *hop->request_.maxBodyBytes) {
            hop->tooLarge_ = true;
            return 0;
        }
        hop->sink_.chunk(std::string_view(data, length));
    } catch (...) {
        hop->callbackError_ = std::current_exception();
        return 0;
    }
    return length;
}

size_t Hop::onRead(char* data, size_t size, size_t count, void* self) {
    auto* hop = static_cast<Hop*>(self);
    hop->touch();
    hop->bodyFile_.read(data, static_cast<std::streamsize>(size * count));
    // Reaching the end of the file sets the eof and fail bits but not bad, so a short last read is
    // still sent, and the 0 bytes of the next read tell curl that the body is complete.
    if (hop->bodyFile_.bad()) {
        return CURL_READFUNC_ABORT;
    }
    const auto read = hop->bodyFile_.gcount();
    hop->fileSent_ += read;
    if (hop->request_.uploadProgress && read > 0) {
        try {
            hop->request_.uploadProgress(hop->fileSent_, hop->fileSize_);
        } catch (...) {
            hop->callbackError_ = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }
    return static_cast<size_t>(read);
}

// curl calls this to rewind the file when it has to send the body again.
int Hop::onSeek(void* self, curl_off_t offset, int origin) {
    auto* hop = static_cast<Hop*>(self);
    // The end-of-file state left by onRead would otherwise make the seek or the check after it
    // fail.
    hop->bodyFile_.clear();
    hop->bodyFile_.seekg(offset, origin == SEEK_SET   ? std::ios::beg
                                 : origin == SEEK_CUR ? std::ios::cur
                                                      : std::ios::end);
    // Progress then counts from the new position, so the reported number can go back to 0 when a
    // body is resent.
    if (hop->bodyFile_) hop->fileSent_ = static_cast<std::int64_t>(hop->bodyFile_.tellg());
    return hop->bodyFile_ ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int Hop::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* hop = static_cast<Hop*>(self);
    // Received bytes already count in the header and body callbacks; counting
    // them again here, later, would stretch the idle time past the last byte.
    // An in-memory upload has no other sign of progress than this.
    if (ulnow != hop->lastUp_) {
        hop->lastUp_ = ulnow;
        hop->touch();
    }
    // Anything but 0 makes curl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return hop->stop_.stop_requested() ? 1 : 0;
}

CURLcode Hop::onTlsContext(CURL*, void* context, void* self) {
    auto* tls = static_cast<SSL_CTX*>(context);
    // This replaces OpenSSL's whole chain verification, so the value onVerifyServer returns is the
    // decision: 1 accepts the server, 0 refuses it.
    SSL_CTX_set_cert_verify_callback(tls, &Hop::onVerifyServer, self);
    // Asked for a client certificate: we have none to offer and go no further.
    SSL_CTX_set_cert_cb(
        tls, [](SSL*, void*) { return 0; }, nullptr);
    return CURLE_OK;
}

int Hop::onVerifyServer(X509_STORE_CTX* store, void* self) {
    auto* hop = static_cast<Hop*>(self);
    auto der = [](X509* certificate) {
        std::string bytes;
        // The first call only measures. The second writes and moves the pointer it is given, which
        // is why it gets a separate variable. A certificate that cannot be encoded becomes an
        // empty string.
        const int length = i2d_X509(certificate, nullptr);
        if (length > 0) {
            bytes.resize(static_cast<std::size_t>(length));
            auto* out = reinterpret_cast<unsigned char*>(bytes.data());
            if (i2d_X509(certificate, &out) != length) bytes.clear();
        }
        return bytes;
    };
    try {
        X509* leaf = X509_STORE_CTX_get0_cert(store);
        if (leaf == nullptr) return 0;
        std::vector<std::string> chain{der(leaf)};
        if (STACK_OF(X509)* presented = X509_STORE_CTX_get0_untrusted(store)) {
            for (int i = 0; i < sk_X509_num(presented); ++i) {
                X509* certificate = sk_X509_value(presented, i);
                // The presented list normally starts with the leaf, which is already in chain. A
                // server that sends a leaf and one intermediate thus yields two entries, not
                // three.
                if (i == 0 && X509_cmp(certificate, leaf) == 0) continue;
                chain.push_back(der(certificate));
            }
        }
        if (hop->options_.serverTrust(chain)) return 1;
    } catch (...) {
        // A check that fails to decide trusts nothing.
    }
    // Reached when the check refuses and when it throws; the handshake then fails, and fail()
    // words it as a secure connection that could not be made.
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// Does not return: each curl code ends in an HttpError. The kinds chosen here matter beyond the
// text, because isTransientNetworkFailure judges by them.
void Hop::fail(CURLcode code) {
    using Kind = HttpError::Kind;
    const std::string host(url_.host());
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: throw HttpError(Kind::timedOut, "The request timed out.");
    case CURLE_COULDNT_RESOLVE_HOST: throw HttpError(Kind::dnsFailed, "The server “" + host + "” could not be found.");
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: throw HttpError(Kind::cannotConnect, "Could not connect to the server “" + host + "”.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        throw HttpError(Kind::secureConnectionFailed,
                        "A secure connection to the server “" + host + "” could not be made.");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: throw HttpError(Kind::connectionLost, "The network connection was lost.");
    // Leaves the switch for the throw at the end. It serves both curl's refusal of an announced
    // length and the count kept by onWrite.
    case CURLE_FILESIZE_EXCEEDED: break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        throw HttpError(Kind::unsupportedScheme, "Only http and https addresses can be fetched.");
    case CURLE_URL_MALFORMAT: throw HttpError(Kind::invalidRequest, "The address is not valid.");
    default: throw HttpError(Kind::other, std::string("The request failed: ") + curl_easy_strerror(code) + ".");
    }
    throw HttpError(Kind::bodyTooLarge, "The server's answer is larger than the limit of " +
                                            formatByteCount(request_.maxBodyBytes.value_or(0)) + ".");
}

// Uses a multi handle for a single transfer because its poll can be woken from another thread, and
// because the loop can then measure idle time with now_ rather than with curl's own timer.
bool Hop::run(std::stop_token stop) {
    stop_ = stop;
    easy_.reset(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy_ || !multi) {
        throw HttpError(HttpError::Kind::other, "The network library could not start a request.");
    }
    configure();
    curl_multi_add_handle(multi.get(), easy_.get());
    // Locals are destroyed in reverse order, so the easy handle is detached before the multi
    // handle is cleaned up. The easy handle is a member and outlives both.
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), easy_.get()};

    // Wakes the poll below at once when the caller stops; declared after the
    // multi handle so it is gone before the handle is.
    CURLM* rawMulti = multi.get();
    // curl_multi_wakeup may be called from another thread. The destructor of the stop callback
    // waits for a call in progress there, so the pointer is not used afterwards.
    std::stop_callback wake(stop, [rawMulti] { curl_multi_wakeup(rawMulti); });

    // Starts the idle time now; lastActivity_ begins at zero, and the first check could otherwise
    // time out at once.
    touch();
    const std::chrono::nanoseconds idle = request_.idleTimeout;
    int running = 1;
    while (true) {
        CURLMcode code = curl_multi_perform(rawMulti, &running);
        // Tested before the outcome, so a transfer that finishes in the same pass as a stop is
        // still reported as cancelled.
        if (stop.stop_requested()) {
            throw HttpCancelled();
        }
        if (code != CURLM_OK) {
            throw HttpError(HttpError::Kind::other,
                            std::string("The request failed: ") + curl_multi_strerror(code) + ".");
        }
        if (running == 0) {
            break;
        }
        // Limits silence, not total time: with an idle limit of 30 seconds, a slow answer that
        // delivers something every 20 seconds may go on for hours.
        if (now_() - lastActivity_ > idle) {
            throw HttpError(HttpError::Kind::timedOut, "The request timed out.");
        }
        // Waits for network activity, a wake-up or 50 milliseconds, whichever comes first, so the
        // idle check above also runs on a silent connection.
        curl_multi_poll(rawMulti, nullptr, 0, 50, nullptr);
    }

    CURLcode result = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(rawMulti, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
            result = message->data.result;
        }
    }
    // The order matters: a transfer ended from onWrite also has a failing curl result, so the
    // recorded reasons are examined before that result.
    if (callbackError_) {
        std::rethrow_exception(callbackError_);
    }
    if (redirecting_) {
        return true;
    }
    if (tooLarge_) {
        fail(CURLE_FILESIZE_EXCEEDED);
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
        throw HttpCancelled();
    }
    if (result != CURLE_OK) {
        fail(result);
    }
    // Reached when onWrite was not called, as for a HEAD request or a 204, so that the sink still
    // receives its head.
    if (!bodyStarted_) {
        // No body at all: decide now.
        bodyStarted_ = true;
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        head_.status = static_cast<int>(status);
        if (request_.followRedirects && isRedirectStatus(head_.status) && head_.header("location")) {
            return true;
        }
        sink_.head(head_);
    }
    return false;
}

void validate(const HttpRequest& request) {
    using Kind = HttpError::Kind;
    if (!isToken(request.method)) {
        throw HttpError(Kind::invalidRequest, "The request method is not valid.");
    }
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name)) {
            throw HttpError(Kind::invalidRequest, "The request header name “" + name + "” is not valid.");
        }
        // A line break in a value would start another header line. The explicit length of 3 keeps
        // the NUL in the set, where a plain C string would end before it.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            // The value itself may be a secret, so it is not repeated here.
            throw HttpError(Kind::invalidRequest,
                            "The request header “" + name + "” contains a line break or a NUL character.");
        }
    }
    if (request.idleTimeout <= std::chrono::milliseconds::zero()) {
        throw HttpError(Kind::invalidRequest, "The request's time-out must be above zero.");
    }
}

}  // namespace

// These failures happened on the way to or from the server. An HTTP status such as 503 is not
// among them, since it comes back as a response head and not as an error.
bool HttpError::isTransientNetworkFailure() const noexcept {
    return kind_ == Kind::timedOut || kind_ == Kind::connectionLost || kind_ == Kind::cannotConnect ||
           kind_ == Kind::dnsFailed;
}

// Expects stored names in lower case, as onHeader writes them; the argument may have any case. If
// a header occurs several times, the first one is returned.
std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    const std::string lower = lowercasedAscii(name);
    for (const auto& [key, value] : headers) {
        if (key == lower) return value;
    }
    return std::nullopt;
}

std::optional<std::string> HttpResponseHead::mimeType() const {
    auto type = header("content-type");
    if (!type) return std::nullopt;
    std::string_view media = *type;
    // "Text/HTML; charset=utf-8" becomes "text/html". Without a semicolon, find gives npos and the
    // whole value is taken.
    media = trimmedSpaces(media.substr(0, media.find(';')));
    if (media.empty()) return std::nullopt;
    return lowercasedAscii(media);
}

std::optional<std::int64_t> HttpResponseHead::expectedLength() const {
    auto length = header("content-length");
    // At most 18 digits keeps std::stoll in range, since the largest 64-bit value has 19. Signs,
    // blanks and lists are rejected by the digit test.
    if (!length || length->empty() || length->size() > 18 ||
        !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = std::stoll(*length);
    // A length of 0 is reported as unknown, so a caller working out a fraction does not divide by
    // zero.
    return value > 0 ? std::optional<std::int64_t>(value) : std::nullopt;
}

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : options_(std::move(options)) { ensureCurlInitialised(); }

namespace {

HttpResponseHead perform(const HttpRequest& request, const HttpClient::Options& options, bool compressed,
                         BodySink& sink, std::stop_token stop) {
    using Kind = HttpError::Kind;
    validate(request);
    if (stop.stop_requested()) {
        throw HttpCancelled();
    }
    auto url = Url::parseAbsolute(request.url);
    if (!url) {
        throw HttpError(Kind::invalidRequest, "The address is not valid.");
    }
    if (!url->isHttpOrHttps()) {
        throw HttpError(Kind::unsupportedScheme, "Only http and https addresses can be fetched.");
    }

    std::function<std::chrono::nanoseconds()> now;
    // Idle time follows the given clock when there is one. The default is the steady clock, so
    // changing the system time cannot cause a time-out.
    if (options.clock != nullptr) {
        const Clock* clock = options.clock;
        now = [clock] { return std::chrono::nanoseconds(clock->now().time_since_epoch()); };
    } else {
        now = [] { return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()); };
    }

    const Logger log("http");
    const Origin origin = originOf(*url);
    // Working copies that redirects change step by step; the caller's request stays as it was.
    HttpHeaders headers = request.headers;
    std::string method = request.method;
    const std::string* body = &request.body;
    HttpRequest hopRequest = request;  // bodyFile is dropped when a redirect turns the request into a GET

    for (int redirects = 0;; ++redirects) {
        Hop hop(hopRequest, *url, method, headers, body, options, compressed, sink, now);
        const bool redirected = hop.run(stop);
        HttpResponseHead head = hop.head();
        log.debug(method + " " + std::string(url->host()) + " -> " + std::to_string(head.status));
        if (!redirected) {
            head.finalUrl = url->text();
            return head;
        }
        // redirects counts those already followed. With a maximum of 5, the sixth redirect throws;
        // with 0, the first one does.
        if (redirects >= request.maxRedirects) {
            throw HttpError(Kind::tooManyRedirects, "The server redirected too many times.");
        }
        // run() returns true only when a Location header is present, so the value can be
        // dereferenced. A relative one is resolved against the current address, not the first.
        auto next = url->resolve(*head.header("location"));
        if (!next) {
            throw HttpError(Kind::other, "The server redirected to an address that is not valid.");
        }
        if (!next->isHttpOrHttps()) {
            throw HttpError(Kind::unsupportedScheme, "The server redirected to an address that is not http or https.");
        }
        // Compared with the first address of the request. The headers are removed from the working
        // copy for good, so a chain that leaves the origin and comes back does not send them
        // again.
        if (originOf(*next) != origin) {
            std::erase_if(headers, [](const auto& header) { return isSecretHeader(header.first); });
        }
        // A 303 turns everything but HEAD into GET, while 301 and 302 do so for POST alone: a PUT
        // answered with 302 is repeated as PUT. 307 and 308 keep method and body.
        const bool toGet = (head.status == 303 && method != "HEAD") ||
                           ((head.status == 301 || head.status == 302) && method == "POST");
        if (toGet) {
            method = "GET";
            body = nullptr;
            hopRequest.bodyFile.reset();
            // These headers describe the body that was just dropped and would be wrong on a GET.
            std::erase_if(headers, [](const auto& header) {
                const std::string lower = lowercasedAscii(header.first);
                return lower == "content-type" || lower == "content-length";
            });
        }
        url = std::move(next);
    }
}

class MemorySink final : public BodySink {
public:
    explicit MemorySink(std::string& body) : body_(body) {}
    void chunk(std::string_view bytes) override { body_.append(bytes); }

private:
    std::string& body_;
};

class CallbackSink final : public BodySink {
public:
    CallbackSink(const std::function<void(const HttpResponseHead&)>& onHead,
                 const std::function<void(std::string_view)>& onChunk)
        : onHead_(onHead), onChunk_(onChunk) {}
    void head(const HttpResponseHead& head) override {
        if (onHead_) onHead_(head);
    }
    void chunk(std::string_view bytes) override {
        if (onChunk_) onChunk_(bytes);
    }

private:
    // Both refer to stream()'s parameters, which outlive the sink because it exists for that one
    // call. An empty function is skipped.
    const std::function<void(const HttpResponseHead&)>& onHead_;
    const std::function<void(std::string_view)>& onChunk_;
};

class FileSink final : public BodySink {
public:
    FileSink(const std::filesystem::path& path, const HttpClient::Progress& progress)
        : path_(path), progress_(progress) {
        // Opened before the request goes out, so an unwritable destination costs no traffic. An
        // existing file is emptied, a new one is readable and writable by its owner alone, and
        // child programs do not inherit the descriptor.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            throw HttpError(HttpError::Kind::fileError,
                            "The download could not be written to disk: " + std::string(std::strerror(errno)) + ".");
        }
    }
    ~FileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void head(const HttpResponseHead& head) override { expected_ = head.expectedLength(); }
    void chunk(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                writeFailed();
            }
            bytes.remove_prefix(static_cast<size_t>(written));
            received_ += written;
        }
        // Reported after the whole chunk has been written. expected_ is empty when the server
        // announced no usable length.
        if (progress_) progress_(received_, expected_);
    }
    void close() {
        int fd = fd_;
        // Cleared before the result is examined, so the destructor does not close the descriptor
        // again when writeFailed throws.
        fd_ = -1;
        if (::close(fd) != 0) writeFailed();
    }

private:
    // Reads errno, so it must be called directly after the failing system call.
    [[noreturn]] void writeFailed() {
        throw HttpError(HttpError::Kind::fileError,
                        "The download could not be written to disk: " + std::string(std::strerror(errno)) + ".");
    }

    std::filesystem::path path_;
    const HttpClient::Progress& progress_;
    int fd_ = -1;
    std::int64_t received_ = 0;
    std::optional<std::int64_t> expected_;
};

}  // namespace

HttpResponse HttpClient::send(const HttpRequest& request, std::stop_token stop) const {
    HttpResponse response;
    MemorySink sink(response.body);
    // The cast assigns the head part alone and leaves response.body, which the sink has filled by
    // then.
    static_cast<HttpResponseHead&>(response) = perform(request, options_, true, sink, stop);
    return response;
}

HttpResponseHead HttpClient::stream(const HttpRequest& request,
                                    const std::function<void(const HttpResponseHead&)>& onHead,
                                    const std::function<void(std::string_view chunk)>& onChunk,
                                    std::stop_token stop) const {
    CallbackSink sink(onHead, onChunk);
    return perform(request, options_, false, sink, stop);
}

HttpResponseHead HttpClient::download(const HttpRequest& request, const std::filesystem::path& destination,
                                      const Progress& progress, std::stop_token stop) const {
    try {
        FileSink sink(destination, progress);
        // Passes false for compression, so the received bytes and the Content-Length in the
        // progress report measure the same thing.
        HttpResponseHead head = perform(request, options_, false, sink, stop);
        // Closed explicitly because a delayed write error can surface here, and the download must
        // then fail rather than return a head.
        sink.close();
        return head;
    } catch (...) {
        // The sink belongs to the try block, so its descriptor is closed by now. An error while
        // removing is ignored so that the original exception, which may be a cancellation, reaches
        // the caller.
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        throw;
    }
}

// Feeding "ab\r\ncd" reports "ab" and keeps "cd"; feeding "ef\n" next reports "cdef". A line is a
// view into pending_, so it is valid during the callback alone, and onLine must not feed the same
// splitter.
void LineSplitter::feed(std::string_view chunk, const std::function<void(std::string_view line)>& onLine) {
    pending_.append(chunk);
    std::size_t start = 0;
    while (true) {
        std::size_t newline = pending_.find('\n', start);
        if (newline == std::string::npos) break;
        std::string_view line(pending_.data() + start, newline - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        onLine(line);
        start = newline + 1;
    }
    // Done once after the loop, so a chunk with many lines does not shift the buffer for each of
    // them.
    pending_.erase(0, start);
}

// Reports a last line that had no line break: a remainder of "tail\r" gives "tail". The buffer is
// emptied before the callback, so a second call reports nothing.
void LineSplitter::finish(const std::function<void(std::string_view line)>& onLine) {
    if (pending_.empty()) return;
    std::string last = std::move(pending_);
    pending_.clear();
    if (!last.empty() && last.back() == '\r') last.pop_back();
    onLine(last);
}

}  // namespace velmarin
