/*
 * Uploads a package to the sharing site in parts. submit() hashes the file, takes up an earlier
 * submission or announces a new one, sends the parts still missing and asks the site to complete
 * it. The site's answers drive the work: each is parsed into a SubmissionStanding, from which the
 * parts to send and their places in the file are worked out. Sending a part and completing are
 * retried after some errors; announcing is tried once. The file is reopened after hashing and read
 * part by part, so a file that has become too short surfaces as fileChanged.
 */
#include "sharing/ExchangeClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "sharing/ExchangeError.h"
#include "sharing/ExchangeRequests.h"
#include "support/CancellationError.h"
#include "support/FileDescriptor.h"
#include "support/Sha256.h"

namespace velmarin {

std::string SubmissionProgress::text() const {
    switch (kind) {
    case Kind::hashing: return "hashing";
    case Kind::announcing: return "announcing";
    case Kind::announced: return "announced(id: \"" + id + "\")";
    case Kind::sending:
        return "sending(part: " + std::to_string(part) + ", parts: " + std::to_string(parts) +
               ", sent: " + std::to_string(sent) + ", total: " + std::to_string(total) + ")";
    case Kind::examining: return "examining";
    }
    return "";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t hashingChunkBytes = 4 * 1024 * 1024;

[[noreturn]] void throwFileError(const char* what, const fs::path& file) {
    // errno is read here, so call this straight after the failing system call, before anything
    // else can overwrite it.
    throw fs::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

FileDescriptor openForReading(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwFileError("Can't open the package", file);
    return FileDescriptor(fd);
}

struct Measured {
    std::int64_t size = 0;
    std::string sha256;
};

// Streams the whole file through one SHA-256; never holds it in memory.
Measured measure(const fs::path& file) {
    const auto input = openForReading(file);
    Sha256Hasher hasher;
    std::string chunk(hashingChunkBytes, '\0');
    Measured measured;
    for (;;) {
        const ssize_t got = ::read(input.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError("Can't read the package", file);
        }
        if (got == 0) break;
        hasher.update(chunk.data(), static_cast<std::size_t>(got));
        // Counts the bytes actually hashed, so size and digest describe the same content.
        measured.size += got;
    }
    measured.sha256 = hasher.finishHex();
    return measured;
}

struct PartSpan {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

// Where a part lies by the site's numbers. Numbers that place it outside any
// file (below 1, overflowing, a negative length) make the answer unreadable.
PartSpan partSpan(const SubmissionStanding& standing, std::int64_t part) {
    // Parts count from 1, and the last one takes what is left. With partSize 5, parts 3 and size
    // 12, part 2 covers bytes 5 to 9, and part 3 starts at 10 with length 12 - 10 = 2.
    PartSpan span;
    if (part < 1 || __builtin_mul_overflow(part - 1, standing.partSize, &span.start)) throw ExchangeError::unreadable();
    if (part < standing.parts) {
        span.length = standing.partSize;
    } else {
        std::int64_t before = 0;
        if (__builtin_mul_overflow(standing.parts - 1, standing.partSize, &before) ||
            __builtin_sub_overflow(standing.size, before, &span.length))
            throw ExchangeError::unreadable();
    }
    // Size 8 with the same three parts of 5 would give 8 - 10 = -2.
    if (span.length < 0) throw ExchangeError::unreadable();
    return span;
}

// Reads exactly the part, or fails with fileChanged when the file no longer holds it.
std::string readPart(int fd, const PartSpan& span, const fs::path& file) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwFileError("Can't read the package", file);
    // Comparing with st_size - start avoids adding two numbers derived from the site's answer,
    // whose sum could overflow; the check before it keeps the difference from going negative.
    if (span.length == 0 || span.start > info.st_size || span.length > info.st_size - span.start)
        throw ExchangeError::fileChanged();
    std::string data(static_cast<std::size_t>(span.length), '\0');
    std::size_t filled = 0;
    while (filled < data.size()) {
        // pread may return fewer bytes than asked, so each turn continues at start + filled. It
        // takes its own offset and leaves the descriptor's position alone.
        const ssize_t got = ::pread(fd, data.data() + filled, data.size() - filled,
                                    static_cast<off_t>(span.start + static_cast<std::int64_t>(filled)));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError("Can't read the package", file);
        }
        // End of file before the part is full: the file shrank after fstat.
        if (got == 0) throw ExchangeError::fileChanged();
        filled += static_cast<std::size_t>(got);
    }
    return data;
}

// An unreachable site is worth another try; of the refusals, only 400, 408 and 500 upwards are, so
// a 404 fails at once.
bool worthRetrying(const ExchangeError& error) {
    if (error.kind() == ExchangeError::Kind::unreachable) return true;
    return error.kind() == ExchangeError::Kind::refused &&
           (error.status() == 400 || error.status() == 408 || error.status() >= 500);
}

void report(const ExchangeClient::Progress& progress, const SubmissionProgress& value) {
    if (progress) progress(value);
}

}  // namespace

ExchangeClient::ExchangeClient(Url site, ExchangeCredential credential, std::shared_ptr<const HttpClient> session)
    : site(std::move(site)), credential(std::move(credential)), session(std::move(session)) {}

ExchangeClient::ExchangeClient(Url site, const std::string& token, std::shared_ptr<const HttpClient> session)
    : ExchangeClient(std::move(site), ExchangeCredential::token(token), std::move(session)) {}

std::string ExchangeClient::hex(std::span<const std::uint8_t> bytes) { return hexString(bytes.data(), bytes.size()); }

std::string ExchangeClient::announcement(const PackageManifest& manifest, std::int64_t size, const std::string& sha256,
                                         const std::string& submitter, const std::string& note) {
    nlohmann::ordered_json body;
    body["size"] = size;
    body["sha256"] = sha256;
    body["submitter"] = submitter;
    body["note"] = note;
    body["manifest"] = manifest.toJson();
    return body.dump();
}

// Requests built here carry the credential, so the calls below go through this method rather than
// using exchangerequests directly.
HttpRequest ExchangeClient::request(std::string method, std::string_view path, std::chrono::seconds idleTimeout) const {
    auto request = exchangerequests::request(std::move(method), exchangerequests::apiURL(site, path), idleTimeout);
    request.headers.emplace_back("Authorization", credential.authorization());
    return request;
}

SubmissionStanding ExchangeClient::answer(const HttpRequest& request, std::stop_token stop) const {
    // Kept outside the try, so transfer errors and refusals pass through with their own kind,
    // which retrying() needs to judge them. Only a body that can't be turned into a standing
    // becomes unreadable, and that is not retried.
    const auto response = exchangerequests::send(*session, request, stop);
    if (!response.isSuccess()) throw exchangerequests::refusal(response.status, response.body, siteName);
    try {
        return SubmissionStanding::fromJson(nlohmann::json::parse(response.body));
    } catch (const std::exception&) {
        throw ExchangeError::unreadable();
    }
}

template <class Attempt>
SubmissionStanding ExchangeClient::retrying(Attempt&& attempt, std::stop_token stop) const {
    // tries counts the attempts made: if attempts were 3, there would be at most two pauses, and
    // the third error would reach the caller. Exceptions other than ExchangeError end the loop at
    // once.
    for (int tries = 1;; ++tries) {
        try {
            return attempt();
        } catch (const ExchangeError& error) {
            if (!worthRetrying(error) || tries >= attempts) throw;
        }
        sleeper->sleep(pause, stop);
    }
}

SubmissionStanding ExchangeClient::standing(const std::string& id, std::stop_token stop) const {
    return answer(request("GET", "submissions/" + id, 60s), stop);
}

SubmissionStanding ExchangeClient::announce(const PackageManifest& manifest, std::int64_t size,
                                            const std::string& sha256, const std::string& submitter,
                                            const std::string& note, std::stop_token stop) const {
    auto post = request("POST", "submissions", 60s);
    post.headers.emplace_back("Content-Type", "application/json");
    post.body = announcement(manifest, size, sha256, submitter, note);
    return answer(post, stop);
}

SubmissionStanding ExchangeClient::send(std::int64_t part, const std::string& id, std::string_view data,
                                        std::stop_token stop) const {
    auto put = request("PUT", "submissions/" + id + "/parts/" + std::to_string(part), 60s);
    put.headers.emplace_back("Content-Type", "application/octet-stream");
    // Covers this part alone, unlike the whole-file digest in the announcement.
    put.headers.emplace_back("X-Content-SHA256", sha256Hex(data));
    put.body = std::string(data);
    return answer(put, stop);
}

SubmissionStanding ExchangeClient::complete(const std::string& id, std::stop_token stop) const {
    // The idle limit is 300 seconds here against 60 for the other calls, so the site may stay
    // silent longer while it finishes.
    auto post = request("POST", "submissions/" + id + "/complete", 300s);
    // A POST without a body still says so; some servers refuse one without a length.
    post.headers.emplace_back("Content-Length", "0");
    return answer(post, stop);
}

SubmissionStanding ExchangeClient::submit(const fs::path& zip, const PackageManifest& manifest,
                                          const std::string& submitter, const std::string& note,
                                          const std::optional<std::string>& resuming, const Progress& progress,
                                          std::stop_token stop) const {
    report(progress, SubmissionProgress::hashing());
    const auto measured = measure(zip);  // runs to its end even when stopped meanwhile
    if (stop.stop_requested()) throw CancellationError();
    report(progress, SubmissionProgress::announcing());

    std::optional<SubmissionStanding> current;
    if (resuming) {
        try {
            auto earlier = standing(*resuming, stop);
            // Only a submission still uploading, with the size just measured, is taken up;
            // anything else leaves current empty and leads to a new announcement.
            if (earlier.status == SubmissionStanding::Status::uploading && earlier.size == measured.size)
                current = std::move(earlier);
        } catch (const ExchangeError&) {
            // A submission we can't ask about is simply announced anew.
        }
    }
    if (!current) current = announce(manifest, measured.size, measured.sha256, submitter, note, stop);
    // Copied, because current is replaced by the answer to each part.
    const std::string id = current->id;
    report(progress, SubmissionProgress::announced(id));

    const auto archive = openForReading(zip);
    // Taken once: later answers update current but not this list.
    const auto toSend = current->toSend();
    if (!toSend.empty()) {
        std::int64_t remaining = 0;
        // Each span is worked out before the first part is sent, so numbers that can't be placed
        // fail early.
        for (const auto part : toSend) {
            const auto span = partSpan(*current, part);
            if (__builtin_add_overflow(remaining, span.length, &remaining)) throw ExchangeError::unreadable();
        }
        // With 12 bytes and parts 2 and 3 missing (5 + 2), this starts at 5; the reports then say
        // 5 and 10, since each comes before its part is sent.
        std::int64_t confirmed = measured.size - remaining;
        for (const auto part : toSend) {
            if (stop.stop_requested()) throw CancellationError();
            report(progress, SubmissionProgress::sending(part, current->parts, confirmed, measured.size));
            const auto span = partSpan(*current, part);
            // Read once outside the retry, so repeated attempts send the same bytes.
            const auto data = readPart(archive.get(), span, zip);
            current = retrying([&] { return send(part, id, data, stop); }, stop);
            confirmed += span.length;
        }
    }
    if (stop.stop_requested()) throw CancellationError();
    report(progress, SubmissionProgress::examining());
    // Also reached when no part was missing, as when an earlier run stopped just before
    // completing.
    return retrying([&] { return complete(id, stop); }, stop);
}

}  // namespace velmarin
