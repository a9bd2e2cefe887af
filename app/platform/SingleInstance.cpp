#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

namespace velmarin::app {

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent, const VolumeProbe& probe)
    : QObject(parent), folder_(dataFolder), probe_(probe) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataFolder) {
    const QString canonical = QFileInfo(dataFolder).absoluteFilePath();
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("velmarin-") + QString::fromLatin1(digest);
}

// QLockFile tells a held lock apart from one it could not make, but not why
// it could not (a write that failed on a full disk is an "unknown" error):
// the volume's free space says whether the disk is full.
QString SingleInstance::lockFailure(QLockFile::LockError error) const {
    const auto room = DiskSpace::available(folder_.toStdString(), probe_);
    if (room && *room < fullBelowBytes) {
        return QStringLiteral("Velmarin can't start: the disk that holds its data folder “%1” is full. Free some "
                              "space on it and start Velmarin again.")
            .arg(folder_);
    }
    if (error == QLockFile::PermissionError) {
        return QStringLiteral("Velmarin can't start: it may not write in its data folder “%1”. Check the folder's "
                              "permissions, or start Velmarin with another VELMARIN_HOME.")
            .arg(folder_);
    }
    return QStringLiteral("Velmarin can't start: it could not make its lock file in its data folder “%1”. Check "
                          "that the folder can be written, or start Velmarin with another VELMARIN_HOME.")
        .arg(folder_);
}

bool SingleInstance::claim() {
    if (server_) return true;
    failure_.clear();
    QDir().mkpath(folder_);
    auto lock = std::make_unique<QLockFile>(QDir(folder_).filePath(QStringLiteral("velmarin.lock")));
    // A lock left by a process that is gone is taken over (QLockFile checks its pid).
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) failure_ = lockFailure(lock->error());
        return false;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(folder_);
    // We hold the lock, so a socket of that name is a leftover.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        failure_ = QStringLiteral("Velmarin can't start: it could not open its local socket “%1” (%2).")
                       .arg(name, server->errorString());
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    lock_ = std::move(lock);
    server_ = server;
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > maxMessageBytes) socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
            if (buffer->size() > maxMessageBytes) return;
            const QJsonDocument document = QJsonDocument::fromJson(*buffer);
            if (!document.isArray()) return;
            QStringList arguments;
            for (const auto& value : document.array()) {
                if (!value.isString()) return;
                arguments << value.toString();
            }
            emit argumentsReceived(arguments);
        });
    }
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(serverName(folder_));
    if (!socket.waitForConnected(timeoutMs)) return false;
    const QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

}  // namespace velmarin::app
