#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include "pipeline/DiskSpace.h"

class QLocalServer;

namespace velmarin::app {

// One writer per data folder: the first process holds a lock file in the
// folder and listens on a local socket only this user can reach; a later
// launch on the same folder hands its arguments over and ends. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // Larger hand-overs are dropped unread.
    static constexpr qint64 maxMessageBytes = 256 * 1024;
    // Below this much room the volume counts as full: a lock file needs a block,
    // and nothing else the app writes would fit either.
    static constexpr std::int64_t fullBelowBytes = 1024 * 1024;

    // `probe` tells how full the folder's volume is (tests give a fake one).
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr,
                            const VolumeProbe& probe = systemVolumeProbe());
    ~SingleInstance() override;

    // True when this process became the folder's one writer (or already is).
    // False when another process holds the folder, or when the lock or the
    // socket could not be made (then failure() says why).
    bool claim();
    // Why the last claim failed when no other process holds the folder (a full
    // disk, a folder that can't be written), as a sentence to show; empty when
    // the claim succeeded or the folder is held (hand over to its holder).
    const QString& failure() const { return failure_; }
    // What the running process writes back once it has a hand-over whole.
    static constexpr char acknowledgement[] = "received\n";

    // The time the running process has to answer: started with what to call
    // once it is up, and stopped when what it returns is destroyed.
    using AnswerDeadline = std::function<std::unique_ptr<QObject>(std::function<void()> expired)>;
    static AnswerDeadline timer(int milliseconds);

    // Sends the arguments to the process that holds the folder and waits,
    // running the event loop, for its acknowledgement; false when none came
    // before the deadline (nobody listens, or a holder that is hung).
    bool handOver(const QStringList& arguments, const AnswerDeadline& deadline = timer(3000)) const;
    // The local socket's name for a data folder.
    static QString serverName(const QString& dataFolder);

signals:
    // Another launch on this folder handed its arguments (program name first).
    void argumentsReceived(const QStringList& arguments);

private:
    void accept();
    // The arguments of a whole message; none when it is not a list of texts.
    static std::optional<QStringList> argumentsOf(const QByteArray& message);
    QString lockFailure(QLockFile::LockError error) const;

    QString folder_;
    const VolumeProbe& probe_;
    QString failure_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace velmarin::app
