#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace velmarin {

// A feed could not be read; what() is the text shown to the user.
class FeedError : public std::runtime_error {
public:
    enum class Kind {
        invalidXML,  // detail: the XML parser's description and the line
        httpStatus,  // code: the HTTP status outside 200 to 299
        notAFeed,
        noFeedLinkFound,
        emptyResponse,
        unsupportedAddress,  // detail: the address; only http and https are read
        tooLarge,            // the body passed the size limit
    };

    static FeedError invalidXML(const std::string& detail);
    // Elements nested deeper than `depth`, first at `line`: kind invalidXML.
    static FeedError tooDeep(std::size_t depth, long line);
    static FeedError httpStatus(int code);
    static FeedError notAFeed();
    static FeedError noFeedLinkFound();
    static FeedError emptyResponse();
    static FeedError unsupportedAddress(const std::string& address);
    static FeedError tooLarge(std::int64_t limitBytes);

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    int code() const noexcept { return code_; }

    friend bool operator==(const FeedError& a, const FeedError& b) noexcept {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.code_ == b.code_;
    }

private:
    FeedError(Kind kind, std::string detail, int code, const std::string& text);

    Kind kind_;
    std::string detail_;
    int code_ = 0;
};

}  // namespace velmarin
