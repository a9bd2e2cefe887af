/*
 * Keeps the list of podcasts in memory and in an index file, and runs the work on each podcast's
 * folder and store. Callers pass a LibraryEntry; validate checks it against the list, then
 * openStore or openContainer returns a cached object or opens one. Refreshes, renames and audio
 * removal go through lifetime_, which remove closes before it takes anything away. mutex_ guards
 * the list, the caches, the reserved slugs and the running removals, and is not held while the
 * index is written or a feed fetched. load must run before podcasts from an earlier run can be
 * used.
 */
#include "library/PodcastLibrary.h"

#include "library/FolderNesting.h"
#include "library/Slug.h"
#include "store/LibraryError.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/Logger.h"
#include "support/Text.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <unordered_set>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// A title of nothing but white space counts as not given, so the fallback is used.
std::string chooseTitle(const std::optional<std::string>& given, const std::string& fallback) {
    if (given) {
        auto trimmed = text::trimmed(*given);
        if (!trimmed.empty()) return trimmed;
    }
    return fallback;
}

// The path as text with trailing "/" removed while longer than one character.
std::string folderPathText(const fs::path& folder) {
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

PodcastFolderMissing::PodcastFolderMissing(const std::string& path)
    : std::runtime_error("The podcast's folder is missing: " + path +
                         ". If it is on a drive that is not connected, connect it and try again."),
      path_(path) {}

TrashRefused::TrashRefused(const std::string& path)
    : std::runtime_error("Velmarin will not move " + path + " to the Trash: it holds more than this podcast's files.") {
}

// The stored name must be a single plain component. "../a.mp3" or "." gives nullopt, because
// removeAudio deletes the path returned here and must stay inside the audio folder.
std::optional<fs::path> PodcastLibrary::localAudio(const EpisodeRef& episode, const PodcastFolder& folder) {
    if (episode.audioState != AudioState::downloaded || !episode.audioFileName) return std::nullopt;
    const fs::path name(*episode.audioFileName);
    if (name.empty() || name.has_parent_path() || name == "." || name == "..") return std::nullopt;
    const auto file = folder.audioDirectory() / name;
    std::error_code error;
    // Looks at the link itself, not its target, so a link whose target is gone still counts as a
    // file. A status that can't be read counts as no file.
    if (!fs::exists(fs::symlink_status(file, error))) return std::nullopt;
    return file;
}

// The returned function owns the client, so it can outlive the caller's copy.
PodcastLibrary::FeedFetcher PodcastLibrary::fetcher(FeedClient client) {
    return [client = std::move(client)](const Url& url, std::stop_token stop) { return client.fetchFeed(url, stop); };
}

// Fills in just the parts the caller left unset; those given are used as they are.
PodcastLibrary::PodcastLibrary(Options options) : options_(std::move(options)) {
    if (!options_.fetchFeed) options_.fetchFeed = fetcher(FeedClient(HttpClient()));
    if (!options_.trash) options_.trash = std::make_shared<FreedesktopTrash>(options_.environment);
    if (!options_.clock) options_.clock = std::make_shared<SystemClock>();
}

// A fixed root wins over a chosen one. chosenRoot is asked at each call and its answer is not
// kept, so a new choice applies from the next call on.
std::filesystem::path PodcastLibrary::defaultRoot() const {
    if (options_.fixedRoot) return *options_.fixedRoot;
    if (options_.chosenRoot) return options_.chosenRoot();
    return AppPaths::applicationSupport(options_.environment);
}

void PodcastLibrary::setCheckpoint(Checkpoint checkpoint) {
    std::lock_guard lock(mutex_);
    checkpoint_ = std::move(checkpoint);
}

// The hook is copied under the lock and called after it is released. Otherwise a hook that calls
// back into the library would meet a mutex_ that its own thread holds.
void PodcastLibrary::checkpoint(Operation operation) {
    Checkpoint hook;
    {
        std::lock_guard lock(mutex_);
        hook = checkpoint_;
    }
    if (hook) hook(operation);
}

Instant PodcastLibrary::now() const {
    return std::chrono::time_point_cast<std::chrono::microseconds>(options_.clock->now());
}

std::vector<LibraryEntry> PodcastLibrary::load() {
    // Read before the lock is taken and before index_ is touched: if this throws, the list in
    // memory stays as it was.
    auto loaded = LibraryIndex::load(options_.indexPath);
    std::lock_guard lock(mutex_);
    index_ = std::move(loaded);
    for (const auto& entry : index_.podcasts) lifetime_.registerPodcast(entry.id);
    return index_.podcasts;
}

std::vector<LibraryEntry> PodcastLibrary::entries() const {
    std::lock_guard lock(mutex_);
    return index_.podcasts;
}

std::optional<LibraryEntry> PodcastLibrary::entry(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    // A podcast that is being removed is already closed while it may still be in the list, so it
    // is reported as absent.
    if (!lifetime_.isOpen(id)) return std::nullopt;
    for (const auto& entry : index_.podcasts)
        if (entry.id == id) return entry;
    return std::nullopt;
}

// Compares id and folder but not the title, so an entry obtained before a rename still passes. An
// entry that is not in the list throws unknownPodcast; one that is listed but closed throws
// CancellationError.
void PodcastLibrary::validate(const LibraryEntry& entry) const {
    {
        std::lock_guard lock(mutex_);
        const bool listed = std::ranges::any_of(index_.podcasts, [&](const LibraryEntry& listed) {
            return listed.id == entry.id && listed.folderPath == entry.folderPath;
        });
        if (!listed) throw LibraryError::unknownPodcast();
    }
    if (!lifetime_.isOpen(entry.id)) throw CancellationError();
}

std::shared_ptr<PodcastContainer> PodcastLibrary::container(const LibraryEntry& entry) {
    validate(entry);
    return openContainer(entry);
}

std::shared_ptr<PodcastStore> PodcastLibrary::store(const LibraryEntry& entry) {
    validate(entry);
    return openStore(entry);
}

namespace {

// Hidden temporaries that a crash left in a podcast's folder or the folders
// directly in it. Only those untouched for an hour go: no writer still holds them.
void removeStaleTemporaries(const fs::path& root, Instant now) {
    // Errors end the sweep or skip a file and are not reported, so a failed clean-up does not keep
    // the podcast from opening.
    const auto sweep = [&](const fs::path& folder) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (!isTemporaryFileName(it->path().filename().string()) || !it->is_regular_file(ignored) ||
                it->is_symlink(ignored))
                continue;
            const auto written = fs::last_write_time(it->path(), ignored);
            if (ignored) continue;
            // A temporary written 59 minutes ago stays and one written 61 minutes ago goes.
            if (now - std::chrono::file_clock::to_sys(written) > std::chrono::hours(1)) fs::remove(it->path(), ignored);
        }
    };
    sweep(root);
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // Linked folders are left out, so nothing is deleted through a link that leads elsewhere.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) sweep(it->path());
    }
}

}  // namespace

