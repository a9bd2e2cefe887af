/*
 * Drives a podcast library against real files in a temporary folder, with the feed source, the
 * trash and the ids replaced by controllable ones. The shared fixture builds a library, the tests
 * add podcasts through it, and the results are then checked in three places: the list in memory,
 * the saved index and the podcast's own folder and store. Building a second library over the same
 * index imitates a restart, so such tests call load before they use it. Separate parts cover a
 * disk without free space, which is imitated underneath SQLite, and the desktop trash folder,
 * which is used for real inside a temporary data folder.
 */
#include "kit/LoopbackServer.h"
#include "library/PodcastLibrary.h"
#include "speakers/EpisodeRemover.h"
#include "speakers/SpeakerRegistry.h"
#include "store/LibraryError.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Gives tests short, fixed times: at(1) is one second after the clock's epoch, so results never
// depend on when the tests run.
Instant at(std::int64_t seconds) { return Instant(std::chrono::seconds(seconds)); }

ParsedEpisode item(std::string guid, std::string title, std::int64_t published) {
    ParsedEpisode episode;
    episode.guid = std::move(guid);
    episode.title = std::move(title);
    episode.publishedAt = at(published);
    return episode;
}

ParsedFeed feedTitled(std::string title, std::vector<ParsedEpisode> episodes = {}) {
    ParsedFeed feed;
    feed.title = std::move(title);
    feed.episodes = std::move(episodes);
    return feed;
}

// Notes each request and leaves the item where it is, so a test can tell "the trash was asked"
// from "the folder is gone". A folder that still exists after a removal with the trash is
// therefore expected here.
struct RecordingTrash final : Trash {
    void moveToTrash(const fs::path& item) override {
        moved.push_back(item);
        if (failure) throw fs::filesystem_error("refused", item, std::make_error_code(std::errc::permission_denied));
    }
    std::vector<fs::path> moved;
    bool failure = false;
};

// Parent folders come first because an output stream creates a file but no folders. The stream is
// a temporary, so it is flushed and closed before the function returns and the text can be read
// back at once.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string readText(const fs::path& file) { return readFile(file); }

// While it lives, databases opened anew live on a disk with no free space:
// every write fails as the system's file layer fails it, with SQLITE_FULL.
class FullDiskDatabases {
public:
    // Copies the default file layer, replaces only how files are opened, and registers the copy as
    // the new default. Connections that are already open keep the layer they were opened with, so
    // only later ones see the full disk.
    FullDiskDatabases() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "velmarin-full-disk";
        // SQLite allocates this many bytes for each open file. The room must hold the wrapper and,
        // right behind it, the real layer's own file object; with less, the real open would write
        // past the end.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        // Keeps the real layer reachable from the static open function, which gets no other
        // pointer to this object's state.
        vfs_.pAppData = real_;
        vfs_.xOpen = &open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    // Takes the failing layer out first and then makes the real one the default again, because
    // SQLite does not promise which layer becomes the default after the current one is
    // unregistered. Databases opened through the failing layer must be closed by then, as they
    // still point to vfs_.
    ~FullDiskDatabases() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    // SQLite keeps the address of vfs_ while it is registered, so a copied object would unregister
    // a different address from the one SQLite knows.
    FullDiskDatabases(const FullDiskDatabases&) = delete;
    FullDiskDatabases& operator=(const FullDiskDatabases&) = delete;

private:
    // SQLite sees only a sqlite3_file pointer, so base must stay the first member for the casts to
    // hold. The pointer behind it leads to the real layer's file object.
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };
    static sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    // Opens the real file in the space behind the wrapper and puts the wrapper's method table in
    // front of it. The open itself succeeds as usual; failure starts with the first write.
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
        auto* own = reinterpret_cast<File*>(file);
        // Adding 1 steps over one whole File. Where pointers take 8 bytes, File takes 16, so the
        // real object begins at byte 16 of the block SQLite allocated.
        own->real = reinterpret_cast<sqlite3_file*>(own + 1);
        // SQLite closes a file whose method table is set, even when opening it failed. Clearing
        // the table first means that an open which never got a real file is not closed through a
        // table that would forward to nothing.
        own->base.pMethods = nullptr;
        // The real layer is passed its own descriptor, not the copy, because the copy's pAppData
        // has been replaced and the real open may depend on the original value.
        const int code = real->xOpen(real, name, own->real, flags, outFlags);
        // Follows the real file's state, not the return code: if the real layer asks to be closed
        // after a failed open, the wrapper forwards that close as well.
        if (own->real->pMethods) own->base.pMethods = &methods;
        return code;
    }

    // Version 1: a rollback journal, as the store keeps, needs nothing more.
    static inline const sqlite3_io_methods methods = {
        1,
        [](sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); },
        [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
            // Reads, locks, sizes and truncation reach the real file through such forwarding
            // functions. Only the write entry differs: it returns SQLITE_FULL without touching the
            // disk.
            return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
        },
        [](sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_FULL; },
        [](sqlite3_file* f, sqlite3_int64 size) { return realOf(f)->pMethods->xTruncate(realOf(f), size); },
        [](sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); },
        [](sqlite3_file* f, int lock) { return realOf(f)->pMethods->xLock(realOf(f), lock); },
        [](sqlite3_file* f, int lock) { return realOf(f)->pMethods->xUnlock(realOf(f), lock); },
        [](sqlite3_file* f, int* out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); },
        [](sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); },
        [](sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); },
    };

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
};

