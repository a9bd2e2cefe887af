/*
 * Tells a local file from any other media address by its scheme alone; the length is tested first,
 * so a shorter address is not read past its end.
 */
#include "transcription/PlaybackAsset.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velmarin::PlaybackAsset {

PlaybackAssetOptions options(std::string_view url) {
    constexpr std::string_view fileScheme = "file:";
    bool isFile = url.size() >= fileScheme.size() &&
                  std::equal(fileScheme.begin(), fileScheme.end(), url.begin(), [](char expected, char actual) {
                      return expected == std::tolower(static_cast<unsigned char>(actual));
                  });
    return PlaybackAssetOptions{isFile};
}

}  // namespace velmarin::PlaybackAsset
