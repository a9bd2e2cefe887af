#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AnalyzerConfig.h"
#include "packages/PackageEpisode.h"
#include "packages/PackageManifest.h"

namespace velmarin {

struct OpenedPackage;
class FileDescriptor;

// A package folder ("<title>.velmarin") and the entries below it. A plain
// value: only the readers and writers touch the disk. Any thread may call.
class AnalyzerPackage {
public:
    static constexpr std::string_view folderExtension = "velmarin";
    static constexpr std::string_view zipExtension = "zip";
    // Working folders in the system's temporary folder, named prefix + UUID:
    // a zip export's package before it is compressed, an archive expanded to
    // be opened, the private copy of an opened package.
    static constexpr std::string_view exportFolderPrefix = "velmarin-export-";
    static constexpr std::string_view importFolderPrefix = "velmarin-import-";
    static constexpr std::string_view stagingFolderPrefix = "velmarin-package-";

    // Removes the working folders above that a crash or a kill left in
    // `folder`; those another running Velmarin holds stay (see
    // StaleTemporaries). Returns how many went.
    static int removeStaleWorkingFolders(const std::filesystem::path& folder,
                                         std::chrono::system_clock::time_point now);

    explicit AnalyzerPackage(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const noexcept { return root_; }

    // The title trimmed, "/" and ":" turned into "-", "Podcast" when nothing
    // is left, then ".velmarin".
    static std::string folderName(std::string_view podcastTitle);
    // folderName + ".zip".
    static std::string zipName(std::string_view podcastTitle);
    // True when anything is at "manifest.json" inside the folder.
    static bool isPackageFolder(const std::filesystem::path& folder);

    std::filesystem::path manifestPath() const { return root_ / "manifest.json"; }
    std::filesystem::path analyzerPath() const { return root_ / "analyzer.json"; }
    std::filesystem::path episodesPath() const { return root_ / "episodes.json"; }
    std::filesystem::path speakersPath() const { return root_ / "speakers.json"; }
    std::filesystem::path artworkURL() const { return root_ / "artwork.jpg"; }
    std::filesystem::path transcriptsDirectory() const { return root_ / "transcripts"; }
    std::filesystem::path analysisDirectory() const { return root_ / "analysis"; }
    std::filesystem::path diarizationDirectory() const { return root_ / "diarization"; }
    std::filesystem::path utterancesDirectory() const { return root_ / "utterances"; }
    // "<stem>.json" inside the matching folder; the stem is not checked.
    std::filesystem::path transcriptPath(std::string_view stem) const;
    std::filesystem::path analysisPath(std::string_view stem) const;
    std::filesystem::path diarizationPath(std::string_view stem) const;
    std::filesystem::path utterancesPath(std::string_view stem) const;

    // PackageError::notAPackage without "manifest.json"; the read error, the
    // decoding error or InvalidNumericValue; PackageError::unsupportedVersion
    // above format 2.
    PackageManifest manifest() const;
    // The read error (a missing file too), the decoding error or
    // InvalidNumericValue; invalidContents for the first entry whose stem is
    // not a stem or was seen before. File order is kept.
    std::vector<PackageEpisode> episodes() const;
    // The settings with no AI solution: the writer's choice means nothing here.
    AnalyzerConfig analyzerConfig() const;

    // Pretty-printed, keys sorted, atomic, into the existing package folder.
    void write(const PackageManifest& manifest) const;
    void write(const std::vector<PackageEpisode>& episodes) const;

    // A staged, validated private copy and what it was made from.
    using Opened = OpenedPackage;

    // Opens a package folder or a zip archive into a private copy (folders 0700,
    // files 0600) in "velmarin-package-<UUID>" under the system's temporary
    // folder, after the whole validation. The caller owns the result and calls
    // cleanUp() once. Blocks while copying; call off the main thread. Throws
    // the file-not-found filesystem_error when nothing is at the path,
    // PackageError, the readers' errors, or CancellationError.
    static Opened open(const std::filesystem::path& url, std::stop_token stop = {});

    // Copies and validates this package into a new staging folder; on failure
    // nothing is left behind. The package itself is only read.
    Opened staged(std::stop_token stop = {}) const;

    // Writes a zip archive holding the folder itself as its single top entry,
    // beside the destination, and then puts it in the place of anything there;
    // on failure that stays as it was. Throws PackageError::archiveFailed or
    // the file error of the replacement.
    static void zip(const std::filesystem::path& folder, const std::filesystem::path& destination);

    bool operator==(const AnalyzerPackage&) const = default;

private:
    std::filesystem::path root_;
};

// A staged, validated private copy (AnalyzerPackage::Opened) and what it was
// made from. May be passed between threads; its owner alone calls cleanUp().
struct OpenedPackage {
    AnalyzerPackage package;                                  // the copy; all reading goes here
    std::filesystem::path source;                             // the folder or archive that was opened
    std::optional<std::filesystem::path> temporaryDirectory;  // "velmarin-package-<UUID>"
    // The staging folder's lock, held while any copy lives, so that no
    // start-up sweep takes the folder from under its owner.
    std::shared_ptr<const FileDescriptor> lock;

    bool operator==(const OpenedPackage&) const = default;

    // Removes the staging folder with everything in it; never fails, and a
    // second call does no harm. The source is never touched.
    void cleanUp() const noexcept;
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::AnalyzerPackage> {
    std::size_t operator()(const velmarin::AnalyzerPackage& package) const noexcept {
        return std::filesystem::hash_value(package.root());
    }
};
