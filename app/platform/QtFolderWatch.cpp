#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

#include <optional>
#include <system_error>
#include <utility>

#include <sys/stat.h>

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
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &context_, [this](const QString& path) {
            // The outer folder is watched only for a rename of the one inside
            // it; its other entries (a busy /tmp) are none of the folder's business.
            if (path == qtPath(outer_) && identity(above_) == aboveIdentity_) return;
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
        above_.clear();
        outer_.clear();
        for (fs::path above = folder_.parent_path(); !above.empty(); above = above.parent_path()) {
            std::error_code missing;
            if (fs::is_directory(above, missing)) {
                wanted.append(qtPath(above));
                above_ = above;
                if (const fs::path outer = above.parent_path(); outer != above && fs::is_directory(outer, missing)) {
                    wanted.append(qtPath(outer));
                    outer_ = outer;
                }
                break;
            }
            if (above == above.root_path()) break;
        }
        aboveIdentity_ = identity(above_);
        if (!wanted.isEmpty()) watcher_.addPaths(wanted);
    }

    // Device and inode of a folder, or none; a rename puts another one at its name.
    static std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& folder) {
        struct stat status {};
        if (folder.empty() || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
        return std::pair{status.st_dev, status.st_ino};
    }

    QObject context_;
    QFileSystemWatcher watcher_;
    fs::path folder_;
    fs::path above_;  // the nearest folder above that exists
    fs::path outer_;  // the one above that
    std::optional<std::pair<dev_t, ino_t>> aboveIdentity_;
    std::function<void()> changed_;
};

}  // namespace

std::unique_ptr<FolderWatch> makeQtFolderWatch() { return std::make_unique<QtFolderWatch>(); }

}  // namespace velmarin::app