class PodcastLibraryTest : public ::testing::Test {
protected:
    // Runs after all members are initialised, so the options built here can use the paths and the
    // trash declared below.
    PodcastLibraryTest() { library_ = makeLibrary(); }

    // Each call gives a library with no podcasts in memory but with the same index path, root,
    // feeds and trash as the one before. Assigning the result to library_ thus acts as a restart:
    // what the new library knows has to come from disk.
    std::unique_ptr<PodcastLibrary> makeLibrary() {
        PodcastLibrary::Options options;
        options.indexPath = indexPath_;
        options.fixedRoot = root_;
        options.fetchFeed = [this](const Url& url, std::stop_token) {
            // Counted before the lookup, so an attempt that ends in "no such feed" counts too. A
            // count of 0 therefore proves that no fetch was even tried.
            ++fetches_;
            const auto found = feeds_.find(url.text());
            if (found == feeds_.end()) throw std::runtime_error("no such feed");
            return found->second;
        };
        options.trash = trash_;
        // Home and support folder point into the temporary folder, so the rules about folders that
        // must not be trashed can be tested without the real ones.
        options.environment = {{"HOME", (temp_.path() / "home").string()},
                               {"VELMARIN_HOME", (temp_.path() / "support").string()}};
        // Hands out nextId_ once and empties it, then falls back to random ids. A test can so
        // choose the id of the next podcast and ask about it even when the add throws and returns
        // no entry.
        options.newId = [this] { return nextId_ ? *std::exchange(nextId_, std::nullopt) : Uuid::random(); };
        return std::make_unique<PodcastLibrary>(std::move(options));
    }

    PodcastLibrary& library() { return *library_; }

    // The shortest way to a listed podcast: no title override, so the feed's title is used, no
    // parent folder, so it lands under root_, and both flags off.
    LibraryEntry addFeed(const std::string& title, std::vector<ParsedEpisode> episodes = {}) {
        return library().add(feedTitled(title, std::move(episodes)), feedURL_, std::nullopt, std::nullopt, false,
                             false);
    }

    // Reads the index file anew instead of asking the library, so it shows what was really saved,
    // in saved order.
    std::vector<std::string> slugsOnDisk() {
        const auto index = LibraryIndex::load(indexPath_);
        std::vector<std::string> slugs;
        for (const auto& entry : index.podcasts) slugs.push_back(entry.slug);
        return slugs;
    }

    // Declared first because root_ and indexPath_ are built from it, and members are initialised
    // in the order of declaration. It is also destroyed last, after everything that uses files in
    // it.
    TemporaryFolder temp_{"velmarin-library-"};
    fs::path root_ = temp_.path() / "podcasts";
    fs::path indexPath_ = temp_.path() / "support" / "library.json";
    Url feedURL_ = *Url::parse("https://example.com/feed.xml");
    std::map<std::string, PodcastLibrary::FetchedFeed> feeds_;
    int fetches_ = 0;
    std::shared_ptr<RecordingTrash> trash_ = std::make_shared<RecordingTrash>();
    std::optional<Uuid> nextId_;
    // Must stay the last member: it is destroyed first, while the feeds, counters and ids its
    // callbacks reach through this still exist.
    std::unique_ptr<PodcastLibrary> library_;
};

TEST_F(PodcastLibraryTest, LoadingOpensASessionPerListedPodcast) {
    // A missing index means an empty library, not an error, and loading alone must not create the
    // file.
    EXPECT_TRUE(library().load().empty());
    EXPECT_FALSE(fs::exists(indexPath_));

    const auto first = addFeed("First");
    const auto second = addFeed("Second");
    library_ = makeLibrary();
    const auto loaded = library().load();
    ASSERT_EQ(loaded, (std::vector<LibraryEntry>{first, second}));
    EXPECT_TRUE(library().lifetime().isOpen(first.id));
    const auto generation = library().lifetime().access(first.id).generation();
    // Loading again must leave open sessions alone. A new generation here would mean that the
    // session had been closed and opened again under work already in progress.
    library().load();
    EXPECT_EQ(library().lifetime().access(first.id).generation(), generation);
    EXPECT_EQ(library().snapshot(second)->title, "Second");
}

