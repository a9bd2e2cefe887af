#pragma once

#include <stdexcept>
#include <string>

namespace velmarin {

class ExchangeError;

// The failures of publishing to one of the user's sites; what() is the text
// shown. Sites are named by the name the user gave them, never by address.
class PublishError : public std::runtime_error {
public:
    enum class Kind { noToken, refused, unreachable, unreadable, newerProtocol, notThisPodcast, damaged };

    static PublishError noToken(const std::string& site);
    static PublishError refused(const std::string& text);
    static PublishError unreachable(const std::string& site, const std::string& why);
    static PublishError unreadable(const std::string& site);
    static PublishError newerProtocol(const std::string& site);
    static PublishError notThisPodcast(const std::string& site);
    static PublishError damaged();

    // An uploader failure in publishing's words, naming `site`.
    static PublishError from(const ExchangeError& error, const std::string& site);

    Kind kind() const noexcept { return kind_; }
    const std::string& site() const noexcept { return site_; }      // empty for refused and damaged
    const std::string& detail() const noexcept { return detail_; }  // refused's text, unreachable's why

    friend bool operator==(const PublishError& a, const PublishError& b) noexcept {
        return a.kind_ == b.kind_ && a.site_ == b.site_ && a.detail_ == b.detail_;
    }

private:
    PublishError(Kind kind, std::string site, std::string detail, const std::string& text)
        : std::runtime_error(text), kind_(kind), site_(std::move(site)), detail_(std::move(detail)) {}

    Kind kind_;
    std::string site_;
    std::string detail_;
};

}  // namespace velmarin
