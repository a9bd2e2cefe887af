#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"
#include "transcription/Transcript.h"

namespace velmarin {

// The transcript files of one podcast folder: "transcripts/<stem>.json", where
// the stem is the episode key's file stem. Stateless; any thread may call.
// Writes to one podcast's files are serialised by the callers.
namespace TranscriptFiles {

// The folder's "transcripts"/stem.json; touches nothing and checks no stem.
std::filesystem::path path(std::string_view stem, const PodcastFolder& folder);
// The file of the episode with that key.
std::filesystem::path pathForKey(std::string_view episodeKey, const PodcastFolder& folder);
inline std::filesystem::path path(const EpisodeRef& episode, const PodcastFolder& folder) {
    return pathForKey(episode.key, folder);
}

bool exists(const EpisodeRef& episode, const PodcastFolder& folder);
bool existsForKey(std::string_view episodeKey, const PodcastFolder& folder);

// None when nothing is at the path; otherwise as load(path).
std::optional<Transcript> load(const EpisodeRef& episode, const PodcastFolder& folder);
std::optional<Transcript> loadForKey(std::string_view episodeKey, const PodcastFolder& folder);

// Reads, decodes and bounds-checks one file. Throws the read error (a missing
// file included), the parse error, TranscriptFormatError or InvalidNumericValue.
Transcript load(const std::filesystem::path& file);

// Checks the bounds the reader checks, so that whatever was saved reads back:
// an out-of-range value throws InvalidNumericValue and nothing is written.
// Then creates the parent folders and replaces the file atomically.
void save(const Transcript& transcript, const std::filesystem::path& file);

// Deletes the file when there is one; a failed deletion throws.
void remove(const EpisodeRef& episode, const PodcastFolder& folder);
void removeForKey(std::string_view episodeKey, const PodcastFolder& folder);

// Entries directly in "transcripts" whose extension is exactly "json", sorted
// by file name (code points). A missing or unreadable folder gives none.
std::vector<std::filesystem::path> allPaths(const PodcastFolder& folder);

}  // namespace TranscriptFiles

}  // namespace velmarin
