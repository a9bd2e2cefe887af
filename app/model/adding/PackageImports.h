#pragma once

#include <filesystem>
#include <functional>

#include "library/EpisodeRemoval.h"
#include "library/LibraryIndex.h"
#include "packages/AnalyzerPackage.h"
#include "packages/PackageImporter.h"
#include "platform/BackgroundWork.h"
#include "support/Uuid.h"

namespace velmarin::app {

class AppModel;

// The model's side of bringing a package in: opening it and attaching it to a
// podcast of the library. Main thread only; nothing is presented, the callers
// show what fails.
namespace PackageImports {

// Opens a package folder or archive into a staged, validated private copy off
// the GUI thread. `done` gets the copy (its receiver cleans it up) or the
// opening's error, on the main thread.
void openPackage(AppModel& model, const std::filesystem::path& url,
                 std::function<void(WorkResult<AnalyzerPackage::Opened>)> done);

// Makes a podcast without a feed from a package's manifest (its artwork copied
// in when the package has one), lists it and selects it. `done` gets the new
// entry or the library's error (nothing was added then), on the main thread.
struct NewPodcast {
    std::string title;  // as typed; blank takes the manifest's
    std::optional<std::filesystem::path> parentFolder;
    bool isPrivateFeed = false;
    bool keepAudio = true;
};
void addPodcast(AppModel& model, const AnalyzerPackage& package, const PackageManifest& manifest,
                const NewPodcast& options, std::function<void(WorkResult<LibraryEntry>)> done);

// Attaches an opened package to a podcast, then drops and reloads what the
// model holds of the podcast's files: the analyzer settings (with
// `replaceAnalyzer`), the speakers, the indexes, and one more revision of the
// speakers, the analysis catalogue and the imported data. `done` gets the
// report or the error (AnalyzeError::unknownPodcast for a podcast that can't
// be used; the library's errors unchanged), on the main thread.
void importPackage(AppModel& model, const AnalyzerPackage& package, const Uuid& podcast, bool replaceAnalyzer,
                   bool replaceExisting, bool createMissing, std::function<void(WorkResult<PackageImportReport>)> done);

// Removes from a podcast the stored episodes that the package's episodes
// match, with their files and voice references, then reloads what the model
// holds of the podcast's files as an import does. `done` gets what was
// removed or the error, on the main thread; a podcast that can't be used
// gives AnalyzeError::unknownPodcast without touching anything.
void removePackageEpisodes(AppModel& model, const AnalyzerPackage& package, const Uuid& podcast,
                           std::function<void(WorkResult<EpisodeRemoval>)> done);

}  // namespace PackageImports
}  // namespace velmarin::app
