/*
 * Drives the artwork store from outside: pictures come from a loopback server, a local file or a
 * copy kept on disk, get scaled to a requested pixel size and are held in memory under size and
 * address. Two versions of a picture differ in one grey level, and request counters show whether
 * an answer came from memory, from disk or from the server. loadNow hands back its result, load
 * answers through a callback, and settle comes before a store is replaced or its requests are
 * counted. Stores are declared after the servers, folders and counters they use, so they are
 * destroyed first.
 */
#include "platform/ImageStore.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/CachedImageSource.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>

#include "AppTestKit.h"
#include "kit/LoopbackServer.h"
#include "kit/PngFixture.h"
#include "library/PodcastLibrary.h"
#include "speakers/Picture.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app::testing {
namespace {

using testkit::LoopbackServer;

// A 300 by 200 PNG, all of one grey, so that two versions can be told apart.
std::string pngBytes(std::uint8_t grey = 0x80) {
    Image picture;
    picture.width = 300;
    picture.height = 200;
    // Sets all 240,000 bytes (300 * 200 pixels of four bytes), alpha included, to one value. With
    // no detail in the picture, scaling leaves the grey alone and a single pixel is enough to
    // identify it.
    picture.rgba.assign(static_cast<std::size_t>(300 * 200 * 4), grey);
    return Picture::encode(picture, Picture::Type::png, 1.0);
}

// -1 lies outside 0 to 255, so a missing picture fails the comparison with whichever grey is
// expected instead of passing as black.
int greyOf(const std::optional<QImage>& image) { return image ? qRed(image->pixel(0, 0)) : -1; }

QUrl url(const std::string& text) { return QUrl(QString::fromStdString(text)); }

QUrl fileUrl(const std::filesystem::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file.string())); }

// The returned function owns its copy of the list, so it stays valid after the argument is gone
// and names the same folders on each call.
ImageStore::OwnFolders only(std::vector<std::filesystem::path> folders) {
    return [folders] { return folders; };
}

// The process's peak resident memory so far.
long peakKiB() {
    // On Linux ru_maxrss is in KiB. It is a high-water mark that never falls, so the difference of
    // two calls shows growth past the earlier peak and not what is in use now.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(ImageStoreTest, OneEntryPerSizeAndFilesReadWithoutARequest) {
    application();
    TemporaryFolder folder("velmarin-images-");
    const auto file = folder.path() / "art.png";
    std::ofstream(file, std::ios::binary) << pngBytes();
    // Atomic because a store may fetch on a thread other than the test's.
    std::atomic<int> fetches = 0;
    // Stands in for the network: it counts the call and gives no answer, so a file address that
    // wrongly went through here would raise the count and yield no picture.
    ImageStore store({.fetch = [&](const HttpRequest&, std::stop_token) -> std::optional<HttpResponse> {
                          ++fetches;
                          return std::nullopt;
                      },
                      .ownFolders = only({folder.path()})});
    const QUrl address = fileUrl(file);

    const auto small = store.loadNow(address, 96);
    const auto large = store.loadNow(address, 1024);
    ASSERT_TRUE(small);
    ASSERT_TRUE(large);
    // The long side goes from 300 to 96, and the short side follows in proportion: 200 * 96 / 300
    // = 64.
    EXPECT_EQ(small->size(), QSize(96, 64)) << "longest side at most the size asked for";
    EXPECT_EQ(large->size(), QSize(300, 200)) << "never enlarged";
    EXPECT_EQ(store.count(), 2);
    // The size is part of the key, which is why one address loaded at 96 and at 1024 makes two
    // entries above.
    EXPECT_EQ(ImageStore::key(address, 96), "96 " + address.toString());
    EXPECT_EQ(fetches, 0);

    // A cached picture comes back even after the file is gone.
    std::filesystem::remove(file);
    EXPECT_TRUE(store.cached(address, 96));
    EXPECT_TRUE(store.loadNow(address, 96));
    // 48 was not loaded before, so this needs the file itself. The larger entries in memory are
    // not scaled down to serve it, and the failure adds no entry.
    EXPECT_FALSE(store.loadNow(address, 48)) << "a missing file gives none";
    EXPECT_EQ(store.count(), 2);
}

