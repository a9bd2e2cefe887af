/*
 * Pairs each error kind with its user text in a named factory; the constructor is private, so
 * callers can't combine them differently.
 */
#include "store/LibraryError.h"

namespace velmarin {

LibraryError::LibraryError(Kind kind, std::string path, const std::string& text)
    : std::runtime_error(text), kind_(kind), path_(std::move(path)) {}

LibraryError LibraryError::unknownPodcast() {
    return {Kind::unknownPodcast, {}, "That podcast is not in the library."};
}

LibraryError LibraryError::noFeed() {
    return {Kind::noFeed, {}, "This podcast has no feed yet. Add one in its Feed tab."};
}

// For /p/a the text is "A folder already exists at /p/a."; equality compares kind and path, not
// this text.
LibraryError LibraryError::folderAlreadyExists(const std::string& path) {
    return {Kind::folderAlreadyExists, path, "A folder already exists at " + path + "."};
}

}  // namespace velmarin
