/*
 * Builds each error from a case, an HTTP status (0 for all but unexpected) and a detail, and fixes
 * the what() text on creation; the text follows wholly from those three, so equality can leave it
 * out.
 */
#include "remote/RemoteClientError.h"

namespace velmarin {

RemoteClientError::RemoteClientError(Case errorCase, int statusCode, std::string detail, const std::string& text)
    : std::runtime_error(text), case_(errorCase), statusCode_(statusCode), detail_(std::move(detail)) {}

RemoteClientError RemoteClientError::notReady(const std::string& reason) { return {Case::notReady, 0, reason, reason}; }

RemoteClientError RemoteClientError::unexpected(int statusCode, const std::string& reason) {
    const std::string start = "That Velmarin answered HTTP " + std::to_string(statusCode);
    // An empty reason ends the sentence after the number: 500 alone gives "That Velmarin answered
    // HTTP 500.", with "disk full" it gives "That Velmarin answered HTTP 500: disk full".
    return {Case::unexpected, statusCode, reason, reason.empty() ? start + "." : start + ": " + reason};
}

RemoteClientError RemoteClientError::invalidResult(const std::string& detail) {
    return {Case::invalidResult, 0, detail, "That Velmarin returned an invalid result. " + detail};
}

RemoteClientError RemoteClientError::unauthorized() {
    return {Case::unauthorized, 0, {}, "The shared secret does not match that Velmarin's."};
}

RemoteClientError RemoteClientError::notFound() {
    return {Case::notFound, 0, {}, "That Velmarin no longer has the job."};
}

RemoteClientError RemoteClientError::badReply() {
    return {Case::badReply, 0, {}, "That Velmarin's answer could not be read."};
}

}  // namespace velmarin
