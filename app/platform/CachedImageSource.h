#pragma once

#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>

#include "support/Subscription.h"

namespace velmarin::app {

class ImageStore;

// Serves "image://cached/<size>/<address in base64url>[/<revision>]" from the
// image store's memory only; it never loads. The revision only makes a
// replaced picture's address new to the view that shows it. Any thread.
class CachedImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "cached";

    explicit CachedImageProvider(ImageStore& store);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    static QUrl imageUrl(const QUrl& source, int maxPixelSize, int revision = 0);

private:
    ImageStore& store_;
};

// What a cached image view shows: the provider's address of the picture once
// the store holds it for `source` at `pixelSize`, else nothing (the view shows
// its placeholder). A missing picture is loaded off the GUI thread whenever the
// address or size changes or the view is made again; a picture the server
// replaced shows when the store has it. Main thread only.
class CachedImageSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int pixelSize READ pixelSize WRITE setPixelSize NOTIFY sourceChanged)
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY imageChanged)
    Q_PROPERTY(int arrivals READ arrivals NOTIFY imageChanged)

public:
    explicit CachedImageSource(QObject* parent = nullptr);
    // Tests give a store of their own.
    void setStore(ImageStore& store);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    int pixelSize() const { return pixelSize_; }
    void setPixelSize(int size);
    QUrl imageSource() const;
    int arrivals() const { return arrivals_; }

signals:
    void sourceChanged();
    void imageChanged();

private:
    void startLoad();
    void listen();

    ImageStore* store_;
    Subscription replaced_;
    QUrl source_;
    int pixelSize_ = 0;
    int arrivals_ = 0;
};

}  // namespace velmarin::app
