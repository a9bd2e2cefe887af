#pragma once

#include <map>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace velmarin::app {

// The single windows, opened by id: each exists at most once, an open one is
// brought to the front instead of opened twice, and a closed one is
// destroyed so the next open starts fresh. Every window gets the application
// model and this registry as its `appModel` and `windows` properties. Main
// thread only.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    explicit WindowRegistry(QObject* appModel, QObject* parent = nullptr);
    // The engine that makes the windows; set once it exists.
    void attach(QQmlEngine& engine);
    ~WindowRegistry() override;

    // The QML file of each id, under the application's qml folder.
    static QString windowFile(const QString& id);

    // Makes the window of `id` from another file than its own.
    void setWindowUrl(const QString& id, const QUrl& url);

    // False for an unknown id or a window whose file isn't in the build.
    Q_INVOKABLE bool hasWindow(const QString& id) const;
    // Opens or raises the window; false when it can't be made.
    Q_INVOKABLE bool openWindow(const QString& id);
    // The open window of the id; null when closed.
    Q_INVOKABLE QObject* window(const QString& id) const;
    // Shows, raises and activates a window.
    static void bringToFront(QWindow* window);
    // Closes every window it opened, as the application quits.
    void closeAll();

signals:
    void windowOpened(const QString& id);

private:
    QUrl urlOf(const QString& id) const;

    QPointer<QQmlEngine> engine_;
    QPointer<QObject> appModel_;
    std::map<QString, QPointer<QQuickWindow>> open_;
    std::map<QString, QUrl> overrides_;
};

}  // namespace velmarin::app
