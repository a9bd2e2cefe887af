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

}  // namespace

ImageStore::ImageStore() : ImageStore(Options{}) {}

ImageStore::ImageStore(Options options) : options_(std::move(options)) {
    cache_.setMaxCost(static_cast<qsizetype>(options_.costLimit));
    pool_.setMaxThreadCount(std::max(1, options_.threads));
    if (!options_.fetch) {
        http_ = std::make_shared<HttpClient>();
        options_.fetch = [http = http_](const QUrl& url, std::stop_token stop) -> std::optional<std::string> {
            HttpRequest request;
            request.url = url.toString(QUrl::FullyEncoded).toStdString();
            request.maxBodyBytes = maxBodyBytes;
            try {
                // The status and type say nothing here: the bytes are decoded or not.
                return http->send(request, stop).body;
            } catch (...) {
                return std::nullopt;
            }
        };
    }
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

std::optional<QImage> ImageStore::decodeFrom(const QUrl& url, int maxPixelSize, std::stop_token stop) const {
    if (maxPixelSize <= 0) return std::nullopt;
    std::optional<Image> picture;
    if (url.isLocalFile()) {
        // Links and ".." resolved first: a link in a podcast's folder may point anywhere.
        std::error_code error;
        const auto file = std::filesystem::weakly_canonical(url.toLocalFile().toStdString(), error);
        if (error || !isOwnFile(file)) return std::nullopt;
        picture = Picture::decodeFile(file, maxPixelSize, static_cast<std::uintmax_t>(maxBodyBytes));
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        const auto body = options_.fetch(url, stop);
        if (!body) return std::nullopt;
        picture = Picture::decode(*body, maxPixelSize);
    }
    if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
    QImage image = toQImage(*picture);
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> ImageStore::loadNow(const QUrl& url, int maxPixelSize, std::stop_token stop) {
    if (auto image = cached(url, maxPixelSize)) return image;
    auto image = decodeFrom(url, maxPixelSize, stop);
    if (!image) return std::nullopt;
    const auto cost = static_cast<qsizetype>(image->bytesPerLine()) * image->height();
    std::scoped_lock lock(mutex_);
    cache_.insert(key(url, maxPixelSize), new QImage(*image), cost);
    return image;
}

void ImageStore::load(const QUrl& url, int maxPixelSize, std::function<void(std::optional<QImage>)> done) {
    pool_.start([this, url, maxPixelSize, done = std::move(done)] {
        auto image = loadNow(url, maxPixelSize);
        if (done) done(std::move(image));
    });
}

}  // namespace velmarin::app
