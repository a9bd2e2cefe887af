#include "platform/Desktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace velmarin::app {

namespace {

class SystemDesktop final : public Desktop {
public:
    void copyText(const QString& text) override {
        auto* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }

    void reveal(const std::filesystem::path& path) override {
        const auto url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
        auto folder = QUrl::fromLocalFile(QString::fromStdString(path.parent_path().string()));
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) folder = url;
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QDesktopServices::openUrl(folder);
            return;
        }
        auto message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        message << QStringList{url.toString()} << QString();
        // Without a file manager on the bus the folder opens in whatever shows folders.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 3000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* call) {
            if (call->isError()) QDesktopServices::openUrl(folder);
            call->deleteLater();
        });
    }
};

}  // namespace

std::unique_ptr<Desktop> Desktop::system() { return std::make_unique<SystemDesktop>(); }

}  // namespace velmarin::app
