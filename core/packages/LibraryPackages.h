#pragma once

#include "library/PodcastLibrary.h"
#include "packages/AnalyzerPackage.h"
#include "packages/ExportProgress.h"
#include "packages/PackageImporter.h"
#include "packages/PackageManifest.h"
#include "packages/PackageOptions.h"

#include <filesystem>
#include <functional>
#include <stop_token>

namespace velmarin {

// A podcast of the library written out as a package, and a package attached
// to one; each runs as work of the podcast under the library's lifetime.
namespace LibraryPackages {

// Writes the podcast's work as a package folder at `destination`, or, when
// its extension is "zip" (any case), as an archive holding one
// "<name>.velmarin" folder. Runs as leased work. Whatever is at the
// destination is replaced once the new package is whole (it is written
// beside it first), and stays as it was when the export fails; a destination that is or holds the podcast's
// own folder, or lies inside it, is refused with
// PackageError::destinationExists. `progress` may be called from any
// thread. Throws PodcastStoreError::noPodcast, the exporter's and the
// archive's errors, PackageError::writeFailed for a file it could not write
// (naming the folder, not its own working files), CancellationError.
PackageManifest exportPackage(PodcastLibrary& library, const LibraryEntry& entry,
                              const std::filesystem::path& destination, const PackageOptions& options,
                              const std::function<void(const ExportProgress&)>& progress, std::stop_token token = {});

// Attaches a package to the podcast as one write of it, working only from
// a private validated copy that is removed afterwards; `package` is never
// changed. With `replaceAnalyzer` the package's settings (without an AI
// solution) become the podcast's first. Throws the staging, destination,
// settings and import errors, LibraryError::unknownPodcast,
// CancellationError.
PackageImportReport importPackage(PodcastLibrary& library, const AnalyzerPackage& package, const LibraryEntry& entry,
                                  bool replaceAnalyzer, bool replaceExisting, bool createMissing,
                                  std::stop_token token = {});

}  // namespace LibraryPackages
}  // namespace velmarin