// Status and content type are both made to mislead: a page of HTML arrives as 200 image/png and
// must give nothing, while a real PNG arrives as 404 text/html and must be shown.
TEST(ImageStoreTest, TheBodyDecidesWhateverTheStatus) {
    application();
    LoopbackServer server;
    server.serve("/error-page", LoopbackServer::Response::text("<html>Not here</html>", 200, "image/png"));
    server.serve("/missing-but-image", LoopbackServer::Response::text(pngBytes(), 404, "text/html"));
    server.serve("/server-error", LoopbackServer::Response::text("oops", 500, "text/plain"));
    server.serve("/empty", LoopbackServer::Response::text("", 200, "image/jpeg"));
    ImageStore store;
    struct Case {
        const char* path;
        bool image;
    };
    const Case cases[] = {
        {"/error-page", false}, {"/missing-but-image", true}, {"/server-error", false}, {"/empty", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(store.loadNow(url(server.url(c.path)), 160).has_value(), c.image);
        // Memory has to agree with the result just returned: a body that is no picture leaves no
        // entry, so the final count is 1 for the four paths and the unreachable address together.
        EXPECT_EQ(store.cached(url(server.url(c.path)), 160).has_value(), c.image);
    }
    EXPECT_FALSE(store.loadNow(url("http://127.0.0.1:1/nothing.png"), 160)) << "no server there";
    EXPECT_EQ(store.count(), 1);
}

TEST(ImageStoreTest, AFailureIsNotRememberedAndTheNextLoadTriesAgain) {
    application();
    LoopbackServer server;
    std::atomic<int> asked = 0;
    // The first request gets a 503 and later ones get the picture, so a second load succeeds only
    // if the store really asks again.
    server.route("GET", "/art.png", [&](const LoopbackServer::Request&) {
        return ++asked == 1 ? LoopbackServer::Response::text("busy", 503)
                            : LoopbackServer::Response::text(pngBytes(), 200, "image/png");
    });
    ImageStore store;
    const auto address = url(server.url("/art.png"));
    EXPECT_FALSE(store.loadNow(address, 160));
    EXPECT_EQ(store.count(), 0);

    // Off the calling thread, like the views' loads.
    std::promise<std::optional<QImage>> arrived;
    // get() below blocks this thread without running its event loop, so the callback has to come
    // from another thread; if it were posted to this one, the test would hang.
    store.load(address, 160, [&](std::optional<QImage> image) { arrived.set_value(std::move(image)); });
    const auto image = arrived.get_future().get();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 160);
    // One request for the failed load and one for the retry.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(store.loadNow(address, 160));
    EXPECT_EQ(asked, 2) << "a cached picture is not fetched again";
}

