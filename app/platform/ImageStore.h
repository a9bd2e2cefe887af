#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <QCache>
#include <QImage>
#include <QString>
#include <QThreadPool>
#include <QUrl>

namespace velmarin {
class HttpClient;
}

namespace velmarin::app {

// One process-wide memory cache of pictures decoded to the size their views
// need (artwork, speaker pictures), with the loads that fill it: a file is
// read from disk, anything else is fetched whole and decoded whatever the
// answer's status or type. A load that gives no picture stores nothing, so
// the next one tries again. Loads of one key are not merged. Any thread.
class ImageStore {
public:
    // Fetches an address's body; none for a transport failure.
    using Fetch = std::function<std::optional<std::string>(const QUrl&, std::stop_token)>;

    struct Options {
        std::int64_t costLimit = 256LL * 1024 * 1024;  // bytes of decoded pixels
        Fetch fetch;                                   // default: one GET on a client of its own
        int threads = 4;                               // loads running at once
    };

    ImageStore();
    explicit ImageStore(Options options);
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // Made on first use, kept until the process ends.
    static ImageStore& shared();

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

    Options options_;
    mutable std::mutex mutex_;  // guards cache_
    QCache<QString, QImage> cache_;
    std::shared_ptr<HttpClient> http_;
    QThreadPool pool_;
};

}  // namespace velmarin::app