TEST_F(PodcastLibraryTest, StoresAreCachedAndStaleEntriesRefused) {
    const auto entry = addFeed("Show");
    const auto store = library().store(entry);
    EXPECT_EQ(library().store(entry), store);
    EXPECT_EQ(library().container(entry), store->container());

    // An entry is a copy that may have aged. The id still matches, but the folder differs from the
    // listed one, so the library refuses it instead of opening a store at the wrong place.
    auto stale = entry;
    stale.folderPath += "-moved";
    EXPECT_THROW(library().store(stale), LibraryError);
    // Once the session is closed the same, correct entry is treated as cancelled work, a different
    // error from the one for a stale entry.
    library().lifetime().close(entry.id);
    EXPECT_FALSE(library().entry(entry.id));
    EXPECT_THROW(library().store(entry), CancellationError);
}

TEST_F(PodcastLibraryTest, APodcastWhoseFolderVanishedIsNotRecreated) {
    const auto entry = addFeed("Show");
    // A fresh library has no cached store, so the call below has to go to the folder itself.
    // Opening a store there must not quietly create an empty podcast in place of the lost one.
    library_ = makeLibrary();
    library().load();
    fs::remove_all(entry.folderPath);
    EXPECT_THROW(library().store(entry), PodcastFolderMissing);
    EXPECT_THROW(library().snapshot(entry), PodcastFolderMissing);
    EXPECT_FALSE(fs::exists(entry.folderPath));
}

TEST_F(PodcastLibraryTest, SlugsAvoidListedAndExistingNames) {
    const auto first = addFeed("Daily News");
    const auto second = addFeed("Daily News");
    EXPECT_EQ(first.slug, "daily-news");
    EXPECT_EQ(second.slug, "daily-news-2");
    EXPECT_EQ(second.folderPath, (root_ / "daily-news-2").string());
    EXPECT_EQ(slugsOnDisk(), (std::vector<std::string>{"daily-news", "daily-news-2"}));

    // This folder is in no index, yet its name counts as taken, so the new podcast gets "weekly-2"
    // instead of moving into someone else's folder.
    fs::create_directories(root_ / "weekly");
    EXPECT_EQ(addFeed("Weekly").slug, "weekly-2");
    // A slug listed under another parent folder is still taken.
    const auto elsewhere = library().add(feedTitled("Daily News"), feedURL_, std::nullopt, temp_.path() / "other",
                                         false, false);
    // "daily-news" and "daily-news-2" are both listed, so the next free number is 3, although the
    // other parent folder is empty. The title "!!!" below leaves no usable characters and falls
    // back to "podcast".
    EXPECT_EQ(elsewhere.slug, "daily-news-3");
    EXPECT_EQ(addFeed("!!!").slug, "podcast");
}

TEST_F(PodcastLibraryTest, TheTitleIsTrimmedOrTakenFromTheFeed) {
    // A title of nothing but white space counts as no title, so the feed's own is used. The padded
    // one below is trimmed to "Mine", and the store must hold that same form.
    const auto blank = library().add(feedTitled("Feed Name"), feedURL_, std::string(" \n\t "), std::nullopt, false,
                                     false);
    EXPECT_EQ(blank.title, "Feed Name");
    const auto padded = library().add(feedTitled("Feed Name"), feedURL_, std::string("  Mine \n"), std::nullopt, true,
                                      true);
    EXPECT_EQ(padded.title, "Mine");
    const auto snapshot = library().snapshot(padded);
    EXPECT_EQ(snapshot->title, "Mine");
    EXPECT_TRUE(snapshot->isPrivateFeed);
    EXPECT_TRUE(snapshot->keepAudio);
    const auto empty = addFeed("");
    EXPECT_EQ(empty.title, "");
    EXPECT_EQ(empty.slug, "podcast");
}

TEST_F(PodcastLibraryTest, AFailedCreationUndoesFolderSessionAndIndex) {
    addFeed("Kept");
    const auto indexBefore = readText(indexPath_);
    const auto entriesBefore = library().entries();
    const Uuid id = Uuid::random();
    // The add is going to throw, so choosing the id beforehand is the only way to check that its
    // session was undone.
    nextId_ = id;
    PodcastDescription package{"Packaged", std::nullopt, "", std::nullopt, std::nullopt};
    const auto artworkFolder = temp_.path() / "artwork-is-a-folder";
    // A folder in place of the picture makes the copy fail, which forces the add to give up and
    // clear away what it had begun.
    fs::create_directories(artworkFolder);
    EXPECT_ANY_THROW(library().add(package, artworkFolder, std::nullopt, std::nullopt, false, false));

    EXPECT_FALSE(fs::exists(root_ / "packaged"));
    EXPECT_EQ(library().entries(), entriesBefore);
    EXPECT_EQ(readText(indexPath_), indexBefore);
    EXPECT_FALSE(library().lifetime().isOpen(id));
    EXPECT_FALSE(library().lifetime().access(id).generation());
    // The same package now gets "packaged" and not "packaged-2", which proves that neither a
    // folder nor a listed entry kept the name occupied.
    EXPECT_EQ(library().add(package, std::nullopt, std::nullopt, std::nullopt, false, false).slug, "packaged");
}

