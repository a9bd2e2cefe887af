/*
 * Builds each download failure together with the sentence the user reads. The factories go through
 * the private constructor, which fixes kind and text; those that carry details fill in their
 * fields afterwards, so that equality can compare them without looking at the text.
 */
#include "support/DownloadError.h"

#include "support/ByteCountFormatter.h"
#include "support/HTTPStatusText.h"

namespace velmarin {

namespace {
constexpr const char* keepAudioAdvice = "Free some space or turn off \u201CKeep audio files\u201D for this podcast.";
}

DownloadError DownloadError::httpStatus(int status) {
    DownloadError error(Kind::httpStatus, HTTPStatusText::sentence(status, "The audio host refused", false));
    error.status_ = status;
    return error;
}

DownloadError DownloadError::notEnoughSpace(std::int64_t needed, std::int64_t available,
                                            std::optional<std::string> volume) {
    std::string text = "Not enough disk space";
    if (volume) text += " on " + *volume;
    // With 500,000,000 bytes available, 1,250,000,000 needed and a volume called Backup, the text
    // begins "Not enough disk space on Backup: 500 MB free, about 1.25 GB needed."
    text += ": " + formatByteCount(available) + " free, about " + formatByteCount(needed) + " needed. " +
            keepAudioAdvice;
    DownloadError error(Kind::notEnoughSpace, text);
    error.needed_ = needed;
    error.available_ = available;
    // Moved from only here, after the text above has read the name.
    error.volume_ = std::move(volume);
    return error;
}

DownloadError DownloadError::noFile() { return {Kind::noFile, "The download finished without a file."}; }

DownloadError DownloadError::unknownPodcast() {
    return {Kind::unknownPodcast, "That podcast is no longer in the library."};
}

DownloadError DownloadError::unknownEpisode() {
    return {Kind::unknownEpisode, "That episode is no longer in the store."};
}

DownloadError DownloadError::noEnclosure() {
    return {Kind::noEnclosure, "The feed has no audio file for this episode."};
}

DownloadError DownloadError::diskFull() {
    return {Kind::diskFull, std::string("The disk is full. ") + keepAudioAdvice};
}

DownloadError DownloadError::unsupportedAddress() {
    return {Kind::unsupportedAddress, "The audio link is not a web address. Only http and https links are downloaded."};
}

}  // namespace velmarin