// Does not check the entry against the list: add comes here before its entry is listed. Other
// callers must validate first.
std::shared_ptr<PodcastContainer> PodcastLibrary::openContainer(const LibraryEntry& entry) {
    {
        std::lock_guard lock(mutex_);
        if (const auto found = containers_.find(entry.id); found != containers_.end()) return found->second;
    }
    const auto folder = entry.folder();
    // A vanished folder is never re-created: it may be on a drive that isn't mounted.
    if (!folder.exists()) throw PodcastFolderMissing(entry.folderPath);
    // The root exists at this point, so this can only add folders missing inside it.
    folder.createDirectories();
    removeStaleTemporaries(folder.root(), now());
    auto opened = PodcastSchema::container(folder);
    std::lock_guard lock(mutex_);
    // Two threads may both get past the first lookup and open a container. try_emplace keeps the
    // one stored first and both callers receive that one.
    return containers_.try_emplace(entry.id, std::move(opened)).first->second;
}

// Works as openContainer does: look up, build without the lock, then keep whichever store was put
// in first. The podcast must already be registered with lifetime_, as load and add do, and the
// entry is not validated here.
std::shared_ptr<PodcastStore> PodcastLibrary::openStore(const LibraryEntry& entry) {
    {
        std::lock_guard lock(mutex_);
        if (const auto found = stores_.find(entry.id); found != stores_.end()) return found->second;
    }
    auto container = openContainer(entry);
    auto made = std::make_shared<PodcastStore>(std::move(container), lifetime_, lifetime_.access(entry.id),
                                               options_.clock);
    std::lock_guard lock(mutex_);
    return stores_.try_emplace(entry.id, std::move(made)).first->second;
}

