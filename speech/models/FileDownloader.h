#pragma once

#include "speech/models/DownloadConfig.h"
#include "speech/models/HFClient.h"
#include "speech/models/RemoteFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmarin {

// Makes one file of a model repository present in the local model folder:
// fetched from the hub's resolve address into a partial file beside the
// destination (D + ".partial", with its resume validator in P + ".etag"),
// resumed with Range/If-Range, retried when transient, refused when it looks
// like an error page, is empty or has the wrong size, and only then moved
// into place. Calls block the calling thread; a stopped token ends them
// promptly with a cancellation.
namespace FileDownloader {

enum class Outcome {
    alreadyPresent,  // something stood at the destination; nothing was done
    createdEmpty,    // listed size 0: an empty file, no request
    downloaded,      // transferred and moved into place
};

// (bytes of the partial file so far, expected total or -1); any thread.
using ByteProgress = std::function<void(std::int64_t written, std::int64_t expectedTotal)>;
using ResponseHandler = std::function<void(const HttpResponseHead& response)>;
// Before a transfer is tried again: its attempt (2 and up) of how many; any thread.
using RetryNotice = std::function<void(int attempt, int maxAttempts)>;

// Tries of one file's transfer before its error is thrown.
inline constexpr int fileAttempts = 4;

// `repo` is the repository path before registry mapping; `revision` the one
// to fetch. `configuration` null: HFClient::session(). Throws ModelDownloadError,
// ModelRegistry::Error, HttpError (after the retries), file-system errors, or
// a cancellation (HttpCancelled, CancellationError).
Outcome ensure(const RemoteFile& file, std::string_view repo, const std::filesystem::path& destination,
               std::string_view revision, bool recoveringBlockedPaths, const DownloadConfig& config,
               const HubSession* configuration, const ByteProgress& onBytes, std::stop_token stop = {},
               const RetryNotice& onRetry = {});

// The retried transfer of one file into `partialFile`; returns it complete
// and validated.
std::filesystem::path download(const HttpRequest& request, std::string_view path, std::int64_t expectedSize,
                               const std::filesystem::path& partialFile, const ByteProgress& onProgress,
                               int maxAttempts, double minBackoff, const DownloadConfig& config,
                               const HubSession& session, std::stop_token stop, const RetryNotice& onRetry = {});

// One transfer written straight into `destination` (a 206 appends after
// `resumeOffset` bytes, any other 2xx rewrites it; other statuses write
// nothing) with a stall watchdog: fewer than `minStallBytes` in a window of
// `stallWindow` seconds cancels it with ModelDownloadError::stalled (either one
// below 1 or 0 turns the watchdog off). `onResponse` sees every response head
// before its body. Returns the response whatever its status.
HttpResponseHead streamDownload(const HttpRequest& request, const std::filesystem::path& destination,
                                std::int64_t resumeOffset, std::string_view path, std::int64_t minStallBytes,
                                double stallWindow, const HubSession& session, const ByteProgress& onProgress,
                                const ResponseHandler& onResponse, std::stop_token stop);

// Throws ModelDownloadError::invalidArtifact for an HTML content type, an empty
// file, a file starting with markup, or (expectedSize above 0) another size.
void validateDownloadedArtifact(const std::filesystem::path& file, const HttpResponseHead* response,
                                std::string_view path, std::int64_t expectedSize);

// Bytes; 0 when absent or unreadable.
std::int64_t fileSize(const std::filesystem::path& file);
// Deletes a partial file and its validator; failures are ignored.
void clearPartialDownload(const std::filesystem::path& partialFile);
// A strong ETag, else Last-Modified, else none.
std::optional<std::string> resumeValidator(const HttpResponseHead& response);

std::filesystem::path partialFileFor(const std::filesystem::path& destination);
std::filesystem::path validatorFileFor(const std::filesystem::path& partialFile);

}  // namespace FileDownloader
}  // namespace velmarin
