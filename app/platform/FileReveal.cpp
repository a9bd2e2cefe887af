#include "platform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

namespace velmarin::app {

std::string revealFailureMessage(const std::filesystem::path& file) {
    return "No file manager answered and the folder could not be opened. Install a file manager (or set one "
           "for folders with xdg-mime), then try again; meanwhile it is at " +
           file.string();
}

void revealFile(const std::filesystem::path& file, RevealFailed failed) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    // A folder opens itself when no file manager answers; a file opens its folder.
    std::error_code error;
    const QUrl folder = std::filesystem::is_directory(file, error)
                            ? url
                            : QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    // The opener's answer is all there is to go by: xdg-open runs detached.
    auto openFolder = [folder, file, failed] {
        if (!QDesktopServices::openUrl(folder) && failed) failed(revealFailureMessage(file));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString()} << QString();
    // Asked without waiting: the GUI thread never blocks on the bus.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder](QDBusPendingCallWatcher* done) {
        if (done->isError()) openFolder();
        done->deleteLater();
    });
}

}  // namespace velmarin::app
