/*
 * Runs the slow package operations on the model's background worker and brings their results back
 * into the model. Each operation gathers what it needs on the main thread, passes copies to the
 * worker and ends in a completion on the main thread. Where the library changes, the completion
 * updates the model's tables first and calls the caller's callback last, so the callback finds the
 * new state. After an error those tables stay as they were and the error is passed on. The library
 * itself is captured by reference and has to outlive the work.
 */
#include "model/adding/PackageImports.h"

#include "analysis/AnalyzeError.h"
#include "model/AppModel.h"
#include "packages/LibraryPackages.h"
#include "speakers/EpisodeRemover.h"
#include "store/EpisodeMatcher.h"

namespace velmarin::app::PackageImports {

void openPackage(AppModel& model, const std::filesystem::path& url,
                 std::function<void(WorkResult<AnalyzerPackage::Opened>)> done) {
    // Not tied to the caller: an opening that ends after its asker is gone is
    // cleaned up by the asker's completion.
    model.work().run<AnalyzerPackage::Opened>([url](std::stop_token) { return AnalyzerPackage::open(url); },
                                              std::move(done));
}

namespace {

// The indexes the model has built for the podcast; they re-read the podcast's
// folder in full once its files have changed.
struct Indexes {
    // Shared pointers, so an index stays alive for the worker even if the controller lets go of it
    // meanwhile.
    std::shared_ptr<TranscriptIndex> transcripts;
    std::shared_ptr<AnalysisIndex> analyses;

