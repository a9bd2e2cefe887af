#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QCache>
#include <QImage>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include "platform/ImageDiskCache.h"
#include "support/HttpClient.h"
#include "support/Subscription.h"

namespace velmarin {
class PodcastLibrary;
struct Image;
}

namespace velmarin::app {

// One process-wide memory cache of pictures decoded to the size their views
// need (artwork, speaker pictures), with the loads that fill it: an http or
// https address is fetched whole and decoded whatever the answer's status or
// type; a file is read from disk only inside the folders the app writes
// itself, only when it is a regular file and never past the limit of a
// fetched picture (addresses come from feeds and packages too). A picture
// declaring more than Picture::maximumArtworkPixels is no picture here. A load
// that gives no picture stores nothing, so the next one tries again.
//
// With a folder to keep them in, fetched pictures outlive the run (only those
// that decode, and a kept copy that no longer does is removed): a kept copy
// is shown at once, and the server is asked once a run, in the
// background, whether it changed (If-None-Match, If-Modified-Since). Its "not
// modified" keeps the copy; a new picture replaces it on disk and in memory
// and the views showing it are told; a failure of any kind (no answer, an
// error status, a body that is no picture) keeps the copy. Loads of one
// address while its first fetch of the run is under way wait for that one.
// Any thread.
class ImageStore {
public:
    // Sends one request; none for a transport failure.
    using Fetch = std::function<std::optional<HttpResponse>(const HttpRequest&, std::stop_token)>;
    // The folders whose files may be read, asked at each file load.
    using OwnFolders = std::function<std::vector<std::filesystem::path>()>;

    struct Options {
        std::int64_t costLimit = 256LL * 1024 * 1024;     // bytes of decoded pixels
        Fetch fetch;                                      // default: one GET on a client of its own
        int threads = 4;                                  // loads running at once
        OwnFolders ownFolders;                            // default: no file is read
        std::optional<std::filesystem::path> keptFolder;  // default: nothing outlives the run
        std::int64_t keptLimit = 256LL * 1024 * 1024;     // bytes of kept copies on disk
    };

    ImageStore();
    explicit ImageStore(Options options);
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // Made on first use, kept until the process ends.
    static ImageStore& shared();

    void setOwnFolders(OwnFolders folders);
    // Where fetched pictures are kept from run to run; set before the first load.
    void setKeptFolder(const std::filesystem::path& folder);
    // The folders of the library's podcasts, while the library is there.
    static OwnFolders podcastFolders(std::weak_ptr<const PodcastLibrary> library);

    // "<size> <address>": one entry per size of an address.
    static QString key(const QUrl& url, int maxPixelSize);

    std::optional<QImage> cached(const QUrl& url, int maxPixelSize) const;
    int count() const;

    // Blocking: the cached picture, else loaded, decoded and stored now.
    std::optional<QImage> loadNow(const QUrl& url, int maxPixelSize, std::stop_token stop = {});
    // The same on one of the store's threads; `done` runs there too. Runs to
    // its end even when its asker is gone.
    void load(const QUrl& url, int maxPixelSize, std::function<void(std::optional<QImage>)> done);

    // Told, on one of the store's threads, when a server gave a new picture
    // for an address: its entries now hold the new one.
    Subscription onReplaced(std::function<void(const QUrl&)> listener);
    // Grows each time an address's picture is replaced; 0 before.
    int revision(const QUrl& url) const;
    // Blocks until the loads and checks started so far have ended.
    void settle();

    // The bytes of one picture fetched from the web that are accepted.
    static constexpr std::int64_t maxBodyBytes = 30LL * 1024 * 1024;

private:
    // This run's exchanges with the server about one address.
    struct Exchange {
        bool asked = false;                                       // its kept copy was looked for, and then checked
        std::shared_future<std::optional<std::string>> fetching;  // while a picture with no copy is fetched
        int revision = 0;                                         // times the server replaced its picture
    };

    std::optional<QImage> decodeFrom(const QUrl& url, int maxPixelSize, std::stop_token stop);
    // The picture of a web address at a size, from its kept copy or one request.
    std::optional<Image> webPicture(const QUrl& url, int maxPixelSize, std::stop_token stop);
    std::optional<HttpResponse> send(const QUrl& url, const HttpHeaders& headers, std::stop_token stop) const;
    void check(const QUrl& url, const std::string& address, const std::string& body, HttpHeaders validators);
    void replace(const QUrl& url, const std::string& address, const ImageDiskCache::Copy& fresh);
    std::shared_ptr<ImageDiskCache> kept() const;
    bool isOwnFile(const std::filesystem::path& file) const;

    Options options_;
    mutable std::mutex mutex_;  // guards cache_, exchanges_, kept_ and options_.ownFolders
    QCache<QString, QImage> cache_;
    std::map<std::string, Exchange> exchanges_;
    std::shared_ptr<ImageDiskCache> kept_;
    std::shared_ptr<HttpClient> http_;
    Subscribers<const QUrl&> replaced_;
    QThreadPool pool_;
};

}  // namespace velmarin::app
