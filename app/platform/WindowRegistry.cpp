#include "platform/WindowRegistry.h"

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "platform/AppResources.h"
#include "platform/WindowFit.h"
#include "platform/WindowKeys.h"

Q_LOGGING_CATEGORY(lcWindows, "velmarin.windows")

namespace velmarin::app {

WindowRegistry::WindowRegistry(QObject* appModel, QObject* parent) : QObject(parent), appModel_(appModel) {}

void WindowRegistry::attach(QQmlEngine& engine) { engine_ = &engine; }

WindowRegistry::~WindowRegistry() { closeAll(); }

QString WindowRegistry::windowFile(const QString& id) {
    static const std::map<QString, QString> files{
        {QStringLiteral("settings"), QStringLiteral("SettingsWindow.qml")},
        {QStringLiteral("setup"), QStringLiteral("SetupWindow.qml")},
        {QStringLiteral("help"), QStringLiteral("HelpWindow.qml")},
        {QStringLiteral("network"), QStringLiteral("NetworkWindow.qml")},
        {QStringLiteral("identify-speakers"), QStringLiteral("SpeakerIdentificationWindow.qml")},
        {QStringLiteral("speaker-review"), QStringLiteral("SpeakerReviewWindow.qml")},
        {QStringLiteral("updates"), QStringLiteral("UpdatesWindow.qml")},
    };
    const auto found = files.find(id);
    return found == files.end() ? QString() : QStringLiteral("windows/") + found->second;
}

void WindowRegistry::setWindowUrl(const QString& id, const QUrl& url) { overrides_[id] = url; }

QUrl WindowRegistry::urlOf(const QString& id) const {
    if (const auto found = overrides_.find(id); found != overrides_.end()) return found->second;
    const QString file = windowFile(id);
    return file.isEmpty() ? QUrl() : qmlUrl(file);
}

bool WindowRegistry::hasWindow(const QString& id) const {
    const QUrl url = urlOf(id);
    if (!url.isValid()) return false;
    return QFile::exists(url.isLocalFile() ? url.toLocalFile() : QStringLiteral(":") + url.path());
}

QObject* WindowRegistry::window(const QString& id) const {
    const auto found = open_.find(id);
    return found == open_.end() ? nullptr : found->second.data();
}

void WindowRegistry::bringToFront(QWindow* window) {
    if (!window) return;
    window->show();
    // Headless platforms have no stacking order to change (and say so on every call).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
    window->requestActivate();
}

bool WindowRegistry::openWindow(const QString& id) {
    if (auto* existing = qobject_cast<QQuickWindow*>(window(id))) {
        bringToFront(existing);
        return true;
    }
    if (!hasWindow(id) || !engine_) {
        qCWarning(lcWindows) << "no window" << id << "in this build";
        return false;
    }
    QQmlComponent component(engine_.data(), urlOf(id));
    // Qt crashes making an instance of a component that failed to load.
    if (component.isError()) {
        qCWarning(lcWindows) << "window" << id << "could not be made:" << component.errorString();
        return false;
    }
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(appModel_.data())},
         {QStringLiteral("windows"), QVariant::fromValue<QObject*>(this)}});
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
        qCWarning(lcWindows) << "window" << id << "could not be made:" << component.errorString();
        delete made;
        return false;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    open_[id] = window;
    connect(window, &QQuickWindow::visibleChanged, this, [this, id, window](bool visible) {
        if (visible) return;
        // Closed by the user or by the window itself: the next open starts afresh.
        if (const auto found = open_.find(id); found != open_.end() && found->second == window) open_.erase(found);
        window->disconnect(this);
        window->deleteLater();
    });
    closeWithKeys(window);
    placeOnScreen(window);
    bringToFront(window);
    emit windowOpened(id);
    return true;
}

void WindowRegistry::closeAll() {
    auto open = std::move(open_);
    open_.clear();
    for (auto& [id, window] : open) {
        if (!window) continue;
        window->disconnect(this);
        delete window.data();
    }
}

}  // namespace velmarin::app
