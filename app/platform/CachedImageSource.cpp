/*
 * Connects QML image views to the in-memory image store. CachedImageSource asks the store to load
 * a missing picture and emits imageChanged when one arrives; the view then rereads imageSource,
 * whose address leads the QML engine to CachedImageProvider. That address carries everything the
 * provider needs to find the picture again, so imageUrl() and requestImage() must agree on its
 * format. Store callbacks are queued to the application object's thread before they touch the
 * source object.
 */
#include "platform/CachedImageSource.h"

#include <QCoreApplication>
#include <QPointer>

#include "platform/ImageStore.h"

namespace velmarin::app {

CachedImageProvider::CachedImageProvider(ImageStore& store)
    : QQuickImageProvider(QQmlImageProviderBase::Image), store_(store) {}

QUrl CachedImageProvider::imageUrl(const QUrl& source, int maxPixelSize, int revision) {
    // The URL-safe base64 alphabet has no slash, so the encoded address stays one segment between
    // the size and the revision.
    const QByteArray address = source.toString(QUrl::FullyEncoded)
                                   .toUtf8()
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QString text = QStringLiteral("image://%1/%2/%3")
                       .arg(QLatin1String(providerId))
                       .arg(maxPixelSize)
                       .arg(QString::fromLatin1(address));
    if (revision > 0) text += QLatin1Char('/') + QString::number(revision);
    return QUrl(text);
}

QImage CachedImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const auto slash = id.indexOf(QLatin1Char('/'));
    bool numeric = false;
    // For the id "64/abc/2" the slash is at 2, the size is 64 and "abc" is decoded; the revision
    // is ignored. An id without a leading number skips the lookup and ends as the clear pixel.
    const int maxPixelSize = slash > 0 ? id.left(slash).toInt(&numeric) : 0;
    QImage image;
    if (numeric) {
        const QUrl source(
            QString::fromUtf8(QByteArray::fromBase64(id.mid(slash + 1).section(QLatin1Char('/'), 0, 0).toLatin1(),
                                                     QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        if (auto cached = store_.cached(source, maxPixelSize)) image = *cached;
    }
    // Evicted in between: a clear pixel, so the placeholder under it shows.
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_RGBA8888);
        image.fill(Qt::transparent);
    }
    // The size reported is the one before scaling.
    if (size != nullptr) *size = image.size();
    if (requestedSize.isValid() && !requestedSize.isEmpty()) {
        // The result covers the requested box and may exceed it: a 200x100 picture asked for at
        // 50x50 becomes 100x50.
        image = image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    return image;
}

CachedImageSource::CachedImageSource(QObject* parent) : QObject(parent), store_(&ImageStore::shared()) { listen(); }

void CachedImageSource::setStore(ImageStore& store) {
    store_ = &store;
    listen();
    startLoad();
    emit imageChanged();
}

void CachedImageSource::listen() {
    QPointer<CachedImageSource> self(this);
    replaced_ = store_->onReplaced([self](const QUrl& url) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, url] {
                // Compared on delivery, not when the store called, because the source may have
                // changed while this was queued.
                if (!self || self->source_ != url) return;
                ++self->arrivals_;
                emit self->imageChanged();
            },
            Qt::QueuedConnection);
    });
}

void CachedImageSource::setSource(const QUrl& source) {
    if (source_ == source) return;
    source_ = source;
    emit sourceChanged();
    // Announced before loading, so the view at once drops the old picture or shows one already
    // cached.
    emit imageChanged();
    startLoad();
}

void CachedImageSource::setPixelSize(int size) {
    if (pixelSize_ == size) return;
    pixelSize_ = size;
    emit sourceChanged();
    emit imageChanged();
    startLoad();
}

QUrl CachedImageSource::imageSource() const {
    if (source_.isEmpty() || pixelSize_ <= 0 || !store_->cached(source_, pixelSize_)) return {};
    return CachedImageProvider::imageUrl(source_, pixelSize_, store_->revision(source_));
}

void CachedImageSource::startLoad() {
    if (source_.isEmpty() || pixelSize_ <= 0 || store_->cached(source_, pixelSize_)) return;
    QPointer<CachedImageSource> self(this);
    store_->load(source_, pixelSize_, [self](std::optional<QImage> image) {
        // A failed load emits nothing, so the view keeps its placeholder.
        if (!image) return;
        // Back on the GUI thread, if the view is still there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (!self) return;
                // No source check is needed here: a late load for an earlier source only makes the
                // view reread imageSource, which is worked out from the current one.
                ++self->arrivals_;
                emit self->imageChanged();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace velmarin::app