TEST_F(PodcastLibraryTest, AFailedIndexSaveUndoesTheAdd) {
    const auto kept = addFeed("Kept");
    fs::remove(indexPath_);
    fs::create_directories(indexPath_);  // a folder where the file must go: the save fails
    const Uuid id = Uuid::random();
    nextId_ = id;
    EXPECT_ANY_THROW(addFeed("Lost"));
    // The new podcast must vanish from memory as well: an entry left there would be listed now and
    // missing after the next start.
    EXPECT_EQ(library().entries(), std::vector<LibraryEntry>{kept});
    EXPECT_FALSE(fs::exists(root_ / "lost"));
    EXPECT_FALSE(library().lifetime().access(id).generation());
}

// SQLite says only "database or disk is full": the person adding a feed is
// told where space ran out and what to do, and nothing of the podcast stays.
TEST_F(PodcastLibraryTest, AddingAFeedOnAFullDiskSaysWhereAndWhatToDo) {
    const auto kept = addFeed("Kept");
    std::string text;
    {
        // Lives only inside this block. The add after it runs on the normal file layer again,
        // which is what "with space again" relies on.
        const FullDiskDatabases full;
        try {
            addFeed("Lost", {item("a", "A", 1)});
            FAIL() << "added on a full disk";
        } catch (const std::exception& error) {
            text = error.what();
        }
    }
    // The whole text is compared, including the folder's path, because that path tells the person
    // which disk is meant. The folder itself is gone by the time the message is read.
    EXPECT_EQ(text, "There is no free space left on the disk that holds \u201C" + (root_ / "lost").string() +
                        "\u201D, so the podcast's records couldn't be saved. Free some space on that disk, then try "
                        "again.");
    EXPECT_EQ(library().entries(), std::vector<LibraryEntry>{kept});
    EXPECT_FALSE(fs::exists(root_ / "lost"));
    // Getting "lost" rather than "lost-2" shows that the failed attempt left no folder or entry
    // behind.
    EXPECT_EQ(addFeed("Lost").slug, "lost") << "with space again, it is added";
}

