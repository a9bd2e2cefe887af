#pragma once

#include <stdexcept>

namespace velmarin {

// Failures of the podcast store's own checks; what() is the text shown to the user.
class PodcastStoreError : public std::runtime_error {
public:
    enum class Kind { noPodcast, noEpisode };

    static PodcastStoreError noPodcast();
    static PodcastStoreError noEpisode();

    Kind kind() const noexcept { return kind_; }
    friend bool operator==(const PodcastStoreError& a, const PodcastStoreError& b) noexcept {
        return a.kind_ == b.kind_;
    }

private:
    PodcastStoreError(Kind kind, const char* text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

}  // namespace velmarin
