#include "platform/ImageStore.h"

#include <algorithm>
#include <cstring>

#include <QRunnable>

#include "library/FolderNesting.h"
#include "library/PodcastLibrary.h"
#include "speakers/Picture.h"
#include "support/HttpClient.h"

namespace velmarin::app {

namespace {

QImage toQImage(const Image& picture) {
    QImage image(picture.width, picture.height, picture.hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (image.isNull()) return image;
    const auto rowBytes = static_cast<std::size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y) {
        std::memcpy(image.scanLine(y), picture.rgba.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
    return image;
}

// A decoded picture as the views take it; none for an empty or failed one.
std::optional<QImage> imageOf(const std::optional<Image>& picture) {
    if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
    QImage image = toQImage(*picture);
    if (image.isNull()) return std::nullopt;
    return image;
}

// Kept in memory at the bytes it takes there.
void cacheImage(QCache<QString, QImage>& cache, const QString& key, QImage image) {
    const auto cost = static_cast<qsizetype>(image.bytesPerLine()) * image.height();
    cache.insert(key, new QImage(std::move(image)), cost);
}

// How an address is asked for, kept on disk and looked up.
std::string addressOf(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

// Enough to tell whether a body is a picture.
constexpr int probePixelSize = 64;

// Whatever the store shows is held to the artwork's bound: speaker pictures
// are kept at 1024 pixels, and artwork is only ever wanted that large.
std::optional<Image> decodeArtwork(std::string_view body, int maxPixelSize) {
    return Picture::decode(body, maxPixelSize, Picture::maximumArtworkPixels);
}

}  // namespace

ImageStore::ImageStore() : ImageStore(Options{}) {}

ImageStore::ImageStore(Options options) : options_(std::move(options)) {
    cache_.setMaxCost(static_cast<qsizetype>(options_.costLimit));
    pool_.setMaxThreadCount(std::max(1, options_.threads));
    if (!options_.fetch) {
        http_ = std::make_shared<HttpClient>();
        options_.fetch = [http = http_](const HttpRequest& request,
                                        std::stop_token stop) -> std::optional<HttpResponse> {
            try {
                return http->send(request, stop);
            } catch (...) {
                return std::nullopt;
            }
        };
    }
    if (options_.keptFolder) setKeptFolder(*options_.keptFolder);
}

ImageStore::~ImageStore() { pool_.waitForDone(); }

ImageStore& ImageStore::shared() {
    // Never destroyed: loads may still run while the process ends.
    static auto* store = new ImageStore();
    return *store;
}

void ImageStore::setOwnFolders(OwnFolders folders) {
    std::scoped_lock lock(mutex_);
    options_.ownFolders = std::move(folders);
}

void ImageStore::setKeptFolder(const std::filesystem::path& folder) {
    auto kept = std::make_shared<ImageDiskCache>(folder, options_.keptLimit, maxBodyBytes);
    std::scoped_lock lock(mutex_);
    kept_ = std::move(kept);
}

std::shared_ptr<ImageDiskCache> ImageStore::kept() const {
    std::scoped_lock lock(mutex_);
    return kept_;
}

Subscription ImageStore::onReplaced(std::function<void(const QUrl&)> listener) {
    return replaced_.add(std::move(listener));
}

int ImageStore::revision(const QUrl& url) const {
    std::scoped_lock lock(mutex_);
    const auto found = exchanges_.find(addressOf(url));
    return found == exchanges_.end() ? 0 : found->second.revision;
}

void ImageStore::settle() { pool_.waitForDone(); }

ImageStore::OwnFolders ImageStore::podcastFolders(std::weak_ptr<const PodcastLibrary> library) {
    return [library = std::move(library)] {
        std::vector<std::filesystem::path> folders;
        if (const auto held = library.lock())
            for (const auto& entry : held->entries()) folders.push_back(entry.folder().root());
        return folders;
    };
}

bool ImageStore::isOwnFile(const std::filesystem::path& file) const {
    OwnFolders folders;
    {
        std::scoped_lock lock(mutex_);
        folders = options_.ownFolders;
    }
    if (!folders || !file.is_absolute()) return false;
    for (const auto& folder : folders()) {
        std::error_code error;
        const auto root = std::filesystem::weakly_canonical(folder, error);
        if (error || root.empty()) continue;
        if (file != root && FolderNesting::isSameOrAbove(root, file)) return true;
    }
    return false;
}

QString ImageStore::key(const QUrl& url, int maxPixelSize) {
    return QString::number(maxPixelSize) + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
}

std::optional<QImage> ImageStore::cached(const QUrl& url, int maxPixelSize) const {
    std::scoped_lock lock(mutex_);
    if (const QImage* image = cache_.object(key(url, maxPixelSize))) return *image;
    return std::nullopt;
}

int ImageStore::count() const {
    std::scoped_lock lock(mutex_);
    return static_cast<int>(cache_.count());
}

std::optional<HttpResponse> ImageStore::send(const QUrl& url, const HttpHeaders& headers, std::stop_token stop) const {
    HttpRequest request;
    request.url = addressOf(url);
    request.headers = headers;
    request.maxBodyBytes = maxBodyBytes;
    return options_.fetch(request, stop);
}

std::optional<Image> ImageStore::webPicture(const QUrl& url, int maxPixelSize, std::stop_token stop) {
    const auto address = addressOf(url);
    const auto keptCopies = kept();
    bool first = false;
    std::shared_future<std::optional<std::string>> underWay;
    {
        std::scoped_lock lock(mutex_);
        auto& exchange = exchanges_[address];
        underWay = exchange.fetching;
        first = !exchange.asked;
        exchange.asked = true;
    }
    if (underWay.valid()) {
        const auto body = underWay.get();
        return body ? decodeArtwork(*body, maxPixelSize) : std::nullopt;
    }
    if (keptCopies) {
        if (auto copy = keptCopies->read(address)) {
            if (auto picture = decodeArtwork(copy->body, maxPixelSize)) {
                if (first) {
                    // Shown now; whether it is still the server's picture is asked once, meanwhile.
                    HttpHeaders validators;
                    if (copy->etag) validators.emplace_back("If-None-Match", *copy->etag);
                    if (copy->lastModified) validators.emplace_back("If-Modified-Since", *copy->lastModified);
                    pool_.start([this, url, address, body = std::move(copy->body),
                                 validators = std::move(validators)]() mutable {
                        check(url, address, body, std::move(validators));
                    });
                }
                return picture;
            }
            // Kept by an earlier version under a looser bound: not read again at the next start.
            keptCopies->forget(address);
        }
    }
    // No copy: one request, which the loads of this address wait for until its picture is kept.
    std::promise<std::optional<std::string>> promise;
    {
        std::scoped_lock lock(mutex_);
        auto& exchange = exchanges_[address];
        underWay = exchange.fetching;
        if (!underWay.valid()) exchange.fetching = promise.get_future().share();
    }
    if (underWay.valid()) {
        const auto body = underWay.get();
        return body ? decodeArtwork(*body, maxPixelSize) : std::nullopt;
    }
    const auto response = send(url, {}, stop);
    // The status and type say nothing here: the bytes are decoded or not, once, at the size asked.
    std::optional<Image> picture;
    if (response) picture = decodeArtwork(response->body, maxPixelSize);
    // Only a picture the server gave as its own is kept.
    if (picture && keptCopies && response->isSuccess())
        keptCopies->write(address, {response->body, response->header("etag"), response->header("last-modified")});
    {
        std::scoped_lock lock(mutex_);
        exchanges_[address].fetching = {};
    }
    // The loads that waited decode only a body that is a picture.
    promise.set_value(picture ? std::optional<std::string>(response->body) : std::nullopt);
    return picture;
}

void ImageStore::check(const QUrl& url, const std::string& address, const std::string& body, HttpHeaders validators) {
    const auto keptCopies = kept();
    if (!keptCopies) return;
    const auto response = send(url, validators, {});
    if (!response) return;
    if (response->status == 304) {
        keptCopies->touch(address);
        return;
    }
    // An error page or a body that is no picture leaves the copy as it is.
    if (!response->isSuccess()) return;
    const ImageDiskCache::Copy fresh{response->body, response->header("etag"), response->header("last-modified")};
    if (response->body == body) {
        keptCopies->write(address, fresh);
        return;
    }
    replace(url, address, fresh);
}

void ImageStore::replace(const QUrl& url, const std::string& address, const ImageDiskCache::Copy& fresh) {
    const QString suffix = QLatin1Char(' ') + QString::fromStdString(address);
    // The sizes of the address in memory; called under the lock.
    const auto shownSizes = [&] {
        std::vector<int> sizes;
        for (const auto& key : cache_.keys()) {
            bool numeric = false;
            if (!key.endsWith(suffix)) continue;
            const int size = key.left(key.size() - suffix.size()).toInt(&numeric);
            if (numeric && size > 0) sizes.push_back(size);
        }
        return sizes;
    };
    const auto store = [&](const std::vector<int>& sizes, std::vector<Image>& pictures) {
        for (std::size_t i = 0; i < sizes.size() && i < pictures.size(); ++i) {
            if (auto image = imageOf(std::move(pictures[i]))) cacheImage(cache_, key(url, sizes[i]), std::move(*image));
        }
    };
    std::vector<int> sizes;
    {
        std::scoped_lock lock(mutex_);
        sizes = shownSizes();
    }
    // One decode gives every size shown; with none shown, a small one tells it is a picture.
    auto pictures = Picture::decodeSizes(fresh.body, sizes.empty() ? std::vector<int>{probePixelSize} : sizes,
                                         Picture::maximumArtworkPixels);
    if (pictures.empty()) return;
    if (const auto keptCopies = kept()) keptCopies->write(address, fresh);
    std::vector<int> late;
    {
        std::scoped_lock lock(mutex_);
        // Loads that finish from now on see the new revision and read the new copy.
        ++exchanges_[address].revision;
        store(sizes, pictures);
        // Sizes that loads of the old copy stored while this one decoded.
        for (const int size : shownSizes())
            if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) late.push_back(size);
    }
    if (!late.empty()) {
        auto more = Picture::decodeSizes(fresh.body, late, Picture::maximumArtworkPixels);
        std::scoped_lock lock(mutex_);
        store(late, more);
    }
    replaced_.notify(url);
}

std::optional<QImage> ImageStore::decodeFrom(const QUrl& url, int maxPixelSize, std::stop_token stop) {
    if (maxPixelSize <= 0) return std::nullopt;
    std::optional<Image> picture;
    if (url.isLocalFile()) {
        // Links and ".." resolved first: a link in a podcast's folder may point anywhere.
        std::error_code error;
        const auto file = std::filesystem::weakly_canonical(url.toLocalFile().toStdString(), error);
        if (error || !isOwnFile(file)) return std::nullopt;
        picture = Picture::decodeFile(file, maxPixelSize, static_cast<std::uintmax_t>(maxBodyBytes),
                                      Picture::maximumArtworkPixels);
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        picture = webPicture(url, maxPixelSize, stop);
    }
    return imageOf(picture);
}

std::optional<QImage> ImageStore::loadNow(const QUrl& url, int maxPixelSize, std::stop_token stop) {
    if (auto image = cached(url, maxPixelSize)) return image;
    const int before = revision(url);
    auto image = decodeFrom(url, maxPixelSize, stop);
    if (!image) return std::nullopt;
    {
        std::scoped_lock lock(mutex_);
        const auto found = exchanges_.find(addressOf(url));
        // Replaced while this one decoded the old copy: the new one is on disk now.
        if (found == exchanges_.end() || found->second.revision == before) {
            cacheImage(cache_, key(url, maxPixelSize), *image);
            return image;
        }
    }
    return loadNow(url, maxPixelSize, stop);
}

void ImageStore::load(const QUrl& url, int maxPixelSize, std::function<void(std::optional<QImage>)> done) {
    pool_.start([this, url, maxPixelSize, done = std::move(done)] {
        auto image = loadNow(url, maxPixelSize);
        if (done) done(std::move(image));
    });
}

}  // namespace velmarin::app
