#pragma once

#include "store/PodcastFolder.h"
#include "store/SqliteDatabase.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace velmarin {

// The opened "podcast.store" of one podcast folder: one connection, used only
// under its mutex by the store over it.
class PodcastContainer {
public:
    explicit PodcastContainer(const std::filesystem::path& file);

    const std::filesystem::path& path() const noexcept { return database_.file(); }

private:
    friend class PodcastStore;
    std::mutex mutex_;
    SqliteDatabase database_;
};

// A store file written by a later version of the application.
class PodcastStoreVersionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What "podcast.store" holds: a Podcast table with at most one record (unique
// id) and an Episode table with one record per unique key.
namespace PodcastSchema {

inline constexpr int version = 2;

// Opens the folder root's "podcast.store", creating the file and its tables
// when missing. The folder itself is never created here. Throws SqliteError or
// PodcastStoreVersionError; the file is never deleted or replaced.
std::shared_ptr<PodcastContainer> container(const PodcastFolder& folder);

}  // namespace PodcastSchema
}  // namespace velmarin
