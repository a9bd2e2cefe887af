#pragma once

#include "store/PodcastFolder.h"
#include "support/Instant.h"
#include "support/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmarin {

// One podcast of the library: its identity everywhere in the program and where its folder is.
struct LibraryEntry {
    Uuid id;
    std::string slug;  // folder name chosen when added; unique among entries
    std::string title;
    std::string folderPath;  // absolute, no trailing "/"
    Instant addedAt;         // stored with whole seconds

    // The folder is always found through folderPath, never through the slug.
    PodcastFolder folder() const { return PodcastFolder(std::filesystem::path(folderPath)); }

    friend bool operator==(const LibraryEntry&, const LibraryEntry&) = default;
};

// "library.json" could be read but does not hold a library index.
class LibraryIndexDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The list of podcasts, in the order they were added, kept in "library.json".
struct LibraryIndex {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;  // not checked on load; written back as read
    std::vector<LibraryEntry> podcasts;

    // A missing file is an empty library. Throws std::filesystem::filesystem_error
    // when the file can't be read, JsonReadError for malformed JSON and
    // LibraryIndexDecodingError for a missing key, a wrong type, a bad UUID or a
    // date that is not "YYYY-MM-DDTHH:MM:SSZ"-like with whole seconds.
    static LibraryIndex load(const std::filesystem::path& file);

    // Pretty, sorted keys, atomic; creates the folder. Throws on failure and
    // leaves the previous file in place.
    void save(const std::filesystem::path& file) const;

    friend bool operator==(const LibraryIndex&, const LibraryIndex&) = default;
};

}  // namespace velmarin
