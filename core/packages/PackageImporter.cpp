/*
 * Brings a package's results into a podcast's folder and records them in its store. attach stages
 * the package and runs attachValidated inside the store's mutateFiles. That step matches entries
 * to stored episodes, merges the speakers, writes each matched episode's files and sets the rest
 * aside in a side folder. The store is told last and in one call, so an exception on the way
 * leaves no result marked as imported whose file was not written.
 */
#include "packages/PackageImporter.h"

#include <chrono>
#include <system_error>
#include <unordered_set>

#include "analysis/Analysis.h"
#include "packages/PackageValidation.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "store/EpisodeMatcher.h"
#include "store/PodcastStore.h"
#include "support/JsonFile.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::PackageImporter {

namespace fs = std::filesystem;

namespace {

// Stored times may carry fractions, while the records take whole seconds. An unset time stays
// unset and does not become the epoch.
std::optional<TimePoint> wholeSeconds(const std::optional<Instant>& time) {
    if (!time) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(*time);
}

// The feed item a stored episode is created from for an entry that matched none.
ParsedEpisode feedItem(const PackageEpisode& entry) {
    // The stem and the file flags stay behind, so a new episode is tied to its entry by matching
    // again after the insert.
    ParsedEpisode item;
    item.guid = entry.guid;
    item.title = entry.title;
    if (entry.publishedAt) item.publishedAt = std::chrono::time_point_cast<Instant::duration>(*entry.publishedAt);
    item.enclosureURL = entry.enclosureURL;
    item.duration = entry.duration;
    return item;
}

// Looks at the entry itself without following it, so a link with a missing target counts as
// present.
bool fileExists(const fs::path& file) {
    std::error_code error;
    return fs::exists(fs::symlink_status(file, error));
}

// Points the package's voices at the podcast's speakers; a speaker the map
// doesn't know leaves the voice unnamed.
void remapSpeakers(Diarization& diarization, const std::unordered_map<Uuid, Uuid>& speakerMap) {
    // With an empty map, as when the package brings no speakers, every voice ends up unnamed and
    // with nobody ruled out.
    for (auto& cluster : diarization.clusters) {
        // Rebuilt before the check for a name, because unnamed voices can have ruled-out speakers
        // too. Unknown ids are dropped: with a map of just A to X, the list A, B becomes X.
        std::vector<Uuid> ruledOut;
        for (const auto& id : cluster.ruledOut) {
            if (const auto found = speakerMap.find(id); found != speakerMap.end()) ruledOut.push_back(found->second);
        }
        cluster.ruledOut = std::move(ruledOut);
        if (!cluster.globalSpeakerID) continue;
        if (const auto found = speakerMap.find(*cluster.globalSpeakerID); found != speakerMap.end()) {
            cluster.globalSpeakerID = found->second;
        } else {
            // Confidence and confirmation speak about the name, so they go with it.
            cluster.globalSpeakerID.reset();
            cluster.identityConfidence.reset();
            cluster.confirmed = false;
        }
    }
}

// Where the results of one import are collected for the store.
struct Results {
    // Holds just what was written. Skipped results do not appear, so the store leaves them as they
    // are.
    std::vector<std::string> transcribed;
    std::vector<ImportedAnalysis> analyses;
    std::vector<std::string> diarized;
};

// Writes the results of matched entries, adding to one shared report and one shared Results. It
// holds references to everything but the replace switch, so it must not outlive the package,
// folder, report or results it was given.
class Attachment {
public:
    Attachment(const AnalyzerPackage& package, const PodcastFolder& folder, bool replaceExisting,
               PackageImportReport& report, Results& results)
        : package_(package), folder_(folder), replaceExisting_(replaceExisting), report_(report), results_(results) {}

