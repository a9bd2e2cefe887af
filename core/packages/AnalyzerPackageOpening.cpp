/*
 * Opens a package by copying it into a new staging folder and validating that copy. A folder goes
 * straight to staged(); an archive is first expanded into an import folder, and the package found
 * there is staged in the same way. The staging folder and its lock then pass to the caller inside
 * OpenedPackage, whose cleanUp() ends their use. The way back is zip(), which builds the archive
 * under a temporary name and then swaps it in.
 */
#include <string>
#include <system_error>
#include <vector>

#include "packages/AnalyzerPackage.h"
#include "packages/PackageArchive.h"
#include "packages/PackageError.h"
#include "packages/PackageValidation.h"
#include "support/JsonFile.h"
#include "support/StaleTemporaries.h"
#include "support/TemporaryFolder.h"

namespace velmarin {

namespace fs = std::filesystem;

namespace {

fs::path lastComponent(const fs::path& path) {
    fs::path clean = path.lexically_normal();
    // A path ending in "/" has an empty last component: "/a/Show.velmarin/" needs this step to
    // give "Show.velmarin".
    if (!clean.has_filename()) clean = clean.parent_path();
    return clean.filename();
}

// The package inside an expanded archive: the folder itself, or its one
// entry besides what file managers add.
fs::path packageFolderIn(const fs::path& expanded) {
    if (AnalyzerPackage::isPackageFolder(expanded)) return expanded;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(expanded)) {
        const auto name = entry.path().filename();
        // An archive with "Show.velmarin" and "__MACOSX" at its top still counts as having one
        // entry.
        if (name != "__MACOSX" && name != ".DS_Store") entries.push_back(entry.path());
    }
    std::error_code error;
    // The status is that of the entry itself, so a link to a package folder is not accepted.
    if (entries.size() == 1 && fs::is_directory(fs::symlink_status(entries.front(), error)) &&
        AnalyzerPackage::isPackageFolder(entries.front())) {
        return entries.front();
    }
    throw PackageError::notAPackage();
}

}  // namespace

void OpenedPackage::cleanUp() const noexcept {
    if (!temporaryDirectory) return;
    std::error_code ignored;
    // A folder that is already gone counts as nothing to remove, which is why a second call is
    // harmless.
    fs::remove_all(*temporaryDirectory, ignored);
}

AnalyzerPackage::Opened AnalyzerPackage::staged(std::stop_token stop) const {
    TemporaryFolder staging(stagingFolderPrefix);
    const AnalyzerPackage copy(staging.path() / lastComponent(root_));
    // The copy is validated, not the source: a source that changes meanwhile can't differ from
    // what was checked.
    PackageValidation::copy(root_, copy.root(), stop);
    PackageValidation::validate(copy, stop);
    auto lock = staging.lock();
    return Opened{copy, root_, staging.release(), std::move(lock)};
}

AnalyzerPackage::Opened AnalyzerPackage::open(const fs::path& url, std::stop_token stop) {
    std::error_code error;
    const auto status = fs::status(url, error);
    if (!fs::exists(status)) {
        throw fs::filesystem_error("Nothing to open", std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (fs::is_directory(status)) return AnalyzerPackage(url).staged(stop);

    // Must live until staged() has copied the package out of it.
    const TemporaryFolder expanded(importFolderPrefix);
    PackageArchive::extract(url, expanded.path(), {}, stop);
    auto opened = AnalyzerPackage(packageFolderIn(expanded.path())).staged(stop);
    // staged() recorded the expanded folder, which disappears on return; the caller should see the
    // archive.
    opened.source = url;
    return opened;
}

int AnalyzerPackage::removeStaleWorkingFolders(const fs::path& folder, std::chrono::system_clock::time_point now) {
    return StaleTemporaries::remove(
        folder, StaleTemporaries::Kind::folder,
        [](std::string_view name) {
            // A new kind of working folder needs its prefix here, or its leftovers stay.
            return StaleTemporaries::isUuidName(name, exportFolderPrefix, "") ||
                   StaleTemporaries::isUuidName(name, importFolderPrefix, "") ||
                   StaleTemporaries::isUuidName(name, stagingFolderPrefix, "");
        },
        now);
}

void AnalyzerPackage::zip(const fs::path& folder, const fs::path& destination) {
    // Made beside the destination and put in its place once whole: an
    // archive already there stays until then.
    const fs::path staged = destination.parent_path() / temporaryFileName(destination.filename().string());
    try {
        PackageArchive::create(folder, staged);
        replaceWithStaged(staged, destination);
    } catch (...) {
        // create() may have failed before the file existed; ignoring the removal's error lets the
        // first exception reach the caller.
        std::error_code ignored;
        fs::remove(staged, ignored);
        throw;
    }
}

}  // namespace velmarin
