#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmarin {

// Failures of downloads, the disk-space check and the download worker; what()
// is the text shown to the user.
class DownloadError : public std::runtime_error {
public:
    enum class Kind {
        httpStatus,      // a final answer outside 200 to 299
        notEnoughSpace,  // the free-space check before a download
        noFile,          // the transfer ended without a file
        unknownPodcast,
        unknownEpisode,
        noEnclosure,         // the feed gave the episode no audio link
        diskFull,            // storing the download ran out of space
        unsupportedAddress,  // the audio link (or a redirect) is not http or https
    };

    static DownloadError httpStatus(int status);
    // needed and available in bytes; volume is the volume's name when known.
    static DownloadError notEnoughSpace(std::int64_t needed, std::int64_t available, std::optional<std::string> volume);
    static DownloadError noFile();
    static DownloadError unknownPodcast();
    static DownloadError unknownEpisode();
    static DownloadError noEnclosure();
    static DownloadError diskFull();
    static DownloadError unsupportedAddress();

    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }           // httpStatus
    std::int64_t needed() const noexcept { return needed_; }  // notEnoughSpace
    std::int64_t available() const noexcept { return available_; }
    const std::optional<std::string>& volume() const noexcept { return volume_; }

    friend bool operator==(const DownloadError& a, const DownloadError& b) noexcept {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.needed_ == b.needed_ && a.available_ == b.available_ &&
               a.volume_ == b.volume_;
    }

private:
    DownloadError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

    Kind kind_;
    int status_ = 0;
    std::int64_t needed_ = 0;
    std::int64_t available_ = 0;
    std::optional<std::string> volume_;
};

}  // namespace velmarin
