#include "platform/ImageStore.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/CachedImageSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "AppTestKit.h"
#include "kit/LoopbackServer.h"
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

TEST(ImageStoreTest, OneEntryPerSizeAndFilesReadWithoutARequest) {
    application();
    TemporaryFolder folder("velmarin-images-");
    const auto file = folder.path() / "art.png";
    std::ofstream(file, std::ios::binary) << pngBytes();
    std::atomic<int> fetches = 0;
    ImageStore store({.fetch = [&](const QUrl&, std::stop_token) -> std::optional<std::string> {
        ++fetches;
        return std::nullopt;
    }});
    const QUrl address = QUrl::fromLocalFile(QString::fromStdString(file.string()));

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
    ImageStore store;
    CachedImageProvider provider(store);
    const QUrl address = QUrl::fromLocalFile(QString::fromStdString(file.string()));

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

}  // namespace
}  // namespace velmarin::app::testing
