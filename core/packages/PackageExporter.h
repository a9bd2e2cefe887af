#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

#include "analysis/AnalyzerConfig.h"
#include "packages/ExportProgress.h"
#include "packages/PackageManifest.h"
#include "packages/PackageOptions.h"
#include "store/EpisodeRef.h"
#include "store/Podcast.h"
#include "store/PodcastFolder.h"
#include "support/IsoDate.h"
#include "support/Version.h"

namespace velmarin {

// Writes one podcast's work as a package folder. Stateless; runs on the
// calling thread, which the caller keeps inside the podcast's lifetime.
namespace PackageExporter {

// The application version written into every manifest.
inline constexpr const char* appVersion = VELMARIN_VERSION;

// Creates the package folder `to` and writes, in order: per episode its
// transcript, analysis, diarization and utterance file as the options ask,
// then "speakers.json", "analyzer.json", "episodes.json" and last
// "manifest.json", which it returns. Source files of the podcast folder that
// are missing or unreadable are left out without an error. A private feed's
// package carries no feed, enclosure or guid address and no key containing
// "://". `progress` (may be empty) hears copying(0, n) first and once after
// each episode. Throws PackageError::destinationExists when anything is at
// `to` (nothing is written then), CancellationError when `stop` is requested
// before an episode, and any write error. Never removes what it wrote.
PackageManifest exportPackage(const PodcastFolder& folder, const PodcastSnapshot& podcast,
                              const std::vector<EpisodeRef>& episodes, const AnalyzerConfig& config,
                              const std::filesystem::path& to, TimePoint now, const PackageOptions& options,
                              const std::function<void(const ExportProgress&)>& progress, std::stop_token stop = {});

}  // namespace PackageExporter

}  // namespace velmarin