    // Handles the three kinds of result independently: one may be skipped as already present while
    // another is written. A record that fails to load or save throws out of the whole import.
    void episode(const PackageEpisode& entry, const EpisodeRef& stored,
                 const std::unordered_map<Uuid, Uuid>& speakerMap) {
        // Files are read under the entry's stem but written under the stem of the stored key, as
        // the two can differ.
        const auto target = EpisodeKey::fileStem(stored.key);
        const auto published = wholeSeconds(stored.publishedAt);
        // The flag is tested first, so a file the entry does not declare is never opened.
        if (entry.hasTranscript &&
            write(
                stored.transcriptState == TranscriptState::done, package_.transcriptPath(entry.stem),
                TranscriptFiles::path(target, folder_),
                [](const fs::path& file) { return TranscriptFiles::load(file); },
                [&](Transcript& transcript) {
                    transcript.episodeKey = stored.key;
                    transcript.episodeTitle = stored.title;
                    transcript.publishedAt = published;
                },
                [](const Transcript& transcript, const fs::path& file) { TranscriptFiles::save(transcript, file); })) {
            results_.transcribed.push_back(stored.key);
            ++report_.transcriptsImported;
        }
        if (entry.hasAnalysis) {
            // The record itself lives only inside write, so the fitting step copies it out for the
            // store's summary. Whenever write returns true that step has run, and the value is
            // set.
            std::optional<Analysis> written;
            if (write(
                    stored.analysisState == AnalysisState::done, package_.analysisPath(entry.stem),
                    AnalysisFiles::url(target, folder_), [](const fs::path& file) { return AnalysisFiles::load(file); },
                    [&](Analysis& analysis) {
                        analysis.episodeKey = stored.key;
                        analysis.episodeTitle = stored.title;
                        analysis.publishedAt = published;
                        written = analysis;
                    },
                    [](const Analysis& analysis, const fs::path& file) { AnalysisFiles::save(analysis, file); })) {
                results_.analyses.push_back({stored.key, written->promptFingerprint, written->model,
                                             written->inputTokens, written->outputTokens,
                                             std::chrono::time_point_cast<Instant::duration>(written->createdAt)});
                ++report_.analysesImported;
            }
        }
        if (entry.hasDiarization && write(
                                        stored.diarizationState == DiarizationState::done,
                                        package_.diarizationPath(entry.stem), DiarizationFiles::url(target, folder_),
                                        [](const fs::path& file) { return DiarizationFiles::load(file); },
                                        [&](Diarization& diarization) {
                                            diarization.episodeKey = stored.key;
                                            // Speaker ids in the file belong to the package, so
                                            // they must be translated before saving.
                                            remapSpeakers(diarization, speakerMap);
                                        },
                                        [](const Diarization& diarization, const fs::path& file) {
                                            DiarizationFiles::save(diarization, file);
                                        })) {
            results_.diarized.push_back(stored.key);
            ++report_.diarizationsImported;
        }
    }

private:
    // Reads the package's record, fits it to the stored episode and writes it,
    // unless the podcast keeps the result it has (a result done with its file
    // present, when not replacing). True when written.
    template <class Load, class Fit, class Save>
    bool write(bool done, const fs::path& from, const fs::path& to, Load load, Fit fit, Save save) {
        // All three must hold to skip. A result marked done whose file is gone is written again,
        // and a file whose result is not marked done is replaced. The counter counts results, so
        // one episode can add up to 3.
        if (!replaceExisting_ && done && fileExists(to)) {
            ++report_.skippedExisting;
            return false;
        }
        // Loading and fitting come before saving, so a record that cannot be read leaves the
        // podcast's own file untouched.
        auto record = load(from);
        fit(record);
        save(record, to);
        return true;
    }

