#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

namespace velmarin {
class HttpClient;
class PodcastLibrary;
}

namespace velmarin::app {

// One process-wide memory cache of pictures decoded to the size their views
// need (artwork, speaker pictures), with the loads that fill it: an http or
// https address is fetched whole and decoded whatever the answer's status or
// type; a file is read from disk only inside the folders the app writes
// itself, only when it is a regular file and never past the limit of a
// fetched picture (addresses come from feeds and packages too). A load that
// gives no picture stores nothing, so the next one tries again. Loads of one
// key are not merged. Any thread.
class ImageStore {
public:
    // Fetches an address's body; none for a transport failure.
    using Fetch = std::function<std::optional<std::string>(const QUrl&, std::stop_token)>;
    // The folders whose files may be read, asked at each file load.
    using OwnFolders = std::function<std::vector<std::filesystem::path>()>;

    struct Options {
        std::int64_t costLimit = 256LL * 1024 * 1024;  // bytes of decoded pixels
        Fetch fetch;                                   // default: one GET on a client of its own
        int threads = 4;                               // loads running at once
        OwnFolders ownFolders;                         // default: no file is read
    };

    ImageStore();
    explicit ImageStore(Options options);
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // Made on first use, kept until the process ends.
    static ImageStore& shared();

    void setOwnFolders(OwnFolders folders);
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

    // The bytes of one picture fetched from the web that are accepted.
    static constexpr std::int64_t maxBodyBytes = 30LL * 1024 * 1024;

private:
    std::optional<QImage> decodeFrom(const QUrl& url, int maxPixelSize, std::stop_token stop) const;
    bool isOwnFile(const std::filesystem::path& file) const;

    Options options_;
    mutable std::mutex mutex_;  // guards cache_ and options_.ownFolders
    QCache<QString, QImage> cache_;
    std::shared_ptr<HttpClient> http_;
    QThreadPool pool_;
};

}  // namespace velmarin::app
