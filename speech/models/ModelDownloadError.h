#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmarin {

// An HTTP status outside 200…299 as the underlying error of a failed download.
class HttpStatusError : public std::runtime_error {
public:
    explicit HttpStatusError(int status);
    int status() const noexcept { return status_; }

private:
    int status_;
};

// The one error of the model store's download stack. what() is the text shown
// to people; the fields of each case are kept for callers that classify.
// Unrelated to the episode audio downloader's errors.
class ModelDownloadError : public std::runtime_error {
public:
    enum class Kind {
        rateLimited,
        downloadFailed,
        modelNotFound,
        htmlErrorResponse,
        invalidArtifact,
        stalled,
        networkDisabled,
        modelMissing,
        invalidResponse,
        accessDenied,  // HTTP 401 or 403: a gated repository without an accepted token
    };

    static ModelDownloadError rateLimited(int statusCode, std::string message);
    static ModelDownloadError downloadFailed(std::string path, std::exception_ptr underlying);
    static ModelDownloadError modelNotFound(std::string path);
    static ModelDownloadError htmlErrorResponse(std::string path, std::string snippet);
    static ModelDownloadError invalidArtifact(std::string path, std::string reason);
    // `window` in seconds.
    static ModelDownloadError stalled(std::string path, double window);
    static ModelDownloadError networkDisabled(std::string operation);
    static ModelDownloadError modelMissing(std::string repo, std::vector<std::string> missing);
    static ModelDownloadError invalidResponse();
    // `path`: the repository or file asked for; `statusCode` 401 or 403.
    static ModelDownloadError accessDenied(std::string path, int statusCode);

    Kind kind() const noexcept { return kind_; }
    int statusCode() const noexcept { return statusCode_; }
    const std::string& message() const noexcept { return message_; }
    // The file or resource concerned (a file's path inside its repository).
    const std::string& path() const noexcept { return path_; }
    const std::exception_ptr& underlying() const noexcept { return underlying_; }
    const std::string& snippet() const noexcept { return snippet_; }
    const std::string& reason() const noexcept { return reason_; }
    double window() const noexcept { return window_; }
    const std::string& operation() const noexcept { return operation_; }
    const std::string& repo() const noexcept { return repo_; }
    const std::vector<std::string>& missing() const noexcept { return missing_; }

    std::string errorDescription() const { return what(); }

private:
    ModelDownloadError(Kind kind, std::string description);

    Kind kind_;
    int statusCode_ = 0;
    std::string message_;
    std::string path_;
    std::exception_ptr underlying_;
    std::string snippet_;
    std::string reason_;
    double window_ = 0;
    std::string operation_;
    std::string repo_;
    std::vector<std::string> missing_;
};

}  // namespace velmarin