void PodcastLibrary::saveIndex() {
    // Taken before the copy is made and held until the file is written. If the copy were made
    // first, a slower save could write an older list over a newer one. Callers must have released
    // mutex_, since it is locked again below.
    std::lock_guard saving(saveMutex_);
    LibraryIndex copy;
    {
        std::lock_guard lock(mutex_);
        copy = index_;
    }
    setIndexAsideIfUnreadable();
    copy.save(options_.indexPath);
}

// An index file that does not read (damaged, or written by something else)
// may still list every podcast: it is moved aside, never written over. One
// that can't be opened at all fails the save with that error.
void PodcastLibrary::setIndexAsideIfUnreadable() {
    try {
        // The loaded index is thrown away, as only the outcome matters. A missing file loads as an
        // empty index, so the first save moves nothing aside.
        LibraryIndex::load(options_.indexPath);
        return;
    } catch (const JsonReadError&) {
    } catch (const LibraryIndexDecodingError&) {}
    const auto aside = moveAside(options_.indexPath, std::chrono::floor<std::chrono::seconds>(now()));
    Logger("library").error("The library index could not be read; it was kept as " + aside.string());
}

std::optional<PodcastSnapshot> PodcastLibrary::snapshot(const LibraryEntry& entry, std::stop_token token) {
    return lifetime_.run(entry.id, std::move(token), [&] {
        // Checked inside the work rather than before it, so the test sees the list as it is when
        // the work runs.
        validate(entry);
        return openStore(entry)->snapshot();
    });
}

// Touches neither the list nor any store, so it can be used for a feed that has not been added.
PodcastLibrary::FetchedFeed PodcastLibrary::lookUp(const Url& url, std::stop_token token) {
    return options_.fetchFeed(url, std::move(token));
}

LibraryEntry PodcastLibrary::add(const ParsedFeed& feed, const Url& feedURL, const std::optional<std::string>& title,
                                 const std::optional<std::filesystem::path>& parentFolder, bool isPrivateFeed,
                                 bool keepAudio) {
    // The same chosen title goes to the index entry and to the store, so the two start out equal.
    const auto chosen = chooseTitle(title, feed.title);
    return add(chosen, parentFolder, [&](PodcastStore& store, const PodcastFolder&) {
        store.createPodcast(chosen, feed, feedURL, isPrivateFeed, keepAudio);
    });
}

LibraryEntry PodcastLibrary::add(const PodcastDescription& package, const std::optional<std::filesystem::path>& artwork,
                                 const std::optional<std::string>& title,
                                 const std::optional<std::filesystem::path>& parentFolder, bool isPrivateFeed,
                                 bool keepAudio) {
    const auto chosen = chooseTitle(title, package.podcastTitle);
    return add(chosen, parentFolder, [&](PodcastStore& store, const PodcastFolder& folder) {
        auto imageURL = package.imageURL;
        std::error_code error;
        // The artwork is copied into the podcast's own folder and the address points to that copy,
        // so the source file is not needed later. Without a file to copy, the package's own image
        // address stays. A failed copy throws, and add then undoes the whole podcast.
        if (artwork && fs::exists(*artwork, error)) {
            copyFileAtomically(*artwork, folder.artworkURL());
            imageURL = Url::parse("file://" + percentEncode(folder.artworkURL().string(), "/"));
        }
        store.createPodcast(chosen, package.homepage, imageURL, package.summary, package.author, isPrivateFeed,
                            keepAudio);
    });
}

