#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"
#include "support/Url.h"

namespace velmarin {

// Where an episode's kept audio lives and what a download is called.
namespace AudioFiles {

// Extensions taken from an audio link as they are.
inline constexpr std::array<std::string_view, 10> knownExtensions{"mp3", "m4a", "m4b",  "aac", "mp4",
                                                                  "ogg", "oga", "opus", "wav", "flac"};

// The kept file in the podcast's "audio" folder when the episode is marked
// downloaded and the file is there; none otherwise. A recorded name that is
// not a plain file name (a path, "..") is never followed.
std::optional<std::filesystem::path> localPath(const EpisodeRef& episode, const PodcastFolder& folder);

// The link's own extension when it is a known audio one, else the one of the
// MIME type, else "mp3". No dot.
std::string fileExtension(const Url& url, const std::optional<std::string>& mimeType);

// A byte count as the download texts show it ("12.3 MB").
std::string bytes(std::int64_t count);

}  // namespace AudioFiles
}  // namespace velmarin
