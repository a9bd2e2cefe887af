#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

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

std::optional<QStringList> SingleInstance::argumentsOf(const QByteArray& message) {
    if (message.size() > maxMessageBytes) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (!document.isArray()) return std::nullopt;
    QStringList arguments;
    for (const auto& value : document.array()) {
        if (!value.isString()) return std::nullopt;
        arguments << value.toString();
    }
    return arguments;
}

// A message ends with a newline (compact JSON has none inside) and is
// acknowledged; one that ends with the connection instead, as earlier
// versions send it, is taken without an answer.
void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto taken = std::make_shared<bool>(false);
        const auto take = [this, socket, taken](const QByteArray& message, bool answer) {
            *taken = true;
            const auto arguments = argumentsOf(message);
            if (arguments && answer) socket->write(acknowledgement);
            socket->disconnectFromServer();
            if (arguments) emit argumentsReceived(*arguments);
        };
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, taken, take] {
            if (*taken) {
                socket->readAll();
                return;
            }
            buffer->append(socket->readAll());
            if (const auto end = buffer->indexOf('\n'); end >= 0) {
                take(buffer->left(end), true);
            } else if (buffer->size() > maxMessageBytes) {
                *taken = true;
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [socket, buffer, taken, take] {
            socket->deleteLater();
            if (*taken) return;
            buffer->append(socket->readAll());
            take(*buffer, false);
        });
    }
}

SingleInstance::AnswerDeadline SingleInstance::timer(int milliseconds) {
    return [milliseconds](std::function<void()> expired) -> std::unique_ptr<QObject> {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, std::move(expired));
        timer->start(milliseconds);
        return timer;
    };
}

bool SingleInstance::handOver(const QStringList& arguments, const AnswerDeadline& deadline) const {
    const QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) +
                               '\n';
    QLocalSocket socket;
    QEventLoop loop;
    bool ended = false;
    bool acknowledged = false;
    QByteArray answer;
    const auto end = [&] {
        ended = true;
        loop.quit();
    };
    // Only a written bytes count says nothing: a hung holder's socket takes them too.
    const auto readAnswer = [&] {
        if (socket.isOpen()) answer += socket.readAll();
        if (answer.startsWith(acknowledgement)) {
            acknowledged = true;
            end();
        } else if (answer.size() >= qsizetype(sizeof(acknowledgement) - 1)) {
            end();
        }
    };
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(message); });
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, readAnswer);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] {
        readAnswer();
        end();
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] {
        readAnswer();
        end();
    });
    // The deadline may outlive this call in a caller's hands: it ends nothing then.
    auto alive = std::make_shared<bool>(true);
    const auto stopper = deadline([alive, &end] {
        if (*alive) end();
    });
    socket.connectToServer(serverName(folder_));
    if (!ended) loop.exec();
    *alive = false;
    return acknowledged;
}

}  // namespace velmarin::app