// Both public forms of add end here and differ in what create puts into the new store. The steps
// are: claim a folder, open a store in it, let create fill it, list the entry, save the index. A
// failure after the entry is registered runs undo, so no half-made podcast stays listed.
LibraryEntry PodcastLibrary::add(const std::string& title, const std::optional<std::filesystem::path>& parentFolder,
                                 const Create& create) {
    const fs::path parent = parentFolder ? *parentFolder : defaultRoot();
    const std::string base = Slug::make(title, Slug::libraryMaxLength);
    // mkdir below makes one level, so the parent has to exist first.
    fs::create_directories(parent);

    // The slug is reserved under the lock and claimed on disk by an exclusive
    // mkdir, so two adds never share a folder and no lock is held over I/O.
    std::set<std::string> foundOnDisk;
    std::string slug;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            slug = Slug::unique(base, [&](std::string_view name) {
                const std::string text(name);
                // A name is taken if it was found on disk in an earlier round, reserved by an add
                // still running, or used in the list. If "news" is not in the list but is a folder
                // on disk, the first round fails with EEXIST, records "news" and tries again with
                // another name.
                return foundOnDisk.contains(text) || pendingSlugs_.contains(text) ||
                       std::ranges::any_of(index_.podcasts, [&](const LibraryEntry& e) { return e.slug == text; });
            });
            pendingSlugs_.insert(slug);
        }
        if (::mkdir((parent / slug).c_str(), 0755) == 0) break;
        // Saved at once, because the calls that follow may change errno.
        const int error = errno;
        {
            std::lock_guard lock(mutex_);
            pendingSlugs_.erase(slug);
        }
        if (error != EEXIST)
            throw fs::filesystem_error("Can't make the podcast folder", parent / slug,
                                       std::error_code(error, std::generic_category()));
        foundOnDisk.insert(slug);
    }
    // For a failure before undo exists: it gives the name back so that a later add can reserve it.
    auto releaseSlug = [&] {
        std::lock_guard lock(mutex_);
        pendingSlugs_.erase(slug);
    };

    const PodcastFolder folder(parent / slug);
    try {
        folder.createDirectories();
    } catch (...) {
        releaseSlug();
        throw;
    }

    LibraryEntry entry;
    entry.id = options_.newId ? options_.newId() : Uuid::random();
    entry.slug = slug;
    entry.title = title;
    entry.folderPath = folderPathText(folder.root());
    // The index file keeps whole seconds, so the entry returned now equals the one a later load
    // gives.
    entry.addedAt = std::chrono::floor<std::chrono::seconds>(now());
    // Comes before openStore, which asks lifetime_ for access to this id.
    lifetime_.registerPodcast(entry.id);

    auto undo = [&] {
        try {
            lifetime_.forget(entry.id);
        } catch (const std::logic_error&) {
            lifetime_.close(entry.id);  // a straggling lease: at least nothing new starts on it
        }
        {
            std::lock_guard lock(mutex_);
            // The cached store and container go before the folder does, so the library no longer
            // holds objects whose files are being deleted.
            stores_.erase(entry.id);
            containers_.erase(entry.id);
            pendingSlugs_.erase(slug);
        }
        std::error_code ignored;
        // This folder was made by the mkdir above, so removing it takes no files that were there
        // before this add.
        fs::remove_all(folder.root(), ignored);
    };

    try {
        // Calls openStore and not store, which would throw unknownPodcast because the entry is not
        // in the list yet.
        const auto store = openStore(entry);
        create(*store, folder);
    } catch (...) {
        undo();
        throw;
    }

    {
        std::lock_guard lock(mutex_);
        // Listing the entry and releasing the reservation happen under one lock. With a gap
        // between them, another add could find the slug in neither place and choose it too.
        index_.podcasts.push_back(entry);
        pendingSlugs_.erase(slug);
    }
    try {
        saveIndex();
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            // Erased by id and not from the end, as another add may have appended its entry while
            // the save ran.
            std::erase_if(index_.podcasts, [&](const LibraryEntry& e) { return e.id == entry.id; });
        }
        undo();
        throw;
    }
    return entry;
}

// Takes a feed that the caller has already fetched, so there is no network wait inside the work.
FeedRefreshSummary PodcastLibrary::setFeed(const LibraryEntry& entry, const Url& feedURL, const ParsedFeed& feed,
                                           std::stop_token token) {
    return lifetime_.run(entry.id, std::move(token), [&] {
        validate(entry);
        return openStore(entry)->setFeed(feedURL, feed);
    });
}

