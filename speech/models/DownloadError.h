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
class DownloadError : public std::runtime_error {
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
    };

    static DownloadError rateLimited(int statusCode, std::string message);
    static DownloadError downloadFailed(std::string path, std::exception_ptr underlying);
    static DownloadError modelNotFound(std::string path);
    static DownloadError htmlErrorResponse(std::string path, std::string snippet);
    static DownloadError invalidArtifact(std::string path, std::string reason);
    // `window` in seconds.
    static DownloadError stalled(std::string path, double window);
    static DownloadError networkDisabled(std::string operation);
    static DownloadError modelMissing(std::string repo, std::vector<std::string> missing);
    static DownloadError invalidResponse();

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
    DownloadError(Kind kind, std::string description);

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

} // namespace velmarin
