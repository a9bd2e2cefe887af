/*
 * Talks to one worker over HTTPS: says hello, asks for its status, submits a job, uploads inputs,
 * starts and polls the job, downloads results and deletes it. make() checks the address and
 * creates the shared connection; each call then builds its message with request(), sends it and
 * maps the HTTP status to a result or an exception. Statuses with a meaning of their own are
 * handled before check(), which throws for everything outside 200 to 299. Downloads go through a
 * temporary folder, so the destination receives only a complete result.
 */
#include "remote/RemoteClient.h"

#include "remote/RemoteClientError.h"
#include "remote/RemoteJSON.h"
#include "remote/RemoteResults.h"
#include "remote/RemoteTrustError.h"
#include "support/CancellationError.h"
#include "support/KeychainSecrets.h"
#include "support/RecordDecodingError.h"
#include "support/TemporaryFolder.h"
#include "support/Text.h"
#include "support/Url.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

constexpr std::size_t reasonBytes = 200;

// The worker's words from an error answer: its refusal's reason, else the
// start of the body as text.
std::string reason(std::string_view body) {
    try {
        return RemoteRefusal::fromJson(nlohmann::json::parse(body)).reason;
    } catch (const std::exception&) {
        // The cut may fall inside a multi-byte character; repairUtf8 runs after it and mends the
        // broken end.
        return text::repairUtf8(body.substr(0, std::min(body.size(), reasonBytes)));
    }
}

// Returns only for 200 to 299. A caller for which 404 or another error status is an ordinary
// answer must test for it first.
void check(int status, std::string_view body) {
    if (status >= 200 && status <= 299) return;
    if (status == 404) throw RemoteClientError::notFound();
    if (status == 401) throw RemoteClientError::unauthorized();
    throw RemoteClientError::unexpected(status, reason(body));
}

// An answer that is not the record asked for is an unreadable reply.
template <typename Record, typename Reader>
Record decodeReply(std::string_view body, Reader read) {
    // Covers both the parsing and the record's own field checks, so callers see a single kind of
    // error for a malformed body.
    try {
        return read(nlohmann::json::parse(body));
    } catch (const std::exception&) {
        throw RemoteClientError::badReply();
    }
}

std::string jobPath(const Uuid& job) { return "jobs/" + job.text(); }

[[noreturn]] void tooLarge() { throw RemoteClientError::invalidResult("The result file is too large."); }

[[noreturn]] void notARegularFolder() {
    throw RemoteClientError::invalidResult("The result destination is not a regular folder.");
}