TEST(ImageStoreTest, AViewShowsThePictureOnceItsLoadArrives) {
    application();
    TemporaryFolder folder("velmarin-images-");
    const auto file = folder.path() / "art.png";
    std::ofstream(file, std::ios::binary) << pngBytes();
    ImageStore store({.ownFolders = only({folder.path()})});
    CachedImageProvider provider(store);
    const QUrl address = fileUrl(file);

    CachedImageSource view;
    view.setStore(store);
    view.setPixelSize(96);
    EXPECT_TRUE(view.imageSource().isEmpty()) << "no address: the placeholder";
    EXPECT_EQ(store.count(), 0) << "and no load";
    // The address comes last, once the view has its store and size, and starts the load. The loop
    // below runs the event loop until the view counts an arrival, sleeping between events, so a
    // load that never reported back would hang here rather than fail.
    view.setSource(address);
    while (view.arrivals() == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QUrl shown = view.imageSource();
    ASSERT_FALSE(shown.isEmpty());
    QSize size;
    const QImage image = provider.requestImage(shown.toString().mid(QStringLiteral("image://cached/").size()), &size,
                                               {});
    EXPECT_EQ(size, QSize(96, 64));

    // A second view of the same picture shows it at once, without a load.
    CachedImageSource second;
    second.setStore(store);
    second.setPixelSize(96);
    second.setSource(address);
    EXPECT_EQ(second.imageSource(), shown);
    // Zero arrivals show that the address was set from memory during setSource; no events are
    // processed between that call and these checks.
    EXPECT_EQ(second.arrivals(), 0);
}

// Addresses come from feeds and packages too: a file is read only inside the
// podcasts' folders, and only a regular one. Each of these shows the placeholder.
TEST(ImageStoreTest, FilesAreReadOnlyInsideThePodcastsFolders) {
    application();
    TemporaryFolder temp("velmarin-images-");
    PodcastLibrary::Options options;
    // The index, the podcasts and both environment folders all lie under the temporary folder, so
    // the library works there and not in the home of whoever runs the test.
    options.indexPath = temp.path() / "support" / "library.json";
    options.fixedRoot = temp.path() / "podcasts";
    options.environment = {{"HOME", (temp.path() / "home").string()},
                           {"VELMARIN_HOME", (temp.path() / "support").string()}};
    auto library = std::make_shared<PodcastLibrary>(std::move(options));
    ParsedFeed feed;
    feed.title = "Show";
    const auto folder = library
                            ->add(feed, *Url::parse("https://example.com/feed.xml"), std::nullopt, std::nullopt, false,
                                  false)
                            .folder()
                            .root();
    ImageStore store({.ownFolders = ImageStore::podcastFolders(library)});

    std::ofstream(folder / "artwork.png", std::ios::binary) << pngBytes();
    std::ofstream(temp.path() / "outside.png", std::ios::binary) << pngBytes();
    // The link's own path is inside the podcast's folder and its target is outside, so comparing
    // the path as written would let it through.
    std::filesystem::create_symlink(temp.path() / "outside.png", folder / "link.png");
    // Opening a FIFO for reading normally blocks until someone writes to it. The store must
    // therefore find out what kind of file it is without waiting on it, or the test would hang.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    EXPECT_TRUE(store.loadNow(fileUrl(folder / "artwork.png"), 96)) << "the podcast's own picture";

    const QUrl refused[] = {
        url("file:///dev/zero"),
        url("file:///etc/passwd"),
        fileUrl(folder / "pipe.png"),
        fileUrl(temp.path() / "outside.png"),
        fileUrl(folder / "link.png"),
        url("file://" + folder.string() + "/../outside.png"),
        fileUrl(folder),
    };
    for (const auto& address : refused) EXPECT_FALSE(store.loadNow(address, 96)) << address.toString().toStdString();
    // Just artwork.png is held; none of the refused addresses left an entry.
    EXPECT_EQ(store.count(), 1);

    EXPECT_FALSE(ImageStore().loadNow(fileUrl(folder / "artwork.png"), 96)) << "a store told no folders reads no file";
}

// Even inside a folder it may read, a file is read only when it is a regular
// one, and never past the limit of a fetched picture.
TEST(ImageStoreTest, AFileIsReadOnlyWhenRegularAndWithinTheLimit) {
    application();
    TemporaryFolder folder("velmarin-images-");
    // "/dev" is listed as a permitted folder on purpose: the devices then pass the check on
    // folders, and what refuses them must be that they are not regular files.
    ImageStore store({.ownFolders = only({folder.path(), "/dev"})});

    const long before = peakKiB();
    EXPECT_FALSE(store.loadNow(url("file:///dev/zero"), 96));
    EXPECT_FALSE(store.loadNow(url("file:///dev/urandom"), 96));
    // The bound is 64 * 1024 KiB, that is 64 MiB. Both devices deliver bytes without end, so
    // reading them into memory would push the peak up.
    EXPECT_LT(peakKiB() - before, 64 * 1024) << "nothing was read from the devices";

    // A picture followed by padding: at the limit it is read, one byte more and it is not.
    const auto atLimit = folder.path() / "at-limit.png";
    const auto beyond = folder.path() / "beyond.png";
    for (const auto& file : {atLimit, beyond}) std::ofstream(file, std::ios::binary) << pngBytes();
    // Growing the file appends zero bytes after the end of the PNG data, so the picture still
    // decodes and the two files differ only in length.
    std::filesystem::resize_file(atLimit, ImageStore::maxBodyBytes);
    std::filesystem::resize_file(beyond, ImageStore::maxBodyBytes + 1);
    EXPECT_FALSE(store.loadNow(fileUrl(beyond), 96));
    EXPECT_TRUE(store.loadNow(fileUrl(atLimit), 96));
}

// The inner quotes belong to the value: an ETag is a quoted string and must come back in
// If-None-Match exactly as it was given.
constexpr const char* firstTag = "\"v1\"";
constexpr const char* firstDate = "Wed, 16 Dec 2026 10:00:00 GMT";

// The content type is image/png even for HTML bodies and for 304 answers, so a store that relied
// on it would be misled.
LoopbackServer::Response png(std::string body, std::vector<std::pair<std::string, std::string>> validators = {},
                             int status = 200) {
    auto response = LoopbackServer::Response::text(std::move(body), status, "image/png");
    for (auto& header : validators) response.headers.push_back(std::move(header));
    return response;
}

// Serves "/art.png" with `answer`, holding each request from the `holdFrom`-th
// on until the test lets them go.
class ArtworkServer {
public:
    using Answer = std::function<LoopbackServer::Response(const LoopbackServer::Request&)>;

    // `holdFrom` counts from 1: with 2 the first request is answered at once and the second waits,
    // with 1 even the first waits, and with 100 a test making a single request is never held.
    ArtworkServer(std::size_t holdFrom, Answer answer) : held_(std::make_shared<testkit::ChunkGate>()) {
        server_.route("GET", "/art.png",
                      [this, holdFrom, held = held_, answer = std::move(answer)](const LoopbackServer::Request& r) {
                          if (++asked_ >= holdFrom) held->acquire();
                          return answer(r);
                      });
    }
    // Opens the gate before the members are destroyed, so a handler still waiting in it can finish
    // while the server shuts down, even when a failed assertion left the test early.
    ~ArtworkServer() { letGo(); }

    void letGo() { held_->open(); }
    QUrl url() const { return QUrl(QString::fromStdString(server_.url("/art.png"))); }
    std::vector<LoopbackServer::Request> requests() const { return server_.requests(); }
    void waitForRequests(std::size_t count) const { server_.waitForRequests(count); }

private:
    std::shared_ptr<testkit::ChunkGate> held_;
    std::atomic<std::size_t> asked_ = 0;
    // Declared last and so destroyed first: its handler reaches `asked_` through `this`, which
    // must outlive it.
    LoopbackServer server_;
};

// Behaves as a machine without a network and counts the attempts. The counter is held by reference
// and has to outlive the store that gets this function.
ImageStore::Fetch offline(std::atomic<int>& asked) {
    return [&asked](const HttpRequest&, std::stop_token) -> std::optional<HttpResponse> {
        ++asked;
        return std::nullopt;
    };
}

// Fetched artwork is kept on disk: the next start (a new store over the same
// folder) shows the kept copy at once and asks the server once, with the
// copy's validators, whether it changed. Only a new picture replaces it.
TEST(ImageStoreTest, AKeptCopyIsShownAtOnceAndOnlyANewPictureReplacesIt) {
    application();
    const std::string before = pngBytes(0x40);
    const std::string after = pngBytes(0xc0);
    const auto unchanged = [&](const char* asked, const char* validator, const char* value) {
        // Captures by value because the answer is called long after `unchanged` has returned, when
        // its parameters are gone. It says 304 only if the request carries the expected validator,
        // and otherwise sends the old picture in full.
        return [=](const LoopbackServer::Request& request) {
            return request.header(asked) == value ? png("", {}, 304) : png(before, {{validator, value}});
        };
    };
    struct Case {
        const char* name;
        bool byDate;  // the server gives a Last-Modified date and no ETag
        ArtworkServer::Answer check;
        bool replaced;
    };
    // Only a decodable picture within the bound, in a complete and successful answer, replaces the
    // copy. The other rows each break one of these conditions or report no change, and must leave
    // grey 0x40 in place.
    const Case cases[] = {
        {"not modified, by its tag", false, unchanged("if-none-match", "ETag", firstTag), false},
        {"not modified, by its date", true, unchanged("if-modified-since", "Last-Modified", firstDate), false},
        {"a new picture", false,
         [&](const auto&) {
             return png(after, {{"ETag", "\"v2\""}});
         },
         true},
        {"a server error", false, [](const auto&) { return png("oops", {}, 500); }, false},
        {"a body that is no picture", false, [](const auto&) { return png("<html>Sorry</html>"); }, false},
        {"a picture past the artwork's bound", false,
         [](const auto&) {
             // One column more than 4096 by 4096: 16,781,312 pixels against 16,777,216, a size
             // that ArtworkPastItsBoundIsNeitherShownNorKept shows to be accepted.
             return png(testkit::greyPng(4097, 4096, 0xc0), {{"ETag", "\"v2\""}});
         },
         false},
        {"a picture as an error page", false, [&](const auto&) { return png(after, {}, 404); }, false},
        {"an answer that breaks off", false,
         [&](const auto&) {
             auto cut = png("");
             cut.chunks = {after.substr(0, 100)};
             // Announces the full length but sends 100 bytes, so the client can tell that the body
             // is incomplete.
             cut.declaredLength = after.size();
             return cut;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder("velmarin-kept-");
        std::atomic<int> asked = 0;
        // The first store's request passes straight through; the second store's question is held,
        // which gives the test time to look at what is shown before the server answers.
        ArtworkServer server(2, [&](const LoopbackServer::Request& request) {
            if (++asked == 1)
                return png(before, {c.byDate ? std::pair{"Last-Modified", firstDate} : std::pair{"ETag", firstTag}});
            return c.check(request);
        });
        const auto address = server.url();
        {
            ImageStore first({.keptFolder = folder.path()});
            EXPECT_EQ(greyOf(first.loadNow(address, 160)), 0x40);
            // The first store is settled and destroyed before the second opens the same folder, as
            // one run of the program ends before the next begins.
            first.settle();
        }

        ImageStore second({.keptFolder = folder.path()});
        CachedImageSource view;
        view.setStore(second);
        // Shown while the server has not answered yet; other sizes ask nothing more.
        EXPECT_EQ(greyOf(second.loadNow(address, 160)), 0x40);
        // The server is still holding its answer, so both pictures can only come from the kept
        // copy. A store that waited for the answer would hang here.
        EXPECT_EQ(greyOf(second.loadNow(address, 96)), 0x40);
        view.setPixelSize(160);
        view.setSource(address);
        const QUrl shownFirst = view.imageSource();
        EXPECT_FALSE(shownFirst.isEmpty());
        server.letGo();
        second.settle();
        // The order matters: the answer is released, the store finishes with it, and then this
        // thread's events run so that the view can hear of a new picture before it is checked.
        QCoreApplication::processEvents();

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2U) << "one question on the next start";
        // Nothing was kept when the first store asked, so its request has no validator to send.
        // The second sends exactly the one that came with the copy.
        EXPECT_FALSE(requests[0].header("if-none-match") || requests[0].header("if-modified-since"));
        EXPECT_EQ(requests[1].header("if-none-match"), c.byDate ? std::nullopt : std::optional<std::string>(firstTag));
        EXPECT_EQ(requests[1].header("if-modified-since"),
                  c.byDate ? std::optional<std::string>(firstDate) : std::nullopt);
        const int shown = c.replaced ? 0xc0 : 0x40;
        EXPECT_EQ(greyOf(second.cached(address, 160)), shown);
        // A new picture must replace each size already in memory; otherwise views of different
        // sizes would show different versions of the same artwork.
        EXPECT_EQ(greyOf(second.cached(address, 96)), shown);
        EXPECT_EQ(view.imageSource() != shownFirst, c.replaced) << "a view showing it is told of a new picture";
        // 48 is a size not loaded before in this store, yet it has to show the current version
        // without a third request.
        EXPECT_EQ(greyOf(second.loadNow(address, 48)), shown);
        EXPECT_EQ(server.requests().size(), 2U) << "asked once a run";

        // Offline, the start after shows what was kept.
        std::atomic<int> offlineAsked = 0;
        ImageStore third({.fetch = offline(offlineAsked), .keptFolder = folder.path()});
        EXPECT_EQ(greyOf(third.loadNow(address, 160)), shown);
        third.settle();
        // The store does try the server once, and the failed attempt leaves the kept picture as it
        // is.
        EXPECT_EQ(offlineAsked, 1);
    }
}

// Views asking for one address while its first fetch is under way (the
// header, the sidebar, the player) wait for that one request.
TEST(ImageStoreTest, LoadsOfOneAddressShareItsRequest) {
    application();
    TemporaryFolder folder("velmarin-kept-");
    // Holding from the first request on keeps the fetch open until both loads have been started,
    // so they truly overlap.
    ArtworkServer server(1, [](const auto&) { return png(pngBytes(), {{"ETag", firstTag}}); });
    ImageStore store({.keptFolder = folder.path()});
    std::promise<std::optional<QImage>> small;
    std::promise<std::optional<QImage>> large;
    store.load(server.url(), 160, [&](std::optional<QImage> image) { small.set_value(std::move(image)); });
    store.load(server.url(), 1024, [&](std::optional<QImage> image) { large.set_value(std::move(image)); });
    server.waitForRequests(1);
    server.letGo();
    EXPECT_EQ(small.get_future().get()->width(), 160);
    // The shared body is scaled for each caller separately: 160 for the small one, and 300 for the
    // large one because pictures are not enlarged to 1024.
    EXPECT_EQ(large.get_future().get()->width(), 300);
    EXPECT_TRUE(store.loadNow(server.url(), 48));
    // Settling first means that a late extra request would already be in the count.
    store.settle();
    EXPECT_EQ(server.requests().size(), 1U);
}

// A kept copy's file is named by a hash of its address; nothing of the
// address's text reaches a path.
TEST(ImageStoreTest, AKeptCopyIsNamedByAHashOfItsAddress) {
    application();
    TemporaryFolder temp("velmarin-kept-");
    ArtworkServer server(100, [](const auto&) { return png(pngBytes()); });
    // The query carries path separators and parent steps, which would lead out of the folder if
    // the address's text were used as a file name.
    const QUrl address(server.url().toString() + QStringLiteral("?name=../../escape.png"));
    ImageStore store({.keptFolder = temp.path() / "kept"});
    ASSERT_TRUE(store.loadNow(address, 160));

    std::vector<std::filesystem::path> files;
    // Walks the whole temporary folder and not just "kept", so a copy written beside that folder
    // would be counted too.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path()))
        if (!entry.is_directory()) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0], temp.path() / "kept" / ImageDiskCache::fileName(address.toString().toStdString()));
    EXPECT_EQ(files[0].filename().string().size(), 64U);
}