TEST_F(PodcastLibraryTest, AnUnreadableIndexIsKeptAsideNotWrittenOver) {
    // Three ways to be unreadable: text that breaks off, valid JSON where podcasts is an object
    // instead of a list, and 1e400, which is beyond the largest double of about 1.8e308.
    const struct {
        const char* name;
        const char* contents;
    } cases[] = {
        {"damaged JSON", "{\"version\": 1, \"podcasts\": [{\"id\": "},
        {"not an index", "{\"version\": 1, \"podcasts\": {}}"},
        {"number too large", "{\"version\": 1e400, \"podcasts\": []}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the support folder for each case, since the check below expects exactly one file
        // besides the index.
        fs::remove_all(indexPath_.parent_path());
        writeText(indexPath_, c.contents);
        library_ = makeLibrary();
        EXPECT_ANY_THROW(library().load());

        // Adding after the failed load must work and write a new index with just this podcast,
        // while the old bytes survive unchanged under another name in the same folder.
        const auto added = addFeed(std::string("Show ") + c.name);
        EXPECT_EQ(LibraryIndex::load(indexPath_).podcasts, std::vector<LibraryEntry>{added});
        std::vector<std::string> kept;
        for (const auto& file : fs::directory_iterator(indexPath_.parent_path()))
            if (file.path() != indexPath_) kept.push_back(readText(file.path()));
        EXPECT_EQ(kept, std::vector<std::string>{c.contents});
    }
}

TEST_F(PodcastLibraryTest, OpeningAPodcastRemovesTemporariesACrashLeft) {
    const auto entry = addFeed("Show");
    const fs::path folder = entry.folderPath;
    // Two hours counts as left behind, while a file written just now may belong to a save still
    // running. The test fixes no exact limit, only that it lies between the two.
    const auto old = std::chrono::file_clock::now() - std::chrono::hours(2);
    const auto place = [&](const fs::path& file, bool stale) {
        writeText(file, "x");
        if (stale) fs::last_write_time(file, old);
        return file;
    };
    // A leftover is recognised by a leading dot, the target's name, ".tmp-" and an id. It is
    // cleared from the podcast's folder and from a folder directly inside it.
    const auto staleRoot = place(folder / ("." + std::string("artwork.jpg.tmp-") + Uuid::random().text()), true);
    const auto staleInside = place(folder / "audio" / (".a.mp3.tmp-" + Uuid::random().text()), true);
    const auto fresh = place(folder / (".podcast.json.tmp-" + Uuid::random().text()), false);
    // Old enough and similar in name, but "kept" is not an id, so it is someone else's file and
    // stays. The next one has a proper name but lies two levels down, where the clean-up does not
    // look.
    const auto notOurs = place(folder / ".notes.tmp-kept", true);
    const auto deeper = place(folder / "audio" / "x" / (".b.mp3.tmp-" + Uuid::random().text()), true);

    library_ = makeLibrary();
    library().load();
    library().store(entry);
    EXPECT_FALSE(fs::exists(staleRoot));
    EXPECT_FALSE(fs::exists(staleInside));
    for (const auto& kept : {fresh, notOurs, deeper}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST_F(PodcastLibraryTest, AddingFromAPackageCopiesItsArtwork) {
    const auto artwork = temp_.path() / "cover.jpg";
    writeText(artwork, "jpeg bytes");
    PodcastDescription package{"From Package", std::string("Author"), "About", Url::parse("https://home.example/"),
                               Url::parse("https://cdn.example/art.jpg")};
    const auto entry = library().add(package, artwork, std::nullopt, std::nullopt, false, true);
    // The stored image address must point to the podcast's own copy, not to the package, so that
    // the package may go away. The path is decoded before comparing because a file URL may hold
    // escaped characters.
    const auto copy = entry.folder().artworkURL();
    EXPECT_EQ(readText(copy), "jpeg bytes");
    const auto snapshot = library().snapshot(entry);
    ASSERT_TRUE(snapshot->imageURL);
    EXPECT_EQ(snapshot->imageURL->scheme(), "file");
    EXPECT_EQ(percentDecode(snapshot->imageURL->path()), copy.string());
    EXPECT_FALSE(snapshot->feedURL);

    // A picture that does not exist is no reason to fail: the podcast is added and keeps the
    // remote image address from the package.
    const auto missing = library().add(package, temp_.path() / "nope.jpg", std::string("Other"), std::nullopt, false,
                                       false);
    EXPECT_EQ(library().snapshot(missing)->imageURL, Url::parse("https://cdn.example/art.jpg"));
    try {
        library().refresh(missing);
        FAIL() << "expected noFeed";
    } catch (const LibraryError& error) {
        EXPECT_STREQ(error.what(), "This podcast has no feed yet. Add one in its Feed tab.");
    }
}

TEST_F(PodcastLibraryTest, RefreshAppliesTheFeedAndKeepsItsAddress) {
    const auto entry = addFeed("Show", {item("a", "A", 1)});
    const auto linked = *Url::parse("https://example.com/real-feed.xml");
    // The fetched result names a different address from the one requested, as happens when a page
    // links to its feed. A refresh must take the episodes and leave the stored address alone.
    feeds_.insert_or_assign(feedURL_.text(), PodcastLibrary::FetchedFeed{
                                                 feedTitled("Show", {item("a", "A", 1), item("b", "B", 2)}), linked});
    std::vector<PodcastLibrary::Operation> checkpoints;
    library().setCheckpoint([&](PodcastLibrary::Operation operation) { checkpoints.push_back(operation); });

    // Episode "a" is known and unchanged and "b" is new, so 1 is inserted and the total is 2.
    EXPECT_EQ(library().refresh(entry), (FeedRefreshSummary{1, 0, 2}));
    EXPECT_EQ(checkpoints, std::vector<PodcastLibrary::Operation>{PodcastLibrary::Operation::refresh});
    EXPECT_EQ(library().snapshot(entry)->feedURL, feedURL_);

    const auto other = *Url::parse("https://example.com/other.xml");
    // Setting a feed does replace the address. It keeps the earlier episodes: "a" and "b" stay
    // although the new feed lists only "c", which makes 1 inserted and 3 in total.
    EXPECT_EQ(library().setFeed(entry, other, feedTitled("x", {item("c", "C", 3)})), (FeedRefreshSummary{1, 0, 3}));
    EXPECT_EQ(library().snapshot(entry)->feedURL, other);
}

TEST_F(PodcastLibraryTest, RefreshOverTheNetworkFollowsAPageButKeepsTheStoredAddress) {
    testkit::LoopbackServer server;
    server.serve("/page", testkit::LoopbackServer::Response::text(
                              R"(<html><head><link rel="alternate" type="application/rss+xml" href="/real.xml">)"
                              "</head><body></body></html>",
                              200, "text/html"));
    server.serve("/real.xml", testkit::LoopbackServer::Response::text(
                                  R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Linked</title>)"
                                  "<item><guid>x1</guid><title>One</title></item>"
                                  "<item><guid>x2</guid><title>Two</title></item></channel></rss>",
                                  200, "application/rss+xml"));
    PodcastLibrary::Options options;
    options.indexPath = indexPath_;
    options.fixedRoot = root_;
    // Uses the real network fetcher instead of the fixture's map, so following the link in the
    // page is tested from request to parsed episodes.
    options.fetchFeed = PodcastLibrary::fetcher(FeedClient(HttpClient()));
    options.trash = trash_;
    PodcastLibrary network(std::move(options));
    const auto page = *Url::parse(server.url("/page"));

    const auto preview = network.lookUp(page);
    EXPECT_EQ(preview.feedURL.text(), server.url("/real.xml"));
    // The podcast is stored with the page's address, not the feed's, so the refresh has to find
    // the link again. "x1" is matched by its guid and only "x2" is new: 1 inserted, 2 in total.
    const auto entry = network.add(feedTitled("Linked", {item("x1", "One", 1)}), page, std::nullopt, std::nullopt,
                                   false, false);
    const auto summary = network.refresh(entry);
    EXPECT_EQ(summary.inserted, 1);
    EXPECT_EQ(summary.total, 2);
    EXPECT_EQ(network.snapshot(entry)->feedURL, page);
}

TEST_F(PodcastLibraryTest, ARefreshCancelledByRemovalChangesNothing) {
    const auto entry = addFeed("Show", {item("a", "A", 1)});
    feeds_.insert_or_assign(feedURL_.text(),
                            PodcastLibrary::FetchedFeed{feedTitled("Show", {item("b", "B", 2)}), feedURL_});
    // Closes the session at the checkpoint, which comes before the fetch. The refresh must notice
    // it there, so the fetch count stays 0.
    library().setCheckpoint([&](PodcastLibrary::Operation) { library().lifetime().close(entry.id); });
    EXPECT_THROW(library().refresh(entry), CancellationError);
    EXPECT_EQ(fetches_, 0);
    // Opens the database directly, because the library no longer gives out a store for a closed
    // session.
    PodcastStore look(PodcastSchema::container(entry.folder()));
    EXPECT_EQ(look.episodeCount(), 1);
}

TEST_F(PodcastLibraryTest, ConcurrentRemovalsShareOneOutcome) {
    const auto entry = addFeed("Show");
    const auto lease = library().lifetime().acquire(entry.id);  // running work keeps the drain waiting
    std::atomic<bool> closed = false;
    // Removal closes the session, which cancels the lease, so this flag tells that the first
    // caller has begun and is now waiting for the lease to finish.
    lease->onCancel([&] { closed = true; });

    std::thread first([&] { library().remove(entry, false); });
    while (!closed) std::this_thread::yield();
    // Started only after the first removal owns the outcome; otherwise either thread could win and
    // the trash check below would depend on chance.
    std::thread second([&] { library().remove(entry, true); });
    while (library().removalWaiters(entry.id) < 1) std::this_thread::yield();
    // Released only once the second caller is counted as waiting. Earlier, the first removal could
    // finish, and the second would find no entry and throw, which inside a thread ends the whole
    // program.
    lease->finish();
    first.join();
    second.join();

    EXPECT_TRUE(library().entries().empty());
    EXPECT_TRUE(slugsOnDisk().empty());
    EXPECT_TRUE(trash_->moved.empty());  // the second caller's wish for the Trash has no effect
    EXPECT_TRUE(fs::exists(entry.folderPath));
    EXPECT_THROW(library().remove(entry, false), LibraryError);
}

TEST_F(PodcastLibraryTest, RemovalEdgeCases) {
    const auto entry = addFeed("Show");
    auto stale = entry;
    stale.folderPath = "/elsewhere";
    // The refusal must come before anything is closed: a stale entry may not end the session of
    // the podcast that has the same id.
    EXPECT_THROW(library().remove(stale, true), LibraryError);
    EXPECT_TRUE(library().lifetime().isOpen(entry.id));

    library().remove(entry, true);
    EXPECT_EQ(trash_->moved, std::vector<fs::path>{entry.folderPath});
    EXPECT_FALSE(library().lifetime().access(entry.id).generation());

    const auto gone = addFeed("Gone");
    fs::remove_all(gone.folderPath);
    // A plain file now stands where the folder was. The podcast is still removed from the list,
    // but the file is not its folder, so the trash count stays at the 1 from the removal above.
    writeText(gone.folderPath, "a plain file");
    library().remove(gone, true);
    EXPECT_EQ(trash_->moved.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(gone.folderPath));
}

// library.json may name any folder; removal never trashes one that holds more than a podcast.
TEST_F(PodcastLibraryTest, RemovalNeverTrashesFoldersAboveThePodcasts) {
    const fs::path support = temp_.path() / "support";
    const std::vector<std::pair<const char*, fs::path>> rows = {
        {"home", temp_.path() / "home"}, {"root", "/"},
        {"support folder", support},     {"above the support folder", temp_.path()},
        {"podcasts folder", root_},      {"home through a trailing slash", temp_.path() / "home/"},
    };
    fs::create_directories(temp_.path() / "home");
    fs::create_directories(root_);
    LibraryIndex index;
    for (const auto& [name, folder] : rows)
        index.podcasts.push_back({Uuid::random(), name, name, folder.string(), at(0)});
    // Saved directly, because adding through the library would never place a podcast at such
    // paths. The last row differs from the home folder's text only by a slash, so comparing plain
    // strings would miss it.
    index.save(indexPath_);
    library().load();
    for (const auto& entry : index.podcasts) {
        SCOPED_TRACE(entry.slug);
        // Only the move to the trash is refused. The podcast still leaves the list, as the empty
        // list at the end shows, so a bad path cannot make an entry impossible to remove.
        EXPECT_THROW(library().remove(entry, true), TrashRefused);
    }
    EXPECT_TRUE(trash_->moved.empty());
    EXPECT_TRUE(library().entries().empty());
}

TEST_F(PodcastLibraryTest, RemovingEpisodesCountsFilesAndSpeakerReferences) {
    auto downloaded = item("d", "Downloaded", 3);
    const auto entry = addFeed("Show", {item("t", "Transcribed", 1), item("other", "Other", 2), downloaded});
    const auto folder = entry.folder();
    const auto store = library().store(entry);
    // Files and speaker references are named by a stem made from the episode's key, not by the key
    // itself, so the test has to use the same conversion.
    const auto stem = [](const std::string& key) { return EpisodeKey::fileStem(key); };
    writeText(folder.transcriptsDirectory() / (stem("t") + ".json"), "{}");
    writeText(folder.analysisDirectory() / (stem("t") + ".json"), "{}");
    writeText(folder.transcriptsDirectory() / (stem("other") + ".json"), "{}");
    writeText(folder.audioDirectory() / "d.mp3", "audio");
    store->markDownloaded("d", "d.mp3", 5);
    const auto voice = [](const std::string& from, double seconds) {
        return GlobalSpeaker::Reference{{1, 0}, EpisodeKey::fileStem(from), seconds};
    };
    SpeakerRegistry{1,
                    {{Uuid::random(), "Only removed", {voice("t", 1), voice("d", 2)}, {}},
                     {Uuid::random(), "Mixed", {voice("t", 1), voice("other", 3)}, {}},
                     {Uuid::random(), "Never had any", {}, {}}}}
        .save(folder);

    const auto removal = removeEpisodes(library(), entry, {"t", "d", "t", "unknown"});
    // Two episodes go, as the repeated "t" counts once and "unknown" not at all. Three files go:
    // the transcript and analysis of "t" and the audio of "d". Three references go, two from "Only
    // removed" and one from "Mixed", and the one speaker left without references goes with them.
    EXPECT_EQ(removal, (EpisodeRemoval{2, 3, 3, 1}));
    EXPECT_TRUE(fs::exists(folder.transcriptsDirectory() / (stem("other") + ".json")));
    EXPECT_FALSE(fs::exists(folder.audioDirectory() / "d.mp3"));
    const auto speakers = SpeakerRegistry::read(SpeakerRegistry::url(folder)).speakers;
    ASSERT_EQ(speakers.size(), 2u);
    EXPECT_EQ(speakers[0].name, "Mixed");
    EXPECT_EQ(speakers[0].references, std::vector<GlobalSpeaker::Reference>{voice("other", 3)});
    // A speaker is dropped only when this removal takes its last reference. One that had none to
    // begin with is kept.
    EXPECT_EQ(speakers[1].name, "Never had any");
    EXPECT_EQ(store->episodeCount(), 1);
}

TEST_F(PodcastLibraryTest, RemovingNothingWritesNothing) {
    const auto entry = addFeed("Show", {item("a", "A", 1)});
    const auto speakersFile = entry.folder().root() / "speakers.json";
    // Unparsable on purpose. Removing an episode must neither fail because of this file nor write
    // over it, even in the third call, where an episode really goes.
    writeText(speakersFile, "not json at all");
    EXPECT_EQ(removeEpisodes(library(), entry, {}), EpisodeRemoval{});
    EXPECT_EQ(removeEpisodes(library(), entry, {"unknown"}), EpisodeRemoval{});
    EXPECT_EQ(removeEpisodes(library(), entry, {"a"}), (EpisodeRemoval{1, 0, 0, 0}));
    EXPECT_EQ(readText(speakersFile), "not json at all");
}

TEST_F(PodcastLibraryTest, RemovingAudio) {
    const auto entry = addFeed("Show", {item("a", "A", 1), item("b", "B", 2), item("c", "C", 3)});
    const auto store = library().store(entry);
    const auto audio = entry.folder().audioDirectory();
    writeText(audio / "a.mp3", "x");
    store->markDownloaded("a", "a.mp3", 1);
    store->markTranscribed("a");
    store->markDownloaded("b", "b.mp3", 1);  // already deleted by hand
    store->markTranscribed("c");             // never downloaded
    // A stored name must never lead out of the audio folder.
    writeText(entry.folder().root() / "keep.txt", "x");

    // What remains depends on the transcription, not on the file. "a" and "c" are transcribed and
    // become discarded, while "b" is not and returns to none, as if never downloaded. Missing
    // audio is no error for "b" or "c".
    library().removeAudio(entry, "a");
    library().removeAudio(entry, "b");
    library().removeAudio(entry, "c");
    EXPECT_FALSE(fs::exists(audio / "a.mp3"));
    EXPECT_EQ(store->episodeRef("a")->audioState, AudioState::discarded);
    EXPECT_EQ(store->episodeRef("b")->audioState, AudioState::none);
    EXPECT_EQ(store->episodeRef("c")->audioState, AudioState::discarded);
    // From the audio folder this name leads to keep.txt in the podcast's own folder. The call must
    // return normally and leave that file alone.
    store->markDownloaded("b", "../keep.txt", 1);
    library().removeAudio(entry, "b");
    EXPECT_TRUE(fs::exists(entry.folder().root() / "keep.txt"));
    EXPECT_THROW(library().removeAudio(entry, "zz"), PodcastStoreError);
}

TEST_F(PodcastLibraryTest, RenamingChangesIndexAndStoreButNotTheFolder) {
    const auto entry = addFeed("Old");
    auto outdated = entry;
    outdated.title = "Something else";
    // The outdated title does not matter, since a podcast is recognised by its id and folder. Slug
    // and folder keep the old name because stored paths refer to them.
    const auto renamed = library().rename(outdated, "New");
    EXPECT_EQ(renamed.title, "New");
    EXPECT_EQ(renamed.slug, "old");
    EXPECT_EQ(renamed.folderPath, entry.folderPath);
    EXPECT_EQ(LibraryIndex::load(indexPath_).podcasts[0].title, "New");
    EXPECT_EQ(library().snapshot(entry)->title, "New");

    // An empty title is accepted in the list, while the store keeps its last title, "New".
    EXPECT_EQ(library().rename(entry, "").title, "");
    EXPECT_EQ(library().snapshot(entry)->title, "New");

    auto stale = entry;
    stale.folderPath = "/elsewhere";
    EXPECT_THROW(library().rename(stale, "Newer"), LibraryError);
    EXPECT_EQ(library().entries()[0].title, "Newer");
    EXPECT_EQ(library().snapshot(entry)->title, "New");
}

TEST_F(PodcastLibraryTest, ARenameWhoseSaveFailsKeepsTheOldTitleEverywhere) {
    const auto entry = addFeed("Old");
    fs::remove(indexPath_);
    // A folder at the index path makes the save fail. The list must then return to the old title
    // and the store must not get the new one, or the two would disagree.
    fs::create_directories(indexPath_);
    EXPECT_ANY_THROW(library().rename(entry, "New"));
    EXPECT_EQ(library().entries()[0].title, "Old");
    EXPECT_EQ(library().snapshot(entry)->title, "Old");
}

class FreedesktopTrashTest : public ::testing::Test {
protected:
    TemporaryFolder temp_{"velmarin-trash-"};
    // XDG_DATA_HOME decides where the trash lies. HOME points nowhere, so the real user's trash is
    // out of reach even if the fallback were taken.
    FreedesktopTrash trash_{{{"XDG_DATA_HOME", (temp_.path() / "data").string()}, {"HOME", "/nonexistent"}}};
};

TEST_F(FreedesktopTrashTest, MovesFoldersWithInformationAndUniqueNames) {
    const auto first = temp_.path() / "a" / "my show";
    const auto second = temp_.path() / "b" / "my show";
    writeText(first / "podcast.store", "one");
    writeText(second / "podcast.store", "two");
    trash_.moveToTrash(first);
    // Both folders are called "my show", so the second becomes "my show.2", and its information
    // file has to carry the same suffix for the two to belong together.
    trash_.moveToTrash(second);

    const auto trash = temp_.path() / "data" / "Trash";
    EXPECT_EQ(trash_.homeTrash(), trash);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(readText(trash / "files" / "my show" / "podcast.store"), "one");
    EXPECT_EQ(readText(trash / "files" / "my show.2" / "podcast.store"), "two");
    const auto info = readText(trash / "info" / "my show.trashinfo");
    // Searching backwards from position 0 can match only at the start, so this compares a prefix
    // and leaves out the changing date. Path is the original place, escaped except for slashes:
    // "my show" appears as "my%20show".
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + percentEncode(first.string(), "/") + "\nDeletionDate=", 0), 0u);
    EXPECT_NE(info.find("%20show"), std::string::npos);
    EXPECT_TRUE(fs::exists(trash / "info" / "my show.2.trashinfo"));
}

TEST_F(FreedesktopTrashTest, AFailedMoveLeavesNoInformationBehind) {
    EXPECT_THROW(trash_.moveToTrash(temp_.path() / "missing"), fs::filesystem_error);
    const auto info = temp_.path() / "data" / "Trash" / "info";
    // Both outcomes are allowed, an information folder never made or one left empty. A leftover
    // entry would show an item in the trash that was never moved there.
    EXPECT_TRUE(!fs::exists(info) || fs::is_empty(info));
}

}  // namespace
}  // namespace velmarin
