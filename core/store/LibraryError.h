#pragma once

#include <stdexcept>
#include <string>

namespace velmarin {

// Failures of the library's own checks; what() is the text shown to the user.
class LibraryError : public std::runtime_error {
public:
    enum class Kind {
        unknownPodcast,       // not in the index, a stale entry, or no lifetime session
        noFeed,               // refreshing a podcast without a feed address
        folderAlreadyExists,  // a new podcast folder would land on an existing one
    };

    static LibraryError unknownPodcast();
    static LibraryError noFeed();
    static LibraryError folderAlreadyExists(const std::string& path);

    Kind kind() const noexcept { return kind_; }
    // The folder path of folderAlreadyExists; empty for the other kinds.
    const std::string& path() const noexcept { return path_; }

    friend bool operator==(const LibraryError& a, const LibraryError& b) noexcept {
        return a.kind_ == b.kind_ && a.path_ == b.path_;
    }

private:
    LibraryError(Kind kind, std::string path, const std::string& text);

    Kind kind_;
    std::string path_;
};

}  // namespace velmarin
