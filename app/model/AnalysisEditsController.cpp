/*
 * Makes lasting changes to a podcast's stored analyses and analyzer settings, and handles an
 * analysis made by hand, from composing its request to storing the pasted answer. The bulk edits
 * share one path: beginIndexEdit looks the podcast up and has cached copies dropped, edit runs the
 * operation in the background under a lease, and the operation returns an Edited that carries its
 * errors instead of throwing them. The completion then refreshes the settings table, shows errors,
 * raises the catalog version and calls the caller's done. A podcast that can't be looked up ends
 * the edit early, with done still called.
 */
#include "model/AnalysisEditsController.h"

#include "analysis/AnalyzeError.h"
#include "feeds/ParsedFeed.h"
#include "model/LeasedWork.h"
#include "support/CancellationError.h"

namespace velmarin::app {

namespace {

// Shared by renameValues and updateAliasRules through settingsSaved, so a failed save reads the
// same after either edit.
constexpr const char* settingsContext = "Couldn't save the analyzer settings";

}  // namespace

// What a writing edit did inside the podcast's write.
struct AnalysisEditsController::Edited {
    // Stays false in the default Edited that edit passes on when the operation gave no value,
    // which keeps "nothing happened" apart from "ran and changed nothing".
    bool ran = false;
    std::exception_ptr error;  // of the edit of the stored analyses
    // In updateAliasRules this is a sum over the rules, so an analysis touched by two rules can
    // count twice. The completions only compare it with 0.
    std::int64_t changed = 0;  // analyses rewritten
    // Set before the save is tried, so settingsSaved can tell a failed save from an edit that has
    // no settings to save, such as dropParticipants.
    bool savesSettings = false;
    std::optional<AnalyzerConfig> saved;  // none when the save failed
    AnalyzerConfig onDisk;                // the settings the edit started from
    // Kept apart from error because the two steps can fail independently, and each failure is
    // shown with its own message.
    std::exception_ptr saveError;
};

AnalysisEditsController::AnalysisEditsController(LibraryController& library, AnalysisController& analysis,
                                                 BackgroundWork& work, QObject* parent)
    : QObject(parent), library_(library), analysis_(analysis), work_(work) {}

// The returned lifetime goes with the background operation, which takes write turns through it
// without coming back to the library controller.
PodcastLifetime AnalysisEditsController::beginEdit(const Uuid& podcast) {
    // As before every write of the podcast made through the model: what it
    // holds of the podcast's files is read again afterwards.
    if (dropCaches_) dropCaches_(podcast);
    return library_.library().lifetime();
}

// Takes done by reference and leaves it in place on success, so the caller can still move it into
// its completion. After an empty result it has already been called, and the caller must simply
// return.
std::optional<AnalysisEditsController::IndexEdit> AnalysisEditsController::beginIndexEdit(const Uuid& podcast,
                                                                                          Done& done) {
    const auto entry = library_.entry(podcast);
    auto index = entry ? analysisIndex(podcast) : nullptr;
    if (!entry || !index) {
        if (done) done();
        return std::nullopt;
    }
    // Caches are dropped only once the edit is sure to go ahead. The entry is a copy, so the
    // background operation doesn't read the library's table.
    return IndexEdit{*entry, std::move(index), beginEdit(podcast)};
}

void AnalysisEditsController::edit(const Uuid& podcast, std::function<Edited(std::stop_token)> operation,
                                   std::function<void(Edited)> done) {
    // The index takes the podcast's write turn for each rewrite itself (the
    // turn isn't re-entrant), so the edit holds a lease, not the turn.
    runLeased<Edited>(work_, library_.library().lifetime(), podcast, std::move(operation),
                      [done = std::move(done)](std::optional<WorkResult<Edited>> result) {
                          // A missing result, or one without a value, becomes a default Edited, so
                          // the completions need only look at its fields and still reach the
                          // caller's done.
                          done(result && result->value ? std::move(*result->value) : Edited{});
                      });
}

// Runs on the background thread and is static, so it works from its arguments alone. Loading,
// changing and saving share one write turn; with separate turns another write could fall between
// the load and the save and be lost. Errors end up in edited.saveError, which lets
// updateAliasRules go on after a failed save.
void AnalysisEditsController::saveSettings(PodcastLifetime lifetime, const LibraryEntry& entry, std::stop_token stop,
                                           Edited& edited, const std::function<void(AnalyzerConfig&)>& change) {
    edited.savesSettings = true;
    try {
        lifetime.mutate(entry.id, stop, [&](std::stop_token) {
            edited.onDisk = AnalyzerConfig::load(entry.folder(), entry.title);
            // The change is made on a copy, so onDisk keeps the settings as they were read.
            auto settings = edited.onDisk;
            change(settings);
            settings.save(entry.folder().root() / std::string(AnalyzerConfig::fileName));
            // Reached only when the save has returned; a throw from any step before it leaves
            // saved empty.
            edited.saved = std::move(settings);
        });
    } catch (...) {
        edited.saveError = std::current_exception();
    }
}

std::shared_ptr<AnalysisIndex> AnalysisEditsController::analysisIndex(const Uuid& podcast) {
    const auto entry = library_.entry(podcast);
    if (!entry) return nullptr;
    // Reusing the index in the table keeps one per podcast, so the reload in applyManualAnalysis
    // reaches the same index that the edits use. Callers get shared ownership, and a running
    // operation keeps its index alive whatever happens to the table.
    if (const auto found = library_.analysisIndexes->find(podcast); found != library_.analysisIndexes->end()) {
        return found->second;
    }
    auto lifetime = library_.library().lifetime();
    auto index = std::make_shared<AnalysisIndex>(entry->folder(), lifetime, lifetime.access(podcast));
    library_.analysisIndexes.change([&](auto& table) { table[podcast] = index; });
    return index;
}

void AnalysisEditsController::manualRequest(const Uuid& podcast, const EpisodeRef& episode,
                                            std::function<void(WorkResult<ManualAnalysis::Request>)> done) {
    // Answers an unknown podcast at once, before waiting for any settings.
    const auto entry = library_.entry(podcast);
    if (!entry) {
        done(
            WorkResult<ManualAnalysis::Request>{std::nullopt, std::make_exception_ptr(AnalyzeError::unknownPodcast())});
        return;
    }
    // The request is made from the stored settings, waited for while they are read.
    analysis_.withAnalyzerConfig(
        podcast, [this, podcast, episode, done = std::move(done)](std::optional<AnalyzerConfig> config) mutable {
            // Looked up again because the podcast can go away while its settings are being read.
            const auto entry = library_.entry(podcast);
            if (!entry || !config) {
                done(WorkResult<ManualAnalysis::Request>{std::nullopt,
                                                         std::make_exception_ptr(AnalyzeError::unknownPodcast())});
                return;
            }
            // Composing the request reads the podcast's files, so it runs in the background on
            // copies of the folder, settings and title.
            work_.run<ManualAnalysis::Request>(
                [episode, folder = entry->folder(), config = std::move(*config), title = entry->title](
                    std::stop_token) { return ManualAnalysis::request(episode, folder, config, title); },
                std::move(done));
        });
}

void AnalysisEditsController::applyManualAnalysis(const Uuid& podcast, const ManualAnalysis::Request& request,
                                                  const std::string& answer,
                                                  std::function<void(WorkResult<Analysis>)> done) {
    const auto entry = library_.entry(podcast);
    if (!entry) {
        done(WorkResult<Analysis>{std::nullopt, std::make_exception_ptr(AnalyzeError::unknownPodcast())});
        return;
    }
    // An index that exists re-reads the episode; none is made here.
    std::shared_ptr<AnalysisIndex> index;
    if (const auto found = library_.analysisIndexes->find(podcast); found != library_.analysisIndexes->end()) {
        index = found->second;
    }
    // The worker holds a plain reference to the library, which must outlive the background work.
    PodcastLibrary& library = library_.library();
    work_.run<Analysis>(
        [&library, entry = *entry, request, answer, index](std::stop_token stop) {
            return library.lifetime().mutate(entry.id, stop, [&](std::stop_token) {
                // Comes first, so an answer that can't be turned into an analysis stops the work
                // before any file is written.
                auto analysis = ManualAnalysis::analysis(answer, request);
                // The settings on disk, not a cached copy.
                const auto config = AnalyzerConfig::load(entry.folder(), entry.title);
                analysis.values = config.finished(analysis.values);
                const auto stem = EpisodeKey::fileStem(request.episodeKey);
                AnalysisFiles::save(analysis, AnalysisFiles::url(stem, entry.folder()));
                // Follows the save, so a failed save can't leave the episode marked as analysed
                // without its analysis.
                library.store(entry)->markAnalyzed(request.episodeKey, analysis.promptFingerprint, analysis.model, 0,
                                                   0);
                // Still inside the write turn and after the save, so the index picks up exactly
                // the file just written.
                if (index) index->reload(stem);
                return analysis;
            });
        },
        [this, podcast, key = request.episodeKey, done = std::move(done)](WorkResult<Analysis> result) {
            // Counters go up only after a successful write, and before done, so the callback
            // already sees them raised.
            if (result.value) {
                LibraryController::raise(library_.analysisRevisions, podcast, key);
                LibraryController::raise(library_.analysisCatalogVersions, podcast);
            }
            done(std::move(result));
        });
}

// Refills the settings entry that the drop at the start of the edit cleared. It writes the shared
// table, so it belongs in the completions and not in the background operation.
void AnalysisEditsController::settingsSaved(const Uuid& podcast, const Edited& edited) {
    if (!edited.savesSettings) return;
    if (edited.saved) {
        analysis_.analyzerConfigs.change([&](auto& table) { table[podcast] = *edited.saved; });
        return;
    }
    // The views go on with the settings stored on disk.
    analysis_.analyzerConfigs.change([&](auto& table) { table[podcast] = edited.onDisk; });
    library_.present(edited.saveError, settingsContext);
}

void AnalysisEditsController::renameValues(const Uuid& podcast, const std::string& dimension,
                                           const std::set<std::string>& from, const std::string& to, Done done) {
    const auto started = beginIndexEdit(podcast, done);
    if (!started) return;
    edit(
        podcast,
        [index = started->index, lifetime = started->lifetime, entry = started->entry, dimension, from,
         to](std::stop_token stop) {
            Edited edited;
            edited.ran = true;
            try {
                index->loadIfNeeded();
                edited.changed = index->rename(dimension, from, to, stop);
            } catch (...) {
                edited.error = std::current_exception();
                // Leaves before saveSettings, so a rename that failed records no aliases.
                // savesSettings is still false.
                return edited;
            }
            // Later analyses map the old values to the new one too.
            saveSettings(lifetime, entry, stop, edited,
                         [&](AnalyzerConfig& settings) { settings.addAlias(dimension, from, to); });
            return edited;
        },
        [this, podcast, done = std::move(done)](Edited edited) {
            if (edited.ran) {
                if (edited.error) {
                    library_.present(edited.error, "Couldn't rename the values");
                } else {
                    // Runs even when changed is 0, because new aliases may have been saved though
                    // no stored analysis held the old values.
                    settingsSaved(podcast, edited);
                    LibraryController::raise(library_.analysisCatalogVersions, podcast);
                }
            }
            if (done) done();
        });
}

void AnalysisEditsController::participantDrops(const Uuid& podcast, const AnalyzerConfig& config,
                                               std::function<void(AnalysisIndex::ParticipantDrops)> done) {
    // With no dimension that drops participants the answer is known to be empty, so no index is
    // made and no file is read.
    if (config.participantDroppingDimensions().empty()) return done({});
    const auto index = analysisIndex(podcast);
    if (!index) return done({});
    library_.withPodcast<AnalysisIndex::ParticipantDrops>(
        podcast, {},
        [index, config](std::stop_token) {
            index->loadIfNeeded();
            return index->participantDrops(config);
        },
        std::move(done));
}

// Works from the settings the caller passes, the same kind participantDrops takes for its preview,
// and saves none, so its completion doesn't need settingsSaved.
void AnalysisEditsController::dropParticipants(const Uuid& podcast, const AnalyzerConfig& config, Done done) {
    const auto started = beginIndexEdit(podcast, done);
    if (!started) return;
    edit(
        podcast,
        [index = started->index, config](std::stop_token stop) {
            Edited edited;
            edited.ran = true;
            try {
                index->loadIfNeeded();
                edited.changed = index->dropParticipants(config, stop);
            } catch (...) {
                edited.error = std::current_exception();
            }
            return edited;
        },
        [this, podcast, done = std::move(done)](Edited edited) {
            if (edited.error) {
                library_.present(edited.error, "Couldn't rewrite the analyses");
            } else if (edited.changed > 0) {
                LibraryController::raise(library_.analysisCatalogVersions, podcast);
            }
            if (done) done();
        });
}

// Saves first and rewrites second, the reverse of renameValues, since here the rules are wanted
// even if no analysis changes.
void AnalysisEditsController::updateAliasRules(const Uuid& podcast, const std::string& dimension,
                                               const std::vector<AliasRule>& rules, Done done) {
    const auto started = beginIndexEdit(podcast, done);
    if (!started) return;
    edit(
        podcast,
        [index = started->index, lifetime = started->lifetime, entry = started->entry, dimension,
         rules](std::stop_token stop) {
            Edited edited;
            edited.ran = true;
            // A failed save doesn't keep the rules from the stored analyses.
            saveSettings(lifetime, entry, stop, edited,
                         [&](AnalyzerConfig& settings) { settings.setAliasRules(rules, dimension); });
            // Starts from the saved settings or, after a failed save, from those read. Setting the
            // rules again makes both cases hold the new ones, and the loop below reads them back
            // in the form the settings keep.
            auto settings = edited.saved.value_or(edited.onDisk);
            settings.setAliasRules(rules, dimension);
            try {
                index->loadIfNeeded();
                for (const auto& rule : settings.aliasRules(dimension)) {
                    std::set<std::string> from(rule.aliases.begin(), rule.aliases.end());
                    // The set covers the canonical value too: aliases "ML" and "M.L." with
                    // canonical "Machine learning" give three names, all renamed to "Machine
                    // learning". A canonical already listed as an alias is simply kept once.
                    from.insert(rule.canonical);
                    // Each rule works on what the earlier ones left: if one turns A into B and the
                    // next turns B into C, an analysis holding A ends with C.
                    edited.changed += index->rename(dimension, from, rule.canonical, stop);
                }
            } catch (...) {
                edited.error = std::current_exception();
            }
            return edited;
        },
        [this, podcast, done = std::move(done)](Edited edited) {
            if (edited.ran) {
                // Handled before the rewrite's own error, so a failed save and a failed rewrite
                // are both reported.
                settingsSaved(podcast, edited);
                if (edited.error) {
                    library_.present(edited.error, "Couldn't apply the aliases to the existing analyses");
                } else if (edited.changed > 0) {
                    LibraryController::raise(library_.analysisCatalogVersions, podcast);
                }
            }
            if (done) done();
        });
}

}  // namespace velmarin::app
