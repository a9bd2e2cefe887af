/*
 * Brings one model file to its destination by way of a partial file beside it, so an interrupted
 * transfer can go on where it stopped. ensure prepares the request and calls download, which runs
 * attempt under the retry policy. What one attempt leaves for the next lives on disk: the partial
 * bytes and a validator file naming the remote version they belong to. Only a partial that passed
 * validation is renamed into place.
 */
#include "speech/models/FileDownloader.h"

#include "speech/SpeechLog.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelDownloadError.h"
#include "speech/models/ModelRegistry.h"
#include "speech/models/RetryPolicy.h"
#include "support/JsonFile.h"
#include "support/Text.h"
#include "support/Url.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace velmarin::FileDownloader {
namespace fs = std::filesystem;
namespace {

using ModelCache::anythingAt;
using ModelCache::logger;

// The error-code overload keeps a failed removal from throwing, so it can be used while another
// error is being handled.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

std::string lowercasedAscii(std::string text) {
    // Taking the character as unsigned matters: tolower is undefined for negative values, which
    // bytes above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The validator file's text, trimmed; none when it cannot be read as UTF-8.
std::optional<std::string> readValidator(const fs::path& file) {
    try {
        const std::string bytes = readFile(file);
        if (!text::isValidUtf8(bytes)) return std::nullopt;
        return text::trimmed(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One attempt at one file; returns the complete, validated partial file.
fs::path attempt(int number, const HttpRequest& prepared, std::string_view path, std::int64_t expectedSize,
                 const fs::path& partial, const ByteProgress& onProgress, const DownloadConfig& config,
                 const HubSession& session, std::stop_token stop) {
    if (HFClient::offlineMode()) throw ModelDownloadError::networkDisabled("download(" + std::string(path) + ")");
    // Works on a copy, so the range headers of one attempt do not pile up in the next.
    HttpRequest request = prepared;
    const fs::path validatorFile = validatorFileFor(partial);
    const std::int64_t existing = fileSize(partial);
    const std::optional<std::string> validator = readValidator(validatorFile);
    std::int64_t resumeOffset = 0;
    // Without a validator nothing shows which remote version the bytes came from, so they are
    // dropped and the transfer starts at byte 0.
    if (!validator) {
        if (existing > 0) clearPartialDownload(partial);
    } else if (existing <= 0) {
        // Nothing to resume from.
    } else if (validator->empty()) {
        clearPartialDownload(partial);
    } else if (expectedSize >= 1 && existing >= expectedSize) {
        // All the bytes are already here, so a local check can finish the job without a request.
        // If it fails, the partial is cleared and this same attempt fetches the file from the
        // start.
        try {
            validateDownloadedArtifact(partial, nullptr, path, expectedSize);
            removeQuietly(validatorFile);
            return partial;
        } catch (const ModelDownloadError&) {
            clearPartialDownload(partial);
        }
    } else {
        // Offsets count from zero, so 1000 bytes on disk ask for "bytes=1000-". If-Range makes the
        // server send the whole file with status 200 instead when the validator no longer matches.
        request.headers.emplace_back("Range", "bytes=" + std::to_string(existing) + "-");
        request.headers.emplace_back("If-Range", *validator);
        logger().info("Resuming " + std::string(path) + " from byte " + std::to_string(existing) + " (attempt " +
                      std::to_string(number) + ")");
        resumeOffset = existing;
    }

    const ResponseHandler updateValidator = [&validatorFile](const HttpResponseHead& response) {
        // A 206 continues the version already recorded, and an error says nothing about the file,
        // so both leave the validator alone. Any other success starts a new body and must replace
        // or remove it, or a later resume could join two versions.
        if (response.status == 206 || !response.isSuccess()) return;
        if (const auto value = resumeValidator(response)) {
            try {
                writeFileAtomically(validatorFile, *value);
            } catch (const std::exception&) {
                // Without a validator the next attempt starts over; nothing worse.
            }
        } else {
            removeQuietly(validatorFile);
        }
    };
    const HttpResponseHead response = streamDownload(request, partial, resumeOffset, path, config.minStallBytes,
                                                     config.stallWindow, session, onProgress, updateValidator, stop);
    const int status = response.status;
    // The partial and its validator stay, so a later attempt can resume. A wait requested by the
    // server travels with the error as a hint to the retry policy.
    if (status == 429 || status == 503) {
        auto error = ModelDownloadError::rateLimited(
            status, "Rate limited while downloading " + std::string(path) + " (HTTP " + std::to_string(status) + ")");
        if (const auto wait = HFClient::retryAfter(response))
            throw RetryPolicy::RetryAfterHint(std::make_exception_ptr(error), *wait);
        throw error;
    }
    // The offset does not suit the remote file; with the partial kept, the next attempt would ask
    // for the same range again.
    if (status == 416) {
        clearPartialDownload(partial);
        throw ModelDownloadError::invalidArtifact(std::string(path), "server rejected resume range (416)");
    }
    if (status == 401 || status == 403) throw ModelDownloadError::accessDenied(std::string(path), status);
    if (!response.isSuccess())
        throw ModelDownloadError::downloadFailed(std::string(path), std::make_exception_ptr(HttpStatusError(status)));
    try {
        // A rejected body is deleted before the error goes on, so that no later attempt resumes
        // from bad bytes.
        validateDownloadedArtifact(partial, &response, path, expectedSize);
    } catch (...) {
        clearPartialDownload(partial);
        throw;
    }
    removeQuietly(validatorFile);
    return partial;
}

}  // namespace

// For "a.bin" the partial is "a.bin.partial" and its validator "a.bin.partial.etag", all in one
// directory, so the final step is a plain rename.
fs::path partialFileFor(const fs::path& destination) { return fs::path(destination.string() + ".partial"); }

fs::path validatorFileFor(const fs::path& partialFile) { return fs::path(partialFile.string() + ".etag"); }

// A missing or unreadable file counts as 0 bytes, which attempt treats as nothing to resume.
std::int64_t fileSize(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

void clearPartialDownload(const fs::path& partialFile) {
    removeQuietly(partialFile);
    removeQuietly(validatorFileFor(partialFile));
}

// Weak tags, marked "W/", do not promise identical bytes and cannot be used with If-Range, so the
// modification date stands in for them.
std::optional<std::string> resumeValidator(const HttpResponseHead& response) {
    if (auto tag = response.header("ETag"); tag && tag->rfind("W/", 0) != 0) return tag;
    return response.header("Last-Modified");
}

void validateDownloadedArtifact(const fs::path& file, const HttpResponseHead* response, std::string_view path,
                                std::int64_t expectedSize) {
    // The response is null when a partial from an earlier run is checked without a request; the
    // header test is then left out.
    if (response) {
        if (const auto type = response->header("Content-Type")) {
            const std::string lower = lowercasedAscii(*type);
            if (lower.find("text/html") != std::string::npos)
                throw ModelDownloadError::invalidArtifact(std::string(path), "server returned Content-Type: " + lower);
        }
    }
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size == 0) throw ModelDownloadError::invalidArtifact(std::string(path), "empty file");
    if (std::ifstream input{file, std::ios::binary}) {
        std::string head(512, '\0');
        input.read(head.data(), static_cast<std::streamsize>(head.size()));
        // A file shorter than 512 bytes fills only part of the buffer; the rest must not be
        // inspected.
        head.resize(static_cast<std::size_t>(input.gcount()));
        if (HFClient::looksLikeHTML(head))
            throw ModelDownloadError::invalidArtifact(std::string(path), "response body begins with HTML markup");
    }
    // An expected size of 0 or less means unknown and skips the comparison.
    if (expectedSize > 0 && static_cast<std::uint64_t>(expectedSize) != size)
        throw ModelDownloadError::invalidArtifact(
            std::string(path),
            "size mismatch (expected " + std::to_string(expectedSize) + " bytes, got " + std::to_string(size) + ")");
}

fs::path download(const HttpRequest& request, std::string_view path, std::int64_t expectedSize,
                  const fs::path& partialFile, const ByteProgress& onProgress, int maxAttempts, double minBackoff,
                  const DownloadConfig& config, const HubSession& session, std::stop_token stop,
                  const RetryNotice& onRetry) {
    return RetryPolicy::withRetry(
        path, maxAttempts, minBackoff, logger(), *session.retrySleeper, stop, [&](int number) {
            // The notice goes out before the transfer restarts, from the second try on.
            if (number > 1 && onRetry) onRetry(number, maxAttempts);
            return attempt(number, request, path, expectedSize, partialFile, onProgress, config, session, stop);
        });
}

Outcome ensure(const RemoteFile& file, std::string_view repo, const fs::path& destination, std::string_view revision,
               bool recoveringBlockedPaths, const DownloadConfig& config, const HubSession* configuration,
               const ByteProgress& onBytes, std::stop_token stop, const RetryNotice& onRetry) {
    // Anything at the destination counts as done; its size and content are not checked.
    if (anythingAt(destination)) return Outcome::alreadyPresent;
    if (recoveringBlockedPaths)
        ModelCache::createDirectoryRobustly(destination.parent_path());
    else
        fs::create_directories(destination.parent_path());
    // Made locally because validation rejects empty files.
    if (file.size == 0) {
        std::ofstream{destination, std::ios::binary};
        return Outcome::createdEmpty;
    }

    const HubSession& session = configuration ? *configuration : HFClient::session();
    const Url address = ModelRegistry::resolveModel(repo, percentEncode(file.path, "/!$&'()*+,;=:@"), revision);
    HttpRequest request;
    request.url = address.text();
    request.headers = HFClient::authorizationHeaders(address);
    // The clamp keeps the conversion to whole milliseconds in range: 1800 s becomes 1800000, and
    // zero or negative settings become 1 ms.
    request.idleTimeout = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::clamp(config.timeout, 0.001, 1.0e9) * 1000));

    const fs::path partial = partialFileFor(destination);
    download(request, file.path, file.size, partial, onBytes, fileAttempts, 1, config, session, stop, onRetry);
    // Something may have appeared here during the transfer, and a file cannot be renamed over a
    // directory. A failed removal is ignored; if it still blocks the rename, that call throws.
    if (anythingAt(destination)) {
        std::error_code ignored;
        fs::remove_all(destination, ignored);
    }
    fs::rename(partial, destination);
    return Outcome::downloaded;
}

}  // namespace velmarin::FileDownloader