    const AnalyzerPackage& package_;
    const PodcastFolder& folder_;
    bool replaceExisting_;
    PackageImportReport& report_;
    Results& results_;
};

// The side folder's list; a missing one is empty and an unreadable one is
// moved aside so the entries it held are not lost with it.
std::vector<PackageEpisode> sideList(const AnalyzerPackage& side) {
    if (!fileExists(side.episodesPath())) return {};
    try {
        return side.episodes();
    } catch (const std::exception&) {
        // Has to happen here, since keep writes a new list to this same path shortly after.
        moveAside(side.episodesPath(), std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        return {};
    }
}

}  // namespace

// The result leads from a package stem to the key of a stored episode. An entry without a match
// has no key in it.
std::unordered_map<std::string, std::string> match(const std::vector<PackageEpisode>& episodes,
                                                   const std::vector<EpisodeRef>& stored) {
    return EpisodeMatcher::match(episodes, stored);
}

// Sets entries without a stored episode aside in a folder laid out like a package and returns that
// folder. Files are copied before the list is written, so a copy that fails leaves the earlier
// list as it was.
fs::path keep(const std::vector<PackageEpisode>& unplaced, const AnalyzerPackage& package,
              const PodcastFolder& folder) {
    const AnalyzerPackage side(folder.unmatchedImportsDirectory());
    fs::create_directories(side.transcriptsDirectory());
    fs::create_directories(side.analysisDirectory());
    fs::create_directories(side.diarizationDirectory());

    // Bytes as they came: nothing set aside is decoded or rewritten.
    const auto copy = [](const fs::path& from, const fs::path& to) { writeFileAtomically(to, readFile(from)); };
    for (const auto& entry : unplaced) {
        if (entry.hasTranscript) copy(package.transcriptPath(entry.stem), side.transcriptPath(entry.stem));
        if (entry.hasAnalysis) copy(package.analysisPath(entry.stem), side.analysisPath(entry.stem));
        if (entry.hasDiarization) copy(package.diarizationPath(entry.stem), side.diarizationPath(entry.stem));
    }

    // New entries replace earlier ones with the same stem, as their files were just overwritten.
    // An old list a, b with unplaced b, c becomes a, b, c, where b is the new entry.
    std::unordered_set<std::string> stems;
    for (const auto& entry : unplaced) stems.insert(entry.stem);
    auto list = sideList(side);
    std::erase_if(list, [&](const PackageEpisode& entry) { return stems.contains(entry.stem); });
    list.insert(list.end(), unplaced.begin(), unplaced.end());
    side.write(list);
    return side.root();
}

PackageImportReport attachValidated(const AnalyzerPackage& package, const PodcastFolder& folder, PodcastStore& store,
                                    bool replaceExisting, bool createMissing) {
    // Comes before any write, so a destination that is refused is left unchanged.
    PackageValidation::validateDestination(folder);

    std::vector<PackageEpisode> withFiles;
    // Entries without files have nothing to attach: they are neither matched nor created, nor
    // counted in the report.
    for (auto& entry : package.episodes()) {
        if (entry.hasFiles()) withFiles.push_back(std::move(entry));
    }
    auto stored = store.episodeRefs();
    auto table = match(withFiles, stored);

    PackageImportReport report;
    report.episodesWithFiles = static_cast<std::int64_t>(withFiles.size());

    if (createMissing) {
        std::vector<ParsedEpisode> items;
        for (const auto& entry : withFiles) {
            if (!table.contains(entry.stem)) items.push_back(feedItem(entry));
        }
        if (!items.empty()) {
            // The references and the table predate the insert, so both are fetched again.
            // Otherwise the new episodes would be unknown below and their files would end up in
            // the side folder.
            report.episodesCreated = store.insertMissingEpisodes(items);
            stored = store.episodeRefs();
            table = match(withFiles, stored);
        }
    }

    // Holds pointers into `stored`, so it is built after the last reassignment of that vector,
    // which must not change from here on. Of two episodes with the same key the first one stays.
    std::unordered_map<std::string, const EpisodeRef*> byKey;
    for (const auto& episode : stored) byKey.try_emplace(episode.key, &episode);

    folder.createDirectories();

    // Speakers are merged before the episodes because each diarization needs the finished map.
    // When the package brings none, the podcast's registry is neither loaded nor saved.
    std::unordered_map<Uuid, Uuid> speakerMap;
    const auto incoming = SpeakerRegistry::load(package.speakersPath());
    if (!incoming.speakers.empty()) {
        auto registry = SpeakerRegistry::load(folder);
        const auto absorbed = registry.absorb(incoming);
        speakerMap = absorbed.idMap;
        report.speakersAdded = absorbed.added;
        // An unreadable registry of the podcast is moved aside by save, not overwritten.
        registry.save(folder);
    }

    Results results;
    Attachment attachment(package, folder, replaceExisting, report, results);
    std::vector<PackageEpisode> unplaced;
    for (const auto& entry : withFiles) {
        // Two lookups, stem to key and key to episode. An entry that fails either one counts as
        // unplaced.
        const auto placed = table.find(entry.stem);
        const auto found = placed == table.end() ? byKey.end() : byKey.find(placed->second);
        if (found == byKey.end()) {
            unplaced.push_back(entry);
            continue;
        }
        // Counts the entry even when all of its results are then skipped as existing.
        ++report.matched;
        attachment.episode(entry, *found->second, speakerMap);
    }

    if (!unplaced.empty()) {
        report.unmatched = static_cast<std::int64_t>(unplaced.size());
        report.unmatchedFolder = keep(unplaced, package, folder);
    }

    // Called after all files are in place, with the keys of written results only.
    store.markImported(results.transcribed, results.analyses, results.diarized);
    return report;
}

// Staging happens before entering the store, so mutateFiles covers just the attaching.
// attachValidated takes no stop token and does not check for a stop between episodes.
PackageImportReport attach(const AnalyzerPackage& package, const PodcastFolder& folder, PodcastStore& store,
                           bool replaceExisting, bool createMissing, std::stop_token stop) {
    const auto staged = package.staged(stop);
    // Cleans up on return as well as on an exception. Declared after `staged`, it is destroyed
    // first, while the object it refers to still exists.
    struct CleanUp {
        const AnalyzerPackage::Opened& opened;
        ~CleanUp() { opened.cleanUp(); }
    } cleanUp{staged};
    return store.mutateFiles(std::move(stop), [&] {
        return attachValidated(staged.package, folder, store, replaceExisting, createMissing);
    });
}

}  // namespace velmarin::PackageImporter
