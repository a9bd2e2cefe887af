#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speakers/Diarization.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"

namespace velmarin {

// The diarization files of one podcast folder: "diarization/<stem>.json".
// Stateless; any thread may call. Writes to one podcast's files are serialised
// by the callers (the podcast's mutation owner).
namespace DiarizationFiles {

std::filesystem::path url(std::string_view stem, const PodcastFolder& folder);
std::filesystem::path url(const EpisodeRef& episode, const PodcastFolder& folder);

// None when the file is missing, unreadable, not this format or out of bounds.
std::optional<Diarization> load(std::string_view stem, const PodcastFolder& folder);

// Throws the read error, the JSON parse error, SpeakerRecordFormatError or
// InvalidNumericValue.
Diarization load(const std::filesystem::path& file);

// Writes what load() accepts: an embedding with a component above 1.01 is
// stored at unit length (matching is unchanged by it), any other bound that
// fails throws InvalidNumericValue before anything is written. Creates the
// folder and replaces the file atomically.
void save(const Diarization& diarization, const std::filesystem::path& file);
// The bytes save() writes; throws what it throws before writing.
std::string text(const Diarization& diarization);

// Deletes the episode's file when there is one; a failed deletion throws.
void remove(std::string_view stem, const PodcastFolder& folder);

// Entries directly in "diarization" whose extension is exactly "json", sorted
// by file name. A missing or unreadable folder gives none.
std::vector<std::filesystem::path> allPaths(const PodcastFolder& folder);

}  // namespace DiarizationFiles

}  // namespace velmarin
