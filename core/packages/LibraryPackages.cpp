#include "packages/LibraryPackages.h"

#include "library/FolderNesting.h"
#include "packages/PackageError.h"
#include "packages/PackageExporter.h"
#include "packages/PackageValidation.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"
#include "support/Text.h"

#include <cerrno>
#include <system_error>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

bool somethingAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Replacing what is at the destination must never take the podcast's own
// files with it: not its folder, a folder above it, or anything inside it.
void refuseOverlap(const fs::path& destination, const PodcastFolder& folder) {
    if (!somethingAt(destination)) return;
    const auto absolute = [](const fs::path& path) { return fs::absolute(path).lexically_normal(); };
    const auto resolved = [](const fs::path& path) {
        std::error_code error;
        auto canonical = fs::weakly_canonical(path, error);
        return error ? fs::path() : canonical;
    };
    for (const auto& [target, podcast] : {std::pair{absolute(destination), absolute(folder.root())},
                                          std::pair{resolved(destination), resolved(folder.root())}}) {
        if (target.empty() || podcast.empty()) continue;
        if (FolderNesting::isSameOrAbove(target, podcast) || FolderNesting::isSameOrAbove(podcast, target))
            throw PackageError::destinationExists();
    }
}

// The package folder's name inside an archive: the archive's name without
// ".zip", ending in ".velmarin".
std::string archivedFolderName(const fs::path& destination) {
    std::string name = destination.stem().string();
    const std::string suffix = "." + std::string(AnalyzerPackage::folderExtension);
    if (!name.ends_with(suffix)) name += suffix;
    return name;
}

// A write error names the hidden file it failed on, inside the export's own
// working folder: the user is told which folder could not be written instead.
// The zip writer's own failures are told the same way. `kept`: a package was
// at the destination, and a failure leaves it there.
template <class Write>
auto writingIn(const fs::path& folder, bool kept, Write&& write) {
    try {
        return write();
    } catch (const std::system_error& error) {
        const auto code = error.code();
        const bool full = code == std::errc::no_space_on_device ||
                          code == std::error_code(EDQUOT, std::generic_category());
        throw PackageError::writeFailed(code.message(), folder.string(), full, kept);
    } catch (const PackageError& error) {
        if (error.kind() != PackageError::Kind::archiveFailed) throw;
        throw PackageError::writeFailed(error.reason(), folder.string(), false, kept);
    }
}

}  // namespace

namespace LibraryPackages {

PackageManifest exportPackage(PodcastLibrary& library, const LibraryEntry& entry, const fs::path& destination,
                              const PackageOptions& options, const std::function<void(const ExportProgress&)>& progress,
                              std::stop_token token) {
    return library.lifetime().run(entry.id, std::move(token), [&](std::stop_token work) {
        const auto store = library.store(entry);
        const auto podcast = store->snapshot();
        if (!podcast) throw PodcastStoreError::noPodcast();
        const auto episodes = store->episodeRefs();
        library.checkpoint(PodcastLibrary::Operation::exportPackage);
        if (work.stop_requested()) throw CancellationError();

        const auto folder = entry.folder();
        const auto config = AnalyzerConfig::load(folder, podcast->title, podcast->author);
        const auto exportTo = [&](const fs::path& packageFolder) {
            return PackageExporter::exportPackage(folder, *podcast, episodes, config, packageFolder,
                                                  std::chrono::floor<std::chrono::seconds>(library.clock()->now()),
                                                  options, progress, work);
        };
        refuseOverlap(destination, folder);
        const bool replacing = somethingAt(destination);

        if (text::lowercased(destination.extension().string()) != "." + std::string(AnalyzerPackage::zipExtension)) {
            // Written beside the destination and put in its place at the end, so
            // that a failure (a full disk, a cancellation) leaves the old package whole.
            if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
            const fs::path staged = destination.parent_path() / temporaryFileName(destination.filename().string());
            struct RemoveStaged {
                const fs::path& folder;
                ~RemoveStaged() {
                    std::error_code ignored;
                    fs::remove_all(folder, ignored);
                }
            } removeStaged{staged};
            return writingIn(fs::absolute(destination).parent_path(), replacing, [&] {
                auto manifest = exportTo(staged);
                replaceWithStaged(staged, destination);
                return manifest;
            });
        }

        const TemporaryFolder working(AnalyzerPackage::exportFolderPrefix);
        auto manifest = writingIn(working.path().parent_path(), replacing,
                                  [&] { return exportTo(working.path() / archivedFolderName(destination)); });
        if (work.stop_requested()) throw CancellationError();
        if (progress) progress(ExportProgress::compressing());
        writingIn(fs::absolute(destination).parent_path(), replacing,
                  [&] { AnalyzerPackage::zip(working.path() / archivedFolderName(destination), destination); });
        return manifest;
    });
}

PackageImportReport importPackage(PodcastLibrary& library, const AnalyzerPackage& package, const LibraryEntry& entry,
                                  bool replaceAnalyzer, bool replaceExisting, bool createMissing,
                                  std::stop_token token) {
    return library.lifetime().mutate(entry.id, std::move(token), [&](std::stop_token work) {
        const auto staged = package.staged(work);
        struct CleanUp {
            const AnalyzerPackage::Opened& opened;
            ~CleanUp() { opened.cleanUp(); }
        } cleanUp{staged};

        const auto folder = entry.folder();
        PackageValidation::validateDestination(folder);
        const auto store = library.store(entry);
        library.checkpoint(PodcastLibrary::Operation::importing);
        if (work.stop_requested()) throw CancellationError();

        if (replaceAnalyzer) {
            // An unreadable file of the podcast is moved aside by save, never overwritten.
            (void)staged.package.analyzerConfig().save(folder.analyzerPath());
        }
        return PackageImporter::attachValidated(staged.package, folder, *store, replaceExisting, createMissing);
    });
}

}  // namespace LibraryPackages
}  // namespace velmarin
