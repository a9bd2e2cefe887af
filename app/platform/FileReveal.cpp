#include "platform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace velmarin::app {

namespace {

void openFolderOf(const std::filesystem::path& item) {
    std::error_code error;
    const auto folder = std::filesystem::is_directory(item, error) ? item : item.parent_path();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace

void revealInFileManager(const std::filesystem::path& item) {
    const auto url = QUrl::fromLocalFile(QString::fromStdString(item.string()));
    auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{url.toString()} << QString();
    // Asked without waiting: the answer, or its absence, arrives on the event loop.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [item](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) openFolderOf(item);
        finished->deleteLater();
    });
}

}  // namespace velmarin::app
