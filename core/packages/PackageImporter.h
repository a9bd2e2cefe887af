#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "packages/AnalyzerPackage.h"
#include "packages/PackageEpisode.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"

namespace velmarin {

class PodcastStore;

// What one import attached. matched + unmatched == episodesWithFiles.
struct PackageImportReport {
    std::int64_t episodesWithFiles = 0;    // entries flagging a transcript, analysis or diarization
    std::int64_t episodesCreated = 0;      // stored episodes made for entries that matched none
    std::int64_t matched = 0;              // entries with files placed on a stored episode
    std::int64_t transcriptsImported = 0;  // files written into the podcast folder
    std::int64_t analysesImported = 0;
    std::int64_t diarizationsImported = 0;
    std::int64_t speakersAdded = 0;                        // new speakers; merged ones don't count
    std::int64_t skippedExisting = 0;                      // files kept because the podcast had that result already
    std::int64_t unmatched = 0;                            // entries with files set aside
    std::optional<std::filesystem::path> unmatchedFolder;  // "import-unmatched", when anything went there

    bool operator==(const PackageImportReport&) const = default;
};

// Attaches a package's transcripts, analyses, diarizations and speakers to an
// existing podcast. Stateless. Every failure is passed on unchanged and ends
// the import at once; files written before it stay, but the store records no
// result of a failed import (its records are written last).
namespace PackageImporter {

// The import proper, on a staged and validated copy that is only read. The
// caller holds the podcast's write turn for the whole call; this takes no
// lease or turn of its own and does not look at cancellation (a store call
// fails once the podcast's lifetime has closed).
//   replaceExisting: write every flagged file; otherwise keep a file whose
//     result the store already records as done.
//   createMissing: create stored episodes for entries that match none;
//     otherwise they go to "import-unmatched".
PackageImportReport attachValidated(const AnalyzerPackage& package, const PodcastFolder& folder, PodcastStore& store,
                                    bool replaceExisting, bool createMissing);

// Stages the package, runs attachValidated on the copy as one write of the
// store's podcast, and removes the staging folder on every way out.
PackageImportReport attach(const AnalyzerPackage& package, const PodcastFolder& folder, PodcastStore& store,
                           bool replaceExisting, bool createMissing, std::stop_token stop = {});

// Package stem -> stored key for the entries that could be placed.
std::unordered_map<std::string, std::string> match(const std::vector<PackageEpisode>& episodes,
                                                   const std::vector<EpisodeRef>& stored);

// Copies the entries' files byte for byte into the podcast's
// "import-unmatched" folder under the package's stems and lists the entries
// in its "episodes.json" (an entry of the same stem is replaced). Returns that
// folder. A list already there that cannot be read is moved aside, never
// overwritten.
std::filesystem::path keep(const std::vector<PackageEpisode>& unplaced, const AnalyzerPackage& package,
                           const PodcastFolder& folder);

}  // namespace PackageImporter

}  // namespace velmarin
