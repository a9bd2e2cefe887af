#pragma once

#include <stdexcept>
#include <string>

namespace velmarin {

// The failures of every request to the sharing site or a publish site; what()
// is the text shown to the user. A cancelled request is never one of these.
class ExchangeError : public std::runtime_error {
public:
    enum class Kind {
        refused,      // an answer outside 200 to 299, with the site's reason or our own text
        unreachable,  // the request could not be sent or answered
        unreadable,   // an answer we could not read
        fileChanged,  // the archive on disk no longer matches what was announced
        damaged,      // a downloaded archive's digest or length does not match the catalogue's
    };

    // status: the HTTP status; message: the text shown, as it stands.
    static ExchangeError refused(int status, std::string message);
    // why: the transport failure's own description.
    static ExchangeError unreachable(std::string why);
    static ExchangeError unreadable();
    static ExchangeError fileChanged();
    static ExchangeError damaged();

    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }                   // refused; 0 otherwise
    const std::string& payload() const noexcept { return payload_; }  // refused's message, unreachable's why

    friend bool operator==(const ExchangeError& a, const ExchangeError& b) noexcept {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.payload_ == b.payload_;
    }

private:
    ExchangeError(Kind kind, int status, std::string payload, const std::string& text)
        : std::runtime_error(text), kind_(kind), status_(status), payload_(std::move(payload)) {}

    Kind kind_;
    int status_;
    std::string payload_;
};

}  // namespace velmarin