    // Create it on the main thread, since it searches the controller's tables. It only looks up: a
    // podcast whose indexes were never built leaves both pointers null, and no index is made for
    // it.
    explicit Indexes(LibraryController& controller, const Uuid& podcast) {
        if (const auto found = controller.transcriptIndexes->find(podcast);
            found != controller.transcriptIndexes->end()) {
            transcripts = found->second;
        }
        if (const auto found = controller.analysisIndexes->find(podcast); found != controller.analysisIndexes->end()) {
            analyses = found->second;
        }
    }
    // Called on the worker, after the files have changed. A null pointer is skipped, so with only
    // a transcript index built just that one is read.
    void reload() const {
        if (transcripts) transcripts->load();
        if (analyses) analyses->load();
    }
};

// Views that show speakers, the analysis catalogue and imported data read
// them again.
void filesChanged(AppModel& model, const Uuid& podcast) {
    // The registry is dropped before the revisions rise, so a view that reads again on a new
    // revision can't be given the old registry.
    auto& speakers = model.speakers();
    speakers.dropRegistry(podcast);
    LibraryController::raise(speakers.speakerRevisions, podcast);
    LibraryController::raise(model.library().analysisCatalogVersions, podcast);
    LibraryController::raise(model.library().importRevisions, podcast);
}

// Returns true when it has refused, and the caller must then return at once. In that case the
// callback runs before the operation itself returns, without any background work. When the entry
// exists, the callback is left untouched, so it can still be moved into the completion.
template <class R>
bool refuseUnknown(const std::optional<LibraryEntry>& entry, std::function<void(WorkResult<R>)>& done) {
    if (entry) return false;
    done(WorkResult<R>{std::nullopt, std::make_exception_ptr(AnalyzeError::unknownPodcast())});
    return true;
}

}  // namespace

void addPodcast(AppModel& model, const AnalyzerPackage& package, const PackageManifest& manifest,
                const NewPodcast& options, std::function<void(WorkResult<LibraryEntry>)> done) {
    // Carries the refreshed list along with the new entry, so the completion can publish both
    // without going back to the library on the main thread.
    struct Made {
        LibraryEntry entry;
        std::vector<LibraryEntry> entries;
    };
    PodcastLibrary& library = model.library().library();
    // The artwork's location is taken from the package before the work starts; the manifest and
    // options are copied, as the caller's references may be gone by the time the worker runs.
    model.work().run<Made>(
        [&library, artwork = package.artworkURL(), manifest, options](std::stop_token) {
            const PodcastDescription description{manifest.podcastTitle, manifest.author, manifest.summary,
                                                 manifest.homepage, manifest.imageURL};
            Made made;
            made.entry = library.add(description, artwork, options.title, options.parentFolder, options.isPrivateFeed,
                                     options.keepAudio);
            // Read after the add, so that the new podcast is in the list.
            made.entries = library.entries();
            return made;
        },
        [&model, done = std::move(done)](WorkResult<Made> result) {
            if (!result.value) return done(WorkResult<LibraryEntry>{std::nullopt, result.error});
            // The list is set before the selection, so whoever reacts to the selected id can
            // already find its entry.
            model.library().entries.set(std::move(result.value->entries));
            model.library().selection.set(result.value->entry.id);
            // The entry is moved away last, because the selection above still needs its id.
            done(WorkResult<LibraryEntry>{std::move(result.value->entry), nullptr});
        });
}

void importPackage(AppModel& model, const AnalyzerPackage& package, const Uuid& podcast, bool replaceAnalyzer,
                   bool replaceExisting, bool createMissing,
                   std::function<void(WorkResult<PackageImportReport>)> done) {
    auto& controller = model.library();
    const auto entry = controller.entry(podcast);
    if (refuseUnknown(entry, done)) return;
    const Indexes indexes(controller, podcast);
    PodcastLibrary& library = controller.library();
    model.work().run<PackageImportReport>(
        [&library, package, entry = *entry, replaceAnalyzer, replaceExisting, createMissing,
         indexes](std::stop_token stop) {
            // If this throws, the reload below is skipped and the completion receives the error
            // without refreshing anything.
            auto report = LibraryPackages::importPackage(library, package, entry, replaceAnalyzer, replaceExisting,
                                                         createMissing, stop);
            indexes.reload();
            return report;
        },
        // The model outlives its work: its destructor shuts the work down first.
        [&model, podcast, replaceAnalyzer, done = std::move(done)](WorkResult<PackageImportReport> result) {
            if (result.value) {
                // Without a replaced analyzer the settings held by the model still apply, so they
                // are kept.
                if (replaceAnalyzer) model.analysis().dropSettings(podcast);
                model.speakers().speakerImages.change([&](auto& table) { table.erase(podcast); });
                filesChanged(model, podcast);
                // Comes after the settings were dropped and the indexes reloaded, so the sizes
                // aren't measured against what was held before the import.
                model.analysis().measurePromptSizes(podcast);
            }
            done(std::move(result));
        });
}

void removePackageEpisodes(AppModel& model, const AnalyzerPackage& package, const Uuid& podcast,
                           std::function<void(WorkResult<EpisodeRemoval>)> done) {
    auto& controller = model.library();
    const auto entry = controller.entry(podcast);
    if (refuseUnknown(entry, done)) return;
    const Indexes indexes(controller, podcast);
    PodcastLibrary& library = controller.library();
    model.work().run<EpisodeRemoval>(
        [&library, package, entry = *entry, indexes](std::stop_token stop) {
            // The stored episodes are read first, then the package's list.
            const auto stored = library.store(entry)->episodeRefs();
            // Gives pairs of a package stem and a stored episode's key, and only the key is needed
            // for removal. If 3 of a package's 5 episodes match, 3 keys are passed on; stored
            // episodes without a match are left alone.
            const auto matched = EpisodeMatcher::match(package.episodes(), stored);
            std::vector<std::string> keys;
            keys.reserve(matched.size());
            for (const auto& [stem, key] : matched) keys.push_back(key);
            auto removal = removeEpisodes(library, entry, keys, stop);
            indexes.reload();
            return removal;
        },
        [&model, podcast, done = std::move(done)](WorkResult<EpisodeRemoval> result) {
            // A removal takes episodes only, so the analyzer settings are not dropped here as they
            // can be after an import.
            if (result.value) filesChanged(model, podcast);
            done(std::move(result));
        });
}

}  // namespace velmarin::app::PackageImports
