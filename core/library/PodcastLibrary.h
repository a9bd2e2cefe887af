#pragma once

#include "feeds/FeedClient.h"
#include "feeds/ParsedFeed.h"
#include "library/AppPaths.h"
#include "library/LibraryIndex.h"
#include "library/Trash.h"
#include "store/PodcastLifetime.h"
#include "store/PodcastSchema.h"
#include "store/PodcastStore.h"
#include "support/Clock.h"
#include "support/Url.h"

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace velmarin {

// A listed podcast whose folder is not on disk (a moved folder, a drive that
// is not connected). Nothing is created in its place.
class PodcastFolderMissing : public std::runtime_error {
public:
    explicit PodcastFolderMissing(const std::string& path);
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// A removal that would move the home folder, "/", the application's own data
// or the podcasts folder (or a folder above them) to the Trash.
class TrashRefused : public std::runtime_error {
public:
    explicit TrashRefused(const std::string& path);
};

// What adding a podcast from a package reads of its manifest.
struct PodcastDescription {
    std::string podcastTitle;  // used when no title is given
    std::optional<std::string> author;
    std::string summary;
    std::optional<Url> homepage;
    std::optional<Url> imageURL;  // the artwork on the web
};

// The one way the application reaches its podcasts: the index, each podcast's
// store (opened once and cached), adding, refreshing, removing and renaming,
// and the lifetime registry every podcast's work runs under. Callable from any
// thread. Its lock guards only its own tables: store work, network fetches,
// drains, file writes and hooks run without it. Operations on one podcast run
// as leased work of the lifetime registry; a podcast that is closing makes
// them end with CancellationError, which is never shown.
// Threads: any thread.
class PodcastLibrary {
public:
    enum class Operation { rename, refresh, exportPackage, importing };
    using Checkpoint = std::function<void(Operation)>;

    // A fetched feed and the address it was finally read from.
    using FetchedFeed = FeedClient::Result;
    // Fetches and parses a feed address (or the feed a web page links);
    // throws the feed client's errors, or a cancellation when stopped.
    using FeedFetcher = std::function<FetchedFeed(const Url&, std::stop_token)>;
    static FeedFetcher fetcher(FeedClient client);

    struct Options {
        std::filesystem::path indexPath;                    // "library.json"
        std::optional<std::filesystem::path> fixedRoot;     // else `chosenRoot`
        std::function<std::filesystem::path()> chosenRoot;  // the user's podcasts folder, read at each add
        FeedFetcher fetchFeed;                              // default: a FeedClient on its own HTTP client
        std::shared_ptr<Trash> trash;                       // default: the freedesktop.org Trash
        std::shared_ptr<const Clock> clock;                 // default: the system clock
        Environment environment = processEnvironment();     // HOME and the support folder, for the Trash guard
        std::function<Uuid()> newId;                        // default: random UUIDs
    };

    explicit PodcastLibrary(Options options);
    PodcastLibrary(const PodcastLibrary&) = delete;
    PodcastLibrary& operator=(const PodcastLibrary&) = delete;

    // Shared with the pipelines and indexes; copies share one registry.
    PodcastLifetime lifetime() const { return lifetime_; }
    std::filesystem::path defaultRoot() const;
    // Called at named points of long operations, without the library's lock.
    void setCheckpoint(Checkpoint checkpoint);
    // Reports reaching one of those points; operations other areas build on
    // the library (package export and import) call it too.
    void checkpoint(Operation operation);
    std::shared_ptr<const Clock> clock() const { return options_.clock; }

    // The downloaded audio of an episode when it is on disk. A stored name that
    // is not a plain file name is never followed out of the audio folder.
    static std::optional<std::filesystem::path> localAudio(const EpisodeRef& episode, const PodcastFolder& folder);

    // Reads "library.json" (none: an empty library) and opens a session for
    // every podcast. A read failure is thrown and changes nothing.
    std::vector<LibraryEntry> load();
    std::vector<LibraryEntry> entries() const;
    // None for a podcast that is closing or unknown.
    std::optional<LibraryEntry> entry(const Uuid& id) const;

    // Each checks the entry first: LibraryError::unknownPodcast for an entry
    // the index doesn't list with this id and folder, CancellationError for a
    // closing podcast. A podcast whose folder is missing fails with
    // PodcastFolderMissing.
    std::shared_ptr<PodcastContainer> container(const LibraryEntry& entry);
    std::shared_ptr<PodcastStore> store(const LibraryEntry& entry);
    std::optional<PodcastSnapshot> snapshot(const LibraryEntry& entry, std::stop_token token = {});

    // Fetches a feed for a preview; stores nothing.
    FetchedFeed lookUp(const Url& url, std::stop_token token = {});

    // Adds a podcast (folder, session, store with its records, index) and
    // returns its entry. A blank title takes the feed's (or the package's).
    // When any step after the folder fails, everything made is undone.
    LibraryEntry add(const ParsedFeed& feed, const Url& feedURL, const std::optional<std::string>& title,
                     const std::optional<std::filesystem::path>& parentFolder, bool isPrivateFeed, bool keepAudio);
    // A podcast described by a package, before its files are attached; an
    // existing artwork file is copied in as "artwork.jpg".
    LibraryEntry add(const PodcastDescription& package, const std::optional<std::filesystem::path>& artwork,
                     const std::optional<std::string>& title, const std::optional<std::filesystem::path>& parentFolder,
                     bool isPrivateFeed, bool keepAudio);

    // Records a feed the caller fetched and applies it.
    FeedRefreshSummary setFeed(const LibraryEntry& entry, const Url& feedURL, const ParsedFeed& feed,
                               std::stop_token token = {});
    // Fetches the stored feed address again and applies what it gives; the
    // address itself never changes. PodcastStoreError::noPodcast,
    // LibraryError::noFeed, the feed client's errors.
    FeedRefreshSummary refresh(const LibraryEntry& entry, std::stop_token token = {});

    // Closes the podcast, waits for its work to end, drops it from the index
    // and, when asked, moves its folder to the Trash. A second call while one
    // runs waits for it and shares its outcome.
    void remove(const LibraryEntry& entry, bool trashFolder);
    // Callers waiting to share a running removal's outcome; for diagnostics and tests.
    std::size_t removalWaiters(const Uuid& id) const;
    // Deletes an episode's downloaded audio and records that it is gone.
    void removeAudio(const LibraryEntry& entry, const std::string& key, std::stop_token token = {});

    // A new title in the index and in the store; folder and slug stay.
    LibraryEntry rename(const LibraryEntry& entry, const std::string& title, std::stop_token token = {});

private:
    using Create = std::function<void(PodcastStore&, const PodcastFolder&)>;
    LibraryEntry add(const std::string& title, const std::optional<std::filesystem::path>& parentFolder,
                     const Create& create);
    void validate(const LibraryEntry& entry) const;
    std::shared_ptr<PodcastContainer> openContainer(const LibraryEntry& entry);
    std::shared_ptr<PodcastStore> openStore(const LibraryEntry& entry);
    void saveIndex();
    void setIndexAsideIfUnreadable();
    void finishRemoval(const LibraryEntry& entry, bool trashFolder);
    void checkTrashable(const std::filesystem::path& folder) const;
    Instant now() const;

    Options options_;
    PodcastLifetime lifetime_;

    mutable std::mutex mutex_;  // guards everything below; never held across I/O or calls out
    LibraryIndex index_;
    std::map<Uuid, std::shared_ptr<PodcastContainer>> containers_;
    std::map<Uuid, std::shared_ptr<PodcastStore>> stores_;
    struct Removal {
        std::shared_future<void> outcome;
        std::size_t waiters = 0;
    };
    std::map<Uuid, Removal> removals_;
    std::set<std::string> pendingSlugs_;  // folders being added, not yet listed
    Checkpoint checkpoint_;

    std::mutex saveMutex_;  // one write of "library.json" at a time, each of the latest index
};

}  // namespace velmarin