FeedRefreshSummary PodcastLibrary::refresh(const LibraryEntry& entry, std::stop_token token) {
    return lifetime_.run(entry.id, std::move(token), [&](std::stop_token work) {
        validate(entry);
        const auto store = openStore(entry);
        const auto podcast = store->snapshot();
        // The feed address comes from the store, not from the entry. A store without a podcast
        // record and a podcast without a feed address throw different errors.
        if (!podcast) throw PodcastStoreError::noPodcast();
        if (!podcast->feedURL) throw LibraryError::noFeed();
        checkpoint(Operation::refresh);
        if (work.stop_requested()) throw CancellationError();
        auto fetched = options_.fetchFeed(*podcast->feedURL, work);
        // The fetch may return a feed even though a stop was asked for meanwhile. Without this
        // second test that feed would still be written to the store.
        if (work.stop_requested()) throw CancellationError();
        return store->applyFeed(fetched.feed);
    });
}

// The first caller for a podcast does the removal; callers that arrive while it runs wait for it
// and get the same result or the same exception. The first caller's trashFolder decides what
// happens to the folder.
void PodcastLibrary::remove(const LibraryEntry& entry, bool trashFolder) {
    std::promise<void> outcome;
    {
        std::unique_lock lock(mutex_);
        if (const auto running = removals_.find(entry.id); running != removals_.end()) {
            // Copied before the lock is released, because the map entry is erased while callers
            // may still be waiting.
            auto joined = running->second.outcome;
            ++running->second.waiters;
            lock.unlock();
            joined.wait();
            joined.get();
            return;
        }
        const bool listed = std::ranges::any_of(index_.podcasts, [&](const LibraryEntry& listed) {
            return listed.id == entry.id && listed.folderPath == entry.folderPath;
        });
        if (!listed) throw LibraryError::unknownPodcast();
        removals_.emplace(entry.id, Removal{outcome.get_future().share()});
    }
    // Nothing new starts on the podcast from here on; running work is told to stop.
    lifetime_.close(entry.id);
    std::exception_ptr failure;
    try {
        finishRemoval(entry, trashFolder);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        // Erased before the outcome is set, so a caller woken by a failure can call remove again
        // and start a new removal instead of joining the finished one.
        removals_.erase(entry.id);
    }
    if (failure)
        outcome.set_exception(failure);
    else
        outcome.set_value();
    if (failure) std::rethrow_exception(failure);
}

// Counts the callers that joined a running removal, without the one doing the work. It is 0 when
// no removal is running.
std::size_t PodcastLibrary::removalWaiters(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    const auto found = removals_.find(id);
    return found == removals_.end() ? 0 : found->second.waiters;
}

// The index is saved before the folder is touched. If the save fails, the folder stays where it
// is; if the move to the Trash fails, the podcast is already out of the list and its folder
// remains on disk.
void PodcastLibrary::finishRemoval(const LibraryEntry& entry, bool trashFolder) {
    lifetime_.drain(entry.id);
    std::optional<std::pair<std::size_t, LibraryEntry>> dropped;
    {
        std::lock_guard lock(mutex_);
        stores_.erase(entry.id);
        containers_.erase(entry.id);
        const auto found = std::ranges::find_if(index_.podcasts,
                                                [&](const LibraryEntry& e) { return e.id == entry.id; });
        if (found != index_.podcasts.end()) {
            // The position is kept along with the entry so that a failed save can put it back in
            // its old place.
            dropped.emplace(static_cast<std::size_t>(found - index_.podcasts.begin()), *found);
            index_.podcasts.erase(found);
        }
    }
    try {
        saveIndex();
    } catch (...) {
        // The file still lists the podcast, so the index in memory does too:
        // the podcast stays in the library, to be used or removed again.
        if (dropped) {
            std::lock_guard lock(mutex_);
            // The list may have become shorter while the lock was released. An entry dropped at
            // position 3 goes back in at 2, the end, if two entries are left.
            const auto at = std::min(dropped->first, index_.podcasts.size());
            index_.podcasts.insert(index_.podcasts.begin() + static_cast<std::ptrdiff_t>(at), dropped->second);
        }
        throw;
    }
    lifetime_.forget(entry.id);
    if (!trashFolder) return;
    const fs::path root = entry.folder().root();
    std::error_code error;
    // A folder that is gone or can't be reached ends the removal without an error, so a podcast on
    // a drive that is not connected can still leave the library.
    if (!fs::is_directory(root, error)) return;
    checkTrashable(root);
    options_.trash->moveToTrash(root);
}

