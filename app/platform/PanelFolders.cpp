/*
 * Turns the file panels' URLs into file system paths, puts them to PackagePanelRules and
 * AnalyzerPackage or acts on the disk itself, and hands the answer back as Qt values. The disk
 * calls made here take an error_code, so a failure becomes a text to show or a plain false and not
 * an exception. Nothing is kept from one call to the next.
 */
#include "platform/PanelFolders.h"

#include <filesystem>
#include <system_error>

#include <QDir>

#include "packages/AnalyzerPackage.h"
#include "rules/PackagePanelRules.h"

namespace velmarin::app {

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const QUrl& url) { return fs::path(url.toLocalFile().toStdString()); }

QUrl urlOf(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

}  // namespace

QUrl PanelFolders::homeFolder() const { return QUrl::fromLocalFile(QDir::homePath()); }

QVariantMap PanelFolders::makeFolder(const QUrl& folder, const QString& name) const {
    const auto made = PackagePanelRules::newFolder(pathOf(folder), name.toStdString(), [](const fs::path& path) {
        std::error_code error;
        // symlink_status looks at the entry itself, so a link whose target is gone still counts as
        // taking the name.
        return fs::exists(fs::symlink_status(path, error));
    });
    if (!made.problem.empty()) return {{QStringLiteral("problem"), QString::fromStdString(made.problem)}};
    std::error_code error;
    // create_directory returns false with no error when the folder is already there, as when it
    // appeared after the check above; that counts as a failure too.
    if (!fs::create_directory(made.path, error) || error) {
        return {{QStringLiteral("problem"),
                 QStringLiteral("Couldn't make the folder “%1”: %2. Choose another folder, or check its permissions.")
                     .arg(QString::fromStdString(made.path.filename().string()),
                          QString::fromStdString(error ? error.message() : std::string("it is already there")))}};
    }
    return {{QStringLiteral("url"), urlOf(made.path)}};
}

QString PanelFolders::makeFoldersFor(const QUrl& destination) const {
    const auto parent = pathOf(destination).parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error || !fs::is_directory(parent, error)) {
        return QStringLiteral("Couldn't make the folder “%1”: %2. Choose a folder that exists.")
            .arg(QString::fromStdString(parent.string()),
                 QString::fromStdString(error ? error.message() : std::string("a file of that name is there")));
    }
    return {};
}

bool PanelFolders::isFile(const QUrl& location) const {
    std::error_code error;
    const auto status = fs::status(pathOf(location), error);
    // status follows links, so a link to a folder counts as a folder here.
    return !error && fs::exists(status) && !fs::is_directory(status);
}

bool PanelFolders::isPackageFolder(const QUrl& location) const {
    return location.isLocalFile() && AnalyzerPackage::isPackageFolder(pathOf(location));
}

QUrl PanelFolders::enclosingFolder(const QUrl& folder) const {
    if (!folder.isLocalFile()) return {};
    auto path = pathOf(folder).lexically_normal();
    // A trailing slash leaves the path without a file name: "/a/b/" becomes "/a/b" here, so the
    // result is "/a" and not "/a/b" again.
    if (!path.has_filename()) path = path.parent_path();
    if (path.empty() || path == path.root_path()) return {};
    return urlOf(path.parent_path());
}

QString PanelFolders::replaceQuestion(const QUrl& destination) const {
    return QString::fromStdString(PackagePanelRules::replaceQuestion(pathOf(destination)));
}

}  // namespace velmarin::app
