#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "transcription/Transcript.h"

namespace velmarin {

// Reads a transcript file for searching: everything but the words, which are
// checked as strictly as the full reader checks them and then dropped. One
// pass over the bytes with no document tree, so a folder of long transcripts
// reads many times faster than through the full reader. Accepts and refuses
// exactly what TranscriptFiles::load does, and returns what it returns
// without the words. The functions are stateless; any thread may call them.
namespace TranscriptTextReader {

// Throws JsonReadError for text that is not JSON (a number too large to hold
// included), TranscriptFormatError for a key missing or of the wrong type,
// and InvalidNumericValue for a number out of bounds.
Transcript parse(std::string_view json);

// parse() of the file's bytes; a read failure throws
// std::filesystem::filesystem_error, and JsonReadError names the file.
Transcript load(const std::filesystem::path& file);

// Reads files one after another into the same pages, which it keeps until it
// is destroyed: a load of a thousand files of megabytes each would otherwise
// have the kernel hand out and zero fresh pages for every one. Its pages are
// its own mapping, not the heap, so a thread's heap never keeps the largest
// file's size after a load. One thread at a time.
class FileReader {
public:
    FileReader();
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // load() above, reusing the pages of the files read before.
    Transcript load(const std::filesystem::path& file);

private:
    // The file's bytes, valid until the next read.
    std::string_view read(const std::filesystem::path& file);

    char* pages_ = nullptr;
    std::size_t capacity_ = 0;  // bytes mapped
};

}  // namespace TranscriptTextReader

}  // namespace velmarin
