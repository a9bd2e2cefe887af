#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

#include <system_error>

#include "platform/FolderWatch.h"

namespace velmarin::app {

namespace {

namespace fs = std::filesystem;

QString qtPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// Watches the folder, the files directly in it, the nearest folder above it
// that exists, so that its creation, removal or swap is seen too, and the
// folder above that one, where a rename of the folder above shows.
class QtFolderWatch final : public FolderWatch {
public:
    QtFolderWatch() {
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &context_, [this] {
            rearm();
            if (changed_) changed_();
        });
        QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, &context_, [this] {
            if (changed_) changed_();
        });
    }

    void watch(const fs::path& folder, std::function<void()> changed) override {
        folder_ = folder.lexically_normal();
        changed_ = std::move(changed);
        rearm();
    }

private:
    // A watch follows the folder it was made on, not its name: after a folder
    // is renamed away and another put in its place, every path is watched
    // afresh. Only entries coming or going get here, not file writes.
    void rearm() {
        const QStringList watched = watcher_.files() + watcher_.directories();
        if (!watched.isEmpty()) watcher_.removePaths(watched);
        QStringList wanted;
        std::error_code error;
        if (fs::is_directory(folder_, error)) {
            wanted.append(qtPath(folder_));
            for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
                std::error_code ignored;
                if (it->is_regular_file(ignored)) wanted.append(qtPath(it->path()));
            }
        }
        for (fs::path above = folder_.parent_path(); !above.empty(); above = above.parent_path()) {
            std::error_code missing;
            if (fs::is_directory(above, missing)) {
                wanted.append(qtPath(above));
                if (const fs::path outer = above.parent_path(); outer != above && fs::is_directory(outer, missing))
                    wanted.append(qtPath(outer));
                break;
            }
            if (above == above.root_path()) break;
        }
        if (!wanted.isEmpty()) watcher_.addPaths(wanted);
    }

    QObject context_;
    QFileSystemWatcher watcher_;
    fs::path folder_;
    std::function<void()> changed_;
};

}  // namespace

std::unique_ptr<FolderWatch> makeQtFolderWatch() { return std::make_unique<QtFolderWatch>(); }

}  // namespace velmarin::app