// Reads errno when it is called, so nothing that could change errno may come between the failed
// call and this one.
[[noreturn]] void fileFailure(const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Copies `from` into a new file `name` of the folder `folder` (never replacing
// one), for a move across file systems. A partial copy is removed.
void copyInto(const std::filesystem::path& from, int folder, const std::filesystem::path& name,
              const std::filesystem::path& destination) {
    std::ifstream input(from, std::ios::binary);
    if (!input) fileFailure("The downloaded result could not be read", from);
    // Opened relative to the folder's descriptor, so the file lands in the folder that was checked
    // even if its path now leads elsewhere. O_EXCL makes an existing name an error, and mode 0600
    // keeps the file to its owner.
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fileFailure("The result could not be stored", destination);
    bool failed = false;
    char buffer[65536];
    while (!failed && input) {
        input.read(buffer, sizeof buffer);
        std::streamsize left = input.gcount();
        const char* at = buffer;
        // write may take less than it is offered: if 40,000 of 65,536 bytes go out, at moves on
        // and the remaining 25,536 follow in the next round.
        while (left > 0) {
            const ssize_t written = ::write(fd, at, static_cast<std::size_t>(left));
            if (written < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            at += written;
            left -= written;
        }
    }
    const int savedErrno = errno;
    // Success is reported only after the data has reached the disk; close() below is checked too,
    // since it can report a late write error.
    failed = failed || input.bad() || ::fsync(fd) != 0;
    if (::close(fd) != 0) failed = true;
    if (failed) {
        ::unlinkat(folder, name.c_str(), 0);
        errno = savedErrno;
        fileFailure("The result could not be stored", destination);
    }
}

// Moves the downloaded file to `destination`, whose folder must be a folder
// itself and not a link to one; an existing destination is never replaced.
void moveResult(const std::filesystem::path& from, const std::filesystem::path& destination) {
    const std::filesystem::path parent = destination.has_parent_path() ? destination.parent_path() : ".";
    // O_NOFOLLOW refuses a link as the last part of the path; links further up are still followed.
    // A parent that does not exist ends in the same error.
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) notARegularFolder();
    // Closes the descriptor on each way out, including the exceptions thrown below.
    struct FolderCloser {
        int fd;
        ~FolderCloser() { ::close(fd); }
    } closer{folder};
    const std::filesystem::path name = destination.filename();
    // A destination that ends in a slash has an empty file name and is refused here.
    if (name.empty() || name == "." || name == "..") notARegularFolder();
    // Checks for an existing file and moves in one step, so no other process can create the
    // destination in between. EXDEV means that the temporary folder is on another file system, and
    // only then is the file copied.
    if (::renameat2(AT_FDCWD, from.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EXDEV) fileFailure("The result could not be stored", destination);
    copyInto(from, folder, name, destination);
}

// A file that cannot be opened gives an empty body, so the caller can still report the HTTP
// status.
std::string readBody(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) return {};
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

// The interface a zone names: a number or an interface's name, as typed
// ("%en0") or as a URL writes it ("%25en0").
std::optional<unsigned> interfaceIndex(const std::string& zone) {
    const auto read = [](const std::string& text) -> std::optional<unsigned> {
        if (text.empty()) return std::nullopt;
        if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // Nine digits reach at most 999,999,999, which fits an unsigned int, so neither stoul
            // nor the cast can overflow. 0 is not a valid interface index.
            if (text.size() > 9) return std::nullopt;
            const unsigned number = static_cast<unsigned>(std::stoul(text));
            return number != 0 ? std::optional(number) : std::nullopt;
        }
        const unsigned index = ::if_nametoindex(text.c_str());
        return index != 0 ? std::optional(index) : std::nullopt;
    };
    // The URL form is tried first: "25en0" is looked up as "en0". For plain "25" nothing is left
    // after the prefix, so the whole text is read as interface 25.
    if (zone.starts_with("25")) {
        if (const auto unescaped = read(zone.substr(2))) return unescaped;
    }
    return read(zone);
}

}  // namespace

// The object lives until the program ends, so the reference can be used as a default argument or
// kept.
const HttpClient::Options& RemoteClient::defaultSession() {
    static const HttpClient::Options options{};
    return options;
}

RemoteClient::RemoteClient(std::string baseURL, std::string secret, std::optional<RemotePairing> pairing,
                           std::shared_ptr<const RemoteSession> connection)
    : baseURL_(std::move(baseURL)), secret_(std::move(secret)), pairing_(std::move(pairing)),
      connection_(std::move(connection)) {}

std::optional<RemoteClient> RemoteClient::make(std::string_view host, std::uint16_t port, std::string secret,
                                               std::optional<RemotePairing> pairing,
                                               const HttpClient::Options& session) {
    std::string address(host);
    HttpClient::Options options = session;
    // A zone is no part of the URL. "[fe80::1%eth0]" is split into the address "[fe80::1]" and the
    // index of eth0, which goes into the connection's options; an unknown interface gives none.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
        if (const auto percent = address.find('%'); percent != std::string::npos) {
            const auto scope = interfaceIndex(address.substr(percent + 1, address.size() - percent - 2));
            if (!scope) return std::nullopt;
            options.interfaceScope = *scope;
            address = address.substr(0, percent) + "]";
        }
    }
    // From here host views the local text without its zone, so the comparison below uses exactly
    // what went into the URL.
    host = address;
    const std::string text = "https://" + address + ":" + std::to_string(port) + "/v1/";
    const auto url = Url::parseAbsolute(text);
    if (!url || url->host().empty() || !url->userInfo().empty() || url->query() || url->fragment()) {
        return std::nullopt;
    }
    // The host must be all there is before the port: anything else would move
    // requests to another place.
    std::string_view bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    if (url->host() != bare || url->port() != static_cast<int>(port) || url->path() != "/v1/") return std::nullopt;

    std::optional<std::string> fingerprint;
    // Copied before pairing is moved into the client below. Without a pairing the session gets no
    // fingerprint, and request() then refuses every authorized call.
    if (pairing) fingerprint = pairing->fingerprint;
    auto connection = std::make_shared<const RemoteSession>(std::move(options), std::move(fingerprint));
    return RemoteClient(text, std::move(secret), std::move(pairing), std::move(connection));
}