// Refuses a folder that is the same as, or above, one of the guarded ones. With a default root of
// "/data/podcasts", both "/data" and "/data/podcasts" are refused, while "/data/podcasts/news"
// passes that guard.
void PodcastLibrary::checkTrashable(const fs::path& folder) const {
    std::vector<fs::path> guarded{"/", AppPaths::applicationSupport(options_.environment), defaultRoot()};
    if (const auto home = options_.environment.find("HOME");
        home != options_.environment.end() && !home->second.empty())
        guarded.emplace_back(home->second);
    std::error_code error;
    const fs::path plain = fs::absolute(folder).lexically_normal();
    const fs::path resolved = fs::weakly_canonical(folder, error);
    for (const auto& protectedFolder : guarded) {
        const fs::path plainGuard = fs::absolute(protectedFolder).lexically_normal();
        std::error_code guardError;
        const fs::path resolvedGuard = fs::weakly_canonical(protectedFolder, guardError);
        // The written form is compared first. The form with links resolved catches a link that
        // leads to a guarded folder, and it counts only if both paths could be resolved.
        if (FolderNesting::isSameOrAbove(plain, plainGuard) ||
            (!error && !guardError && FolderNesting::isSameOrAbove(resolved, resolvedGuard)))
            throw TrashRefused(folder.string());
    }
}

void PodcastLibrary::removeAudio(const LibraryEntry& entry, const std::string& key, std::stop_token token) {
    // A write of the podcast: a download keeping the same file never interleaves.
    lifetime_.mutate(entry.id, std::move(token), [&] {
        validate(entry);
        const auto store = openStore(entry);
        // The file goes first and the record second: if deleting throws, the record still says the
        // audio is there. If there is no file to delete, the record is marked all the same.
        if (const auto episode = store->episodeRef(key))
            if (const auto file = localAudio(*episode, entry.folder())) fs::remove(*file);
        store->markAudioRemoved(key);
    });
}

// Changes the title in memory, then in the index file, then in the store. The entry passed in may
// carry an old title, since it is looked up by id.
LibraryEntry PodcastLibrary::rename(const LibraryEntry& entry, const std::string& title, std::stop_token token) {
    return lifetime_.run(entry.id, std::move(token), [&] {
        std::string previous;
        {
            std::lock_guard lock(mutex_);
            const auto found = std::ranges::find_if(index_.podcasts,
                                                    [&](const LibraryEntry& e) { return e.id == entry.id; });
            if (found == index_.podcasts.end()) throw LibraryError::unknownPodcast();
            previous = found->title;
            found->title = title;
        }
        try {
            saveIndex();
        } catch (...) {
            // The index in memory keeps agreeing with the file and the store.
            std::lock_guard lock(mutex_);
            // Searched again because the list may have changed while the lock was released. The
            // old title returns only if the current one is still the title set here, so a later
            // rename is not overwritten.
            const auto found = std::ranges::find_if(index_.podcasts,
                                                    [&](const LibraryEntry& e) { return e.id == entry.id; });
            if (found != index_.podcasts.end() && found->title == title) found->title = previous;
            throw;
        }
        // The podcast may have been closed while the index was being saved, so it is checked again
        // before its store is opened.
        validate(entry);
        openStore(entry)->updateSettings(title, std::nullopt, std::nullopt);
        checkpoint(Operation::rename);
        // Returns the entry as listed now, with its new title, not the caller's copy. It is absent
        // if the podcast was closed in the meantime, and that ends as a cancellation.
        auto current = this->entry(entry.id);
        if (!current) throw CancellationError();
        return *current;
    });
}

}  // namespace velmarin
