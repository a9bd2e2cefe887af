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
#include "library/PodcastLibrary.h"
#include "speakers/Picture.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app::testing {
namespace {

using testkit::LoopbackServer;

// A 300 by 200 PNG.
std::string pngBytes() {
    Image picture;
    picture.width = 300;
    picture.height = 200;
    picture.rgba.assign(static_cast<std::size_t>(300 * 200 * 4), 0x80);
    return Picture::encode(picture, Picture::Type::png, 1.0);
}

QUrl url(const std::string& text) { return QUrl(QString::fromStdString(text)); }

QUrl fileUrl(const std::filesystem::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file.string())); }

ImageStore::OwnFolders only(std::vector<std::filesystem::path> folders) {
    return [folders] { return folders; };
}

// The process's peak resident memory so far.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(ImageStoreTest, OneEntryPerSizeAndFilesReadWithoutARequest) {
    application();
    TemporaryFolder folder("velmarin-images-");
    const auto file = folder.path() / "art.png";
    std::ofstream(file, std::ios::binary) << pngBytes();
    std::atomic<int> fetches = 0;
    ImageStore store({.fetch = [&](const QUrl&, std::stop_token) -> std::optional<std::string> {
                          ++fetches;
                          return std::nullopt;
                      },
                      .ownFolders = only({folder.path()})});
    const QUrl address = fileUrl(file);

    const auto small = store.loadNow(address, 96);
    const auto large = store.loadNow(address, 1024);
    ASSERT_TRUE(small);
    ASSERT_TRUE(large);
    EXPECT_EQ(small->size(), QSize(96, 64)) << "longest side at most the size asked for";
    EXPECT_EQ(large->size(), QSize(300, 200)) << "never enlarged";
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(ImageStore::key(address, 96), "96 " + address.toString());
    EXPECT_EQ(fetches, 0);

    // A cached picture comes back even after the file is gone.
    std::filesystem::remove(file);
    EXPECT_TRUE(store.cached(address, 96));
    EXPECT_TRUE(store.loadNow(address, 96));
    EXPECT_FALSE(store.loadNow(address, 48)) << "a missing file gives none";
    EXPECT_EQ(store.count(), 2);
}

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
        EXPECT_EQ(store.cached(url(server.url(c.path)), 160).has_value(), c.image);
    }
    EXPECT_FALSE(store.loadNow(url("http://127.0.0.1:1/nothing.png"), 160)) << "no server there";
    EXPECT_EQ(store.count(), 1);
}

TEST(ImageStoreTest, AFailureIsNotRememberedAndTheNextLoadTriesAgain) {
    application();
    LoopbackServer server;
    std::atomic<int> asked = 0;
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
    store.load(address, 160, [&](std::optional<QImage> image) { arrived.set_value(std::move(image)); });
    const auto image = arrived.get_future().get();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 160);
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
    EXPECT_EQ(second.arrivals(), 0);
}

// Addresses come from feeds and packages too: a file is read only inside the
// podcasts' folders, and only a regular one. Each of these shows the placeholder.
TEST(ImageStoreTest, FilesAreReadOnlyInsideThePodcastsFolders) {
    application();
    TemporaryFolder temp("velmarin-images-");
    PodcastLibrary::Options options;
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
    std::filesystem::create_symlink(temp.path() / "outside.png", folder / "link.png");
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
    EXPECT_EQ(store.count(), 1);

    EXPECT_FALSE(ImageStore().loadNow(fileUrl(folder / "artwork.png"), 96)) << "a store told no folders reads no file";
}

// Even inside a folder it may read, a file is read only when it is a regular
// one, and never past the limit of a fetched picture.
TEST(ImageStoreTest, AFileIsReadOnlyWhenRegularAndWithinTheLimit) {
    application();
    TemporaryFolder folder("velmarin-images-");
    ImageStore store({.ownFolders = only({folder.path(), "/dev"})});

    const long before = peakKiB();
    EXPECT_FALSE(store.loadNow(url("file:///dev/zero"), 96));
    EXPECT_FALSE(store.loadNow(url("file:///dev/urandom"), 96));
    EXPECT_LT(peakKiB() - before, 64 * 1024) << "nothing was read from the devices";

    // A picture followed by padding: at the limit it is read, one byte more and it is not.
    const auto atLimit = folder.path() / "at-limit.png";
    const auto beyond = folder.path() / "beyond.png";
    for (const auto& file : {atLimit, beyond}) std::ofstream(file, std::ios::binary) << pngBytes();
    std::filesystem::resize_file(atLimit, ImageStore::maxBodyBytes);
    std::filesystem::resize_file(beyond, ImageStore::maxBodyBytes + 1);
    EXPECT_FALSE(store.loadNow(fileUrl(beyond), 96));
    EXPECT_TRUE(store.loadNow(fileUrl(atLimit), 96));
}

}  // namespace
}  // namespace velmarin::app::testing
