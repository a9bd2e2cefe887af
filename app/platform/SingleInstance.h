#pragma once

#include <memory>

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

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

    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process became the folder's one writer (or already is).
    bool claim();
    // Sends the arguments to the process that holds the folder; false when
    // none took them within the time.
    bool handOver(const QStringList& arguments, int timeoutMs = 3000) const;
    // The local socket's name for a data folder.
    static QString serverName(const QString& dataFolder);

signals:
    // Another launch on this folder handed its arguments (program name first).
    void argumentsReceived(const QStringList& arguments);

private:
    void accept();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace velmarin::app