// Artwork comes from outside: a picture declaring more pixels than the
// artwork's bound is no picture, from the web, from a kept copy (one kept
// under a looser bound is removed rather than read at every start) or from a
// podcast's folder.
TEST(ImageStoreTest, ArtworkPastItsBoundIsNeitherShownNorKept) {
    application();
    const std::string past = testkit::greyPng(4097, 4096);
    const std::string within = testkit::greyPng(4096, 4096);
    TemporaryFolder folder("velmarin-kept-");
    LoopbackServer server;
    server.serve("/past.png", LoopbackServer::Response::text(past, 200, "image/png"));
    server.serve("/within.png", LoopbackServer::Response::text(within, 200, "image/png"));
    const auto pastAddress = url(server.url("/past.png"));
    const auto withinAddress = url(server.url("/within.png"));
    // A second view of the folder the store keeps its copies in, used to look at the disk directly
    // and, further down, to plant a copy without going through the store.
    ImageDiskCache copies(folder.path(), 256LL * 1024 * 1024, ImageStore::maxBodyBytes);
    {
        ImageStore store({.keptFolder = folder.path()});
        EXPECT_FALSE(store.loadNow(pastAddress, 160));
        EXPECT_FALSE(copies.read(pastAddress.toString().toStdString())) << "not kept";
        const auto shown = store.loadNow(withinAddress, 160);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->size(), QSize(160, 160));
        EXPECT_TRUE(copies.read(withinAddress.toString().toStdString()));
        store.settle();
    }

    const std::string elsewhere = "https://example.com/huge.png";
    // Written straight to the disk cache, which accepts it by its byte size and does not look at
    // its pixels, so it stands for a copy kept under a looser bound.
    ASSERT_TRUE(copies.write(elsewhere, {past, "\"v1\"", std::nullopt}));
    std::atomic<int> asked = 0;
    ImageStore next({.fetch = offline(asked), .keptFolder = folder.path()});
    EXPECT_FALSE(next.loadNow(url(elsewhere), 160));
    // Removal matters because a copy left here would be read and rejected again by each new store
    // over this folder.
    EXPECT_FALSE(copies.read(elsewhere)) << "removed";
    EXPECT_EQ(asked, 1) << "asked for anew, as a picture never kept is";
    next.settle();

    const auto file = folder.path() / "artwork.png";
    std::ofstream(file, std::ios::binary) << past;
    EXPECT_FALSE(ImageStore({.ownFolders = only({folder.path()})}).loadNow(fileUrl(file), 144));
}

}  // namespace
}  // namespace velmarin::app::testing
