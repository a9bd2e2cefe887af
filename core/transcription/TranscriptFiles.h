#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "transcription/Transcript.h"

namespace velmarin {

// The transcript files of one podcast folder: "transcripts/<stem>.json", where
// the stem is the episode key's file stem. Stateless; any thread may call.
// Writes to one podcast's files are serialised by the callers.
namespace TranscriptFiles {

// podcastRoot/"transcripts"/stem.json; touches nothing and checks no stem.
std::filesystem::path pathForStem(std::string_view stem, const std::filesystem::path& podcastRoot);

bool exists(std::string_view stem, const std::filesystem::path& podcastRoot);

// None when nothing is at the path; otherwise as load(path).
std::optional<Transcript> load(std::string_view stem, const std::filesystem::path& podcastRoot);

// Reads, decodes and bounds-checks one file. Throws the read error (a missing
// file included), the parse error, TranscriptFormatError or InvalidNumericValue.
Transcript load(const std::filesystem::path& file);

// Checks the bounds the reader checks, so that whatever was saved reads back:
// an out-of-range value throws InvalidNumericValue and nothing is written.
// Then creates the parent folders and replaces the file atomically.
void save(const Transcript& transcript, const std::filesystem::path& file);

// Deletes the file when there is one; a failed deletion throws.
void remove(std::string_view stem, const std::filesystem::path& podcastRoot);

// Entries directly in "transcripts" whose extension is exactly "json", sorted
// by file name (code points). A missing or unreadable folder gives none.
std::vector<std::filesystem::path> allPaths(const std::filesystem::path& podcastRoot);

}  // namespace TranscriptFiles

}  // namespace velmarin
