#pragma once

#include <stdexcept>
#include <string>

namespace velmarin {

// What went wrong talking to another computer's worker interface; what() is the
// text shown to the user, as it stands.
class RemoteClientError : public std::runtime_error {
public:
    enum class Case { notReady, unexpected, invalidResult, unauthorized, notFound, badReply };

    // The worker's reason why a job cannot start, shown alone.
    static RemoteClientError notReady(const std::string& reason);
    // An HTTP status the call does not accept, with the worker's reason (may be empty).
    static RemoteClientError unexpected(int statusCode, const std::string& reason);
    static RemoteClientError invalidResult(const std::string& detail);
    static RemoteClientError unauthorized();
    static RemoteClientError notFound();
    static RemoteClientError badReply();

    Case errorCase() const noexcept { return case_; }
    int statusCode() const noexcept { return statusCode_; }
    // The reason of notReady and unexpected, the detail of invalidResult.
    const std::string& detail() const noexcept { return detail_; }

    friend bool operator==(const RemoteClientError& a, const RemoteClientError& b) noexcept {
        return a.case_ == b.case_ && a.statusCode_ == b.statusCode_ && a.detail_ == b.detail_;
    }

private:
    RemoteClientError(Case errorCase, int statusCode, std::string detail, const std::string& text);

    Case case_;
    int statusCode_ = 0;
    std::string detail_;
};

}  // namespace velmarin
