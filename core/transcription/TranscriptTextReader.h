#pragma once

#include <filesystem>
#include <string_view>

#include "transcription/Transcript.h"

namespace velmarin {

// Reads a transcript file for searching: everything but the words, which are
// checked as strictly as the full reader checks them and then dropped. One
// pass over the bytes with no document tree, so a folder of long transcripts
// reads many times faster than through the full reader. Accepts and refuses
// exactly what TranscriptFiles::load does, and returns what it returns
// without the words. Stateless; any thread may call.
namespace TranscriptTextReader {

// Throws JsonReadError for text that is not JSON (a number too large to hold
// included), TranscriptFormatError for a key missing or of the wrong type,
// and InvalidNumericValue for a number out of bounds.
Transcript parse(std::string_view json);

// parse() of the file's bytes; a read failure throws
// std::filesystem::filesystem_error, and JsonReadError names the file.
Transcript load(const std::filesystem::path& file);

}  // namespace TranscriptTextReader

}  // namespace velmarin
