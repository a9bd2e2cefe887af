#pragma once

#include <filesystem>
#include <map>
#include <optional>

#include "store/PodcastFolder.h"
#include "support/Uuid.h"

namespace velmarin {

// The pictures of a podcast's named speakers: files in the podcast folder's
// "speakers" folder named "<SPEAKER-UUID>-<tag>.jpg" or ".png", where the tag
// makes every stored name new. When a speaker has several files, the newest
// (by modification time, later in the listing on a tie) is its picture.
// Stateless; any thread. Callers serialise changes to one podcast through its
// mutation owner.
namespace SpeakerImages {

// Stored pictures are at most this many pixels on their longest side.
inline constexpr int maxPixelSize = 1024;

// Speaker -> picture; empty when the folder is missing or cannot be listed.
std::map<Uuid, std::filesystem::path> all(const PodcastFolder& folder);
std::optional<std::filesystem::path> url(const Uuid& speaker, const PodcastFolder& folder);

// Stores the picture at `source`, scaled down, as the speaker's only picture
// (JPEG, or PNG when it has transparency) and returns the new file. The old
// files go only after the new one is written. Throws
// SpeakerImageError::unreadable for a source that is not a picture (nothing
// changes then), SpeakerImageError::unwritable, or the file system's error.
std::filesystem::path set(const std::filesystem::path& source, const Uuid& speaker, const PodcastFolder& folder);

// Deletes every picture file of the speaker; none is no error. The first
// failure is thrown and the remaining files stay.
void remove(const Uuid& speaker, const PodcastFolder& folder);

// Hands the source's picture to the target when the target has none, else
// drops the source's pictures. Throws the file system's error.
void merge(const Uuid& source, const Uuid& target, const PodcastFolder& folder);

}  // namespace SpeakerImages

}  // namespace velmarin