HttpRequest RemoteClient::request(std::string method, const std::string& path, bool authorized) const {
    HttpRequest request;
    request.method = std::move(method);
    request.url = baseURL_ + path;
    request.idleTimeout = requestTimeout;
    if (authorized) {
        // Checked before anything is sent: a secret never travels to a
        // computer whose certificate is not pinned.
        if (!pairing_) throw RemoteTrustError(RemoteTrustError::Case::unpaired);
        // An empty secret is reported here and not sent as an empty bearer token.
        if (secret_.empty()) throw KeychainSecretError::missing();
        request.headers.emplace_back("Authorization", "Bearer " + secret_);
    }
    return request;
}

// Has to leave by an exception on every path, because send() returns nothing after calling it.
// Only an HttpError is looked at; anything else, such as a cancellation, passes through unchanged.
void RemoteClient::rethrowTransfer(std::exception_ptr failure) const {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError&) {
        // A rejected certificate shows up as a failed transfer, so the connection is asked whether
        // that was the cause.
        if (connection_->rejected()) throw RemoteTrustError(RemoteTrustError::Case::certificateChanged);
        throw;
    }
}

HttpResponse RemoteClient::send(const HttpRequest& request, std::stop_token stop) const {
    try {
        return connection_->send(request, stop);
    } catch (...) {
        rethrowTransfer(std::current_exception());
    }
}

RemoteHello RemoteClient::hello(std::stop_token stop) const {
    // Sent without the secret, so it also works before the computers are paired.
    const HttpResponse answer = send(request("GET", "hello", false), stop);
    check(answer.status, answer.body);
    return decodeReply<RemoteHello>(answer.body, RemoteHello::fromJson);
}

RemoteStatus RemoteClient::status(std::stop_token stop) const {
    const HttpResponse answer = send(request("GET", "status", true), stop);
    check(answer.status, answer.body);
    return decodeReply<RemoteStatus>(answer.body, RemoteStatus::fromJson);
}

RemoteSubmitOutcome RemoteClient::submit(const RemoteJobManifest& manifest, std::stop_token stop) const {
    HttpRequest post = request("POST", "jobs", true);
    post.headers.emplace_back("Content-Type", "application/json");
    post.body = RemoteJSON::encode(manifest);
    const HttpResponse answer = send(post, stop);
    // These four statuses are all answers to a submission, a refusal included, and become outcomes
    // instead of exceptions.
    switch (answer.status) {
    case 200: return RemoteSubmitOutcome::known(decodeReply<RemoteJobStatus>(answer.body, RemoteJobStatus::fromJson));
    case 202: return RemoteSubmitOutcome::accepted(RemoteJSON::decode<RemoteAccepted>(answer.body).id);
    case 409: return RemoteSubmitOutcome::busy(RemoteJSON::decode<RemoteBusy>(answer.body).busyWith);
    case 422: return RemoteSubmitOutcome::refused(reason(answer.body));
    default: break;
    }
    check(answer.status, answer.body);
    // Reached only by a success status with no meaning here, such as 204, since check() has thrown
    // for the rest.
    throw RemoteClientError::unexpected(answer.status, reason(answer.body));
}

