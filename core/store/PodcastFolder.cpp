/*
 * Creates a podcast's root and four base folders, and tests whether the root is there.
 */
#include "store/PodcastFolder.h"

namespace velmarin {

std::array<std::filesystem::path, 4> PodcastFolder::subdirectories() const {
    return {audioDirectory(), transcriptsDirectory(), analysisDirectory(), diarizationDirectory()};
}

void PodcastFolder::createDirectories() const {
    std::filesystem::create_directories(root_);
    for (const auto& folder : subdirectories()) std::filesystem::create_directories(folder);
}

bool PodcastFolder::exists() const {
    // The error code keeps is_directory() from throwing: a root that can't be examined reads as
    // false.
    std::error_code error;
    return std::filesystem::is_directory(root_, error);
}

}  // namespace velmarin
