/*
 * Builds the download stack's errors, fixing the text for people at construction and keeping the
 * raw parts in fields for callers that classify. The main error's constructor is private, so each
 * case comes from a static factory, which passes its kind and finished text and then fills in just
 * the fields that case uses; the others keep their defaults (0, empty or null). The factories take
 * their strings by value and move them into the fields once the text has been put together from
 * them.
 */
#include "speech/models/ModelDownloadError.h"

#include "support/ErrorText.h"

#include <cmath>
#include <cstdint>

namespace velmarin {

HttpStatusError::HttpStatusError(int status)
    : std::runtime_error("The server answered with HTTP status " + std::to_string(status) + "."), status_(status) {}

ModelDownloadError::ModelDownloadError(Kind kind, std::string description)
    : std::runtime_error(description), kind_(kind) {}

ModelDownloadError ModelDownloadError::rateLimited(int statusCode, std::string message) {
    ModelDownloadError error(Kind::rateLimited, "Hugging Face rate limit encountered: " + message);
    error.statusCode_ = statusCode;
    error.message_ = std::move(message);
    return error;
}

// The cause is kept twice, as text inside what() and as the exception itself, so a caller can
// rethrow it to learn its type, an HttpStatusError for example.
ModelDownloadError ModelDownloadError::downloadFailed(std::string path, std::exception_ptr underlying) {
    ModelDownloadError error(Kind::downloadFailed,
                             "Failed to download " + path + ": " + errorText(underlying, "An unknown error occurred."));
    // Moved only now, because the text above still reads the path; moving it earlier would leave a
    // gap in the message.
    error.path_ = std::move(path);
    error.underlying_ = std::move(underlying);
    return error;
}

ModelDownloadError ModelDownloadError::modelNotFound(std::string path) {
    ModelDownloadError error(Kind::modelNotFound, "Model file not found: " + path);
    error.path_ = std::move(path);
    return error;
}

ModelDownloadError ModelDownloadError::htmlErrorResponse(std::string path, std::string snippet) {
    ModelDownloadError error(Kind::htmlErrorResponse, "HuggingFace returned HTML instead of JSON for " + path +
                                                          " (rate limit or server issue): " + snippet);
    error.path_ = std::move(path);
    error.snippet_ = std::move(snippet);
    return error;
}

ModelDownloadError ModelDownloadError::invalidArtifact(std::string path, std::string reason) {
    ModelDownloadError error(Kind::invalidArtifact,
                             "Downloaded artifact for " + path + " is invalid (" + reason + "); refusing to cache it.");
    error.path_ = std::move(path);
    error.reason_ = std::move(reason);
    return error;
}

ModelDownloadError ModelDownloadError::stalled(std::string path, double window) {
    // Whole seconds toward zero; a window too large for a count is shown as it is.
    const double whole = std::trunc(window);
    // The cast to int64 is defined only within that type's range, so infinities, NaN and
    // magnitudes near 2^63 (about 9.22e18) take the floating-point to_string instead. A window of
    // 45.9 gives "45".
    const std::string seconds = std::isfinite(whole) && std::fabs(whole) < 9.2e18
                                    ? std::to_string(static_cast<std::int64_t>(whole))
                                    : std::to_string(whole);
    ModelDownloadError error(Kind::stalled, "Download of " + path + " stalled (no meaningful progress for " + seconds +
                                                "s); cancelled for retry.");
    error.path_ = std::move(path);
    // Keeps the fraction that the text drops: 45.9 here, 45 in what().
    error.window_ = window;
    return error;
}

ModelDownloadError ModelDownloadError::networkDisabled(std::string operation) {
    ModelDownloadError error(Kind::networkDisabled, "Sonquill offline mode: " + operation + " blocked");
    error.operation_ = std::move(operation);
    return error;
}

ModelDownloadError ModelDownloadError::modelMissing(std::string repo, std::vector<std::string> missing) {
    std::string list;
    // The separator goes in once the list has text, so "a" and "b" give "a, b" with nothing
    // trailing.
    for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
    ModelDownloadError error(Kind::modelMissing,
                             "Sonquill offline mode: required models missing for " + repo + ": " + list);
    error.repo_ = std::move(repo);
    error.missing_ = std::move(missing);
    return error;
}

// The status is not checked here; passing only 401 or 403 is up to the caller.
ModelDownloadError ModelDownloadError::accessDenied(std::string path, int statusCode) {
    ModelDownloadError error(Kind::accessDenied, "The model hub refused access to " + path + " (HTTP " +
                                                     std::to_string(statusCode) +
                                                     "): accept the model's conditions on the hub and send an "
                                                     "access token with the request.");
    error.path_ = std::move(path);
    error.statusCode_ = statusCode;
    return error;
}

ModelDownloadError ModelDownloadError::invalidResponse() {
    return ModelDownloadError(Kind::invalidResponse, "Received an invalid response from Hugging Face.");
}

}  // namespace velmarin