void RemoteClient::upload(const std::filesystem::path& file, const std::string& name, const Uuid& job,
                          const Progress& progress, std::stop_token stop) const {
    // The name is percent-encoded so that its characters cannot alter the path.
    HttpRequest put = request("PUT", jobPath(job) + "/inputs/" + percentEncode(name), true);
    put.headers.emplace_back("Content-Type", "application/octet-stream");
    put.bodyFile = file;
    if (progress) put.uploadProgress = progress;
    const HttpResponse answer = send(put, stop);
    check(answer.status, answer.body);
}

RemoteJobStatus RemoteClient::start(const Uuid& job, std::stop_token stop) const {
    HttpRequest post = request("POST", jobPath(job) + "/start", true);
    // An empty body still needs its length, or servers take the request as malformed.
    post.headers.emplace_back("Content-Length", "0");
    const HttpResponse answer = send(post, stop);
    // Tested before check(), which would turn it into a general unexpected-status error.
    if (answer.status == 422) throw RemoteClientError::notReady(reason(answer.body));
    check(answer.status, answer.body);
    return decodeReply<RemoteJobStatus>(answer.body, RemoteJobStatus::fromJson);
}

std::optional<RemoteJobStatus> RemoteClient::job(const Uuid& job, std::stop_token stop,
                                                 std::chrono::milliseconds idleTimeout) const {
    HttpRequest get = request("GET", jobPath(job), true);
    // A caller can shorten the wait but not extend it beyond requestTimeout; zero or a negative
    // value becomes 1 ms.
    get.idleTimeout = std::clamp<std::chrono::milliseconds>(idleTimeout, std::chrono::milliseconds{1}, requestTimeout);
    const HttpResponse answer = send(get, stop);
    // An unknown job is a normal answer when polling, so it gives none and no exception.
    if (answer.status == 404) return std::nullopt;
    check(answer.status, answer.body);
    return decodeReply<RemoteJobStatus>(answer.body, RemoteJobStatus::fromJson);
}

bool RemoteClient::deleteJob(const Uuid& job, std::stop_token stop) const {
    const HttpResponse answer = send(request("DELETE", jobPath(job), true), stop);
    // False says that the worker had no such job, so deleting twice is not an error.
    if (answer.status == 404) return false;
    check(answer.status, answer.body);
    return true;
}

void RemoteClient::download(const std::string& output, const Uuid& job, const std::filesystem::path& destination,
                            std::int64_t maximumBytes, std::stop_token stop) const {
    // The name goes into the path unescaped, so only known result names are let through. A limit
    // above 0 also keeps the cast to an unsigned type below correct.
    if (!RemoteResults::allNames().contains(output) || maximumBytes <= 0) {
        throw RemoteClientError::invalidResult("Unexpected result file name or size limit.");
    }
    HttpRequest get = request("GET", jobPath(job) + "/outputs/" + output, true);
    // Announced or received, a body past the limit ends the transfer.
    get.maxBodyBytes = maximumBytes;

    // Removed with whatever is in it when this call ends.
    const TemporaryFolder scratch("velmarin-result-");
    const std::filesystem::path temporary = scratch.path() / "body";
    HttpResponseHead head;
    try {
        head = connection_->download(get, temporary, {}, stop);
    } catch (const HttpError& error) {
        // Tested first, because rethrowTransfer() would pass it on as a plain transfer error.
        if (error.kind() == HttpError::Kind::bodyTooLarge) tooLarge();
        rethrowTransfer(std::current_exception());
    }
    // A stop that arrives just as the transfer ends still counts, and nothing is moved to the
    // destination.
    if (stop.stop_requested()) throw CancellationError();

    std::error_code sizeError;
    const auto size = std::filesystem::file_size(temporary, sizeError);
    // The stored file is measured as well, whatever the transfer reported; a size that cannot be
    // read is treated as too large.
    if (sizeError || size > static_cast<std::uintmax_t>(maximumBytes)) tooLarge();

    // Only 200 carries a result. The body of any other answer is in the temporary file too, and is
    // read back below for the worker's reason.
    if (head.status == 200) {
        moveResult(temporary, destination);
        return;
    }
    const std::string body = readBody(temporary);
    check(head.status, body);
    throw RemoteClientError::unexpected(head.status, reason(body));
}

}  // namespace velmarin
