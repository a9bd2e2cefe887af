#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace velmarin::app {

// What the file panels do to the file system beyond listing it: make a new
// folder, make the folders a typed destination names, and say whether a
// destination would replace a file. Main thread only.
class PanelFolders : public QObject {
    Q_OBJECT
    // Where a panel of files to open starts: not the process's working
    // folder, which is "/" when it was started from a desktop.
    Q_PROPERTY(QUrl homeFolder READ homeFolder CONSTANT)

public:
    using QObject::QObject;
    QUrl homeFolder() const;
    // Makes the folder `name` in `folder`: ({ url }) of the new folder, or ({ problem }).
    Q_INVOKABLE QVariantMap makeFolder(const QUrl& folder, const QString& name) const;
    // Makes the missing folders above `destination`; why not, or empty once they are there.
    Q_INVOKABLE QString makeFoldersFor(const QUrl& destination) const;
    // True when a file (not a folder) is at `location`.
    Q_INVOKABLE bool isFile(const QUrl& location) const;
    // True when the folder at `location` is a package: opening it imports it.
    Q_INVOKABLE bool isPackageFolder(const QUrl& location) const;
    // The folder that holds `folder`, or empty at the top; read from the
    // address itself, so it is right before the listing has read the folder.
    Q_INVOKABLE QUrl enclosingFolder(const QUrl& folder) const;
    // The question asked before replacing the archive at `destination`.
    Q_INVOKABLE QString replaceQuestion(const QUrl& destination) const;
};

}  // namespace velmarin::app
