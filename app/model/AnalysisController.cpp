#include "model/AnalysisController.h"

#include <chrono>

#include "analysis/AnalyzeError.h"
#include "analysis/PromptInput.h"
#include "library/PodcastLibrary.h"
#include "store/PodcastStore.h"
#include "support/ErrorText.h"
#include "support/PointDecimal.h"

namespace velmarin::app {

AnalysisController::AnalysisController(Dependencies dependencies, QObject* parent)
    : QObject(parent), library_(dependencies.library), work_(dependencies.work),
      defaults_(std::move(dependencies.defaults)), keychain_(std::move(dependencies.keychain)),
      http_(std::move(dependencies.http)) {
    providerLog_ = std::make_shared<ProviderLog>(dependencies.applicationSupport / "logs" / "providers.log",
                                                 std::move(dependencies.mainQueue));
    providerLogWatch_ = providerLog_->subscribe([this] { emit providerLogChanged(); });
    usageWatch_ = usage_.subscribe([this] { emit usageChanged(); });
}

AnalyzerConfig AnalysisController::analyzerConfig(const Uuid& podcast) {
    const auto entry = library_.entry(podcast);
    if (!entry) return AnalyzerConfig::standard("");
    if (const auto found = analyzerConfigs->find(podcast); found != analyzerConfigs->end()) return found->second;
    readSettings({podcast});
    if (const auto dropped = droppedSettings_.find(podcast); dropped != droppedSettings_.end()) return dropped->second;
    return AnalyzerConfig::standard(entry->title);
}

std::optional<AnalyzerConfig> AnalysisController::storedAnalyzerConfig(const Uuid& podcast) {
    if (!library_.entry(podcast)) return std::nullopt;
    if (const auto found = analyzerConfigs->find(podcast); found != analyzerConfigs->end()) return found->second;
    readSettings({podcast});
    return std::nullopt;
}

void AnalysisController::withAnalyzerConfig(const Uuid& podcast,
                                            std::function<void(std::optional<AnalyzerConfig>)> use) {
    if (!library_.entry(podcast)) return use(std::nullopt);
    if (const auto found = analyzerConfigs->find(podcast); found != analyzerConfigs->end()) return use(found->second);
    settingsWaiters_[podcast].push_back(std::move(use));
    readSettings({podcast});
}

void AnalysisController::dropSettings(const Uuid& podcast) {
    ++settingsDrops_[podcast];
    if (const auto found = analyzerConfigs->find(podcast); found != analyzerConfigs->end())
        droppedSettings_.insert_or_assign(podcast, found->second);
    analyzerConfigs.change([&](auto& table) { table.erase(podcast); });
    readSettings({podcast});
}

void AnalysisController::readSettings(const std::vector<Uuid>& podcasts) {
    for (const auto& podcast : podcasts) {
        const auto entry = library_.entry(podcast);
        if (!entry) droppedSettings_.erase(podcast);
        // Waiters are answered once nothing is left to read.
        if (!entry || analyzerConfigs->contains(podcast)) {
            settingsRead(podcast);
            continue;
        }
        if (!settingsReads_.insert(podcast).second) continue;
        const auto drops = settingsDrops_[podcast];
        library_.withPodcast<std::optional<AnalyzerConfig>>(
            podcast, std::nullopt,
            [folder = entry->folder(), title = entry->title](std::stop_token) -> std::optional<AnalyzerConfig> {
                return AnalyzerConfig::load(folder, title);
            },
            [this, podcast, drops](std::optional<AnalyzerConfig> read) {
                settingsReads_.erase(podcast);
                // Dropped meanwhile: the file may have changed after it was read.
                if (settingsDrops_[podcast] != drops) return readSettings({podcast});
                if (read && !analyzerConfigs->contains(podcast)) {
                    droppedSettings_.erase(podcast);
                    analyzerConfigs.change([&](auto& table) { table.emplace(podcast, std::move(*read)); });
                }
                settingsRead(podcast);
            });
    }
}

void AnalysisController::settingsRead(const Uuid& podcast) {
    const auto waiting = settingsWaiters_.find(podcast);
    if (waiting == settingsWaiters_.end()) return;
    auto waiters = std::move(waiting->second);
    settingsWaiters_.erase(waiting);
    // None when the podcast couldn't be read (closing, gone).
    std::optional<AnalyzerConfig> settings;
    if (const auto found = analyzerConfigs->find(podcast); found != analyzerConfigs->end()) settings = found->second;
    for (auto& use : waiters) use(settings);
}

void AnalysisController::updateAnalyzer(const Uuid& podcast, AnalyzerConfig config, bool replaceAliases,
                                        std::function<void()> done) {
    updateAnalyzer(
        podcast,
        [config = std::move(config), replaceAliases](AnalyzerConfig& settings) {
            auto aliases = std::move(settings.aliases);
            settings = config;
            if (!replaceAliases) settings.aliases = std::move(aliases);
        },
        std::move(done));
}

void AnalysisController::updateAnalyzer(const Uuid& podcast, std::function<void(AnalyzerConfig&)> change,
                                        std::function<void()> done) {
    const auto entry = library_.entry(podcast);
    if (!entry) {
        if (done) done();
        return;
    }
    const auto folder = entry->folder();
    const auto title = entry->title;
    library_.withPodcastMutation<Saved>(
        podcast, Saved{},
        [folder, title, change = std::move(change)](std::stop_token) {
            Saved outcome;
            outcome.ran = true;
            // The cache was just dropped: what counts is the file on disk.
            outcome.onDisk = AnalyzerConfig::load(folder, title);
            try {
                auto settings = outcome.onDisk;
                change(settings);
                // Saving must not create a vanished podcast folder anew.
                if (!folder.exists()) throw PodcastFolderMissing(folder.root().string());
                settings.save(folder.root() / std::string(AnalyzerConfig::fileName));
                outcome.saved = std::move(settings);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        },
        [this, podcast, done = std::move(done)](Saved outcome) {
            if (outcome.ran && outcome.saved) {
                analyzerConfigs.change([&](auto& table) { table[podcast] = *outcome.saved; });
            } else if (outcome.ran) {
                // The views go on with the settings stored on disk.
                analyzerConfigs.change([&](auto& table) { table[podcast] = outcome.onDisk; });
                library_.present(outcome.error, "Couldn't save the analyzer settings");
            }
            if (done) done();
        });
}

void AnalysisController::useDefaultSolution(const Uuid& podcast, std::function<void()> done) {
    updateAnalyzer(
        podcast,
        [solution = aiSolutions->defaultSolution()](AnalyzerConfig& settings) {
            settings = usingSolution(settings, solution);
        },
        std::move(done));
}

AnalyzerIdentity AnalysisController::analyzerIdentity(const Uuid& podcast) {
    const auto config = analyzerConfig(podcast);
    const auto entry = library_.entry(podcast);
    const std::string title = entry ? entry->title : std::string();
    if (const auto found = analyzerIdentities_.find(podcast);
        found != analyzerIdentities_.end() && found->second.config == config && found->second.title == title) {
        return found->second.identity;
    }
    AnalyzerIdentity identity(config, title);
    analyzerIdentities_.insert_or_assign(podcast, Identity{config, title, identity});
    return identity;
}

std::optional<AnalysisStanding> AnalysisController::analysisStanding(const Uuid& podcast, const EpisodeRef& episode) {
    if (episode.analysisState != AnalysisState::done) return std::nullopt;
    return analyzerIdentity(podcast).standing(episode.promptFingerprint, episode.analysisModel);
}

void AnalysisController::measurePromptSizes(const Uuid& podcast) {
    const auto entry = library_.entry(podcast);
    if (!entry) return;
    if (measuringPrompts_.contains(podcast)) {
        promptMeasuresWanted_.insert(podcast);
        return;
    }
    std::shared_ptr<PodcastLifetime::Lease> lease;
    try {
        lease = library_.library().lifetime().acquire(podcast);
    } catch (...) {
        return;  // closing or gone: nothing to measure
    }
    measuringPrompts_.insert(podcast);
    promptMeasuresWanted_.erase(podcast);
    startPass(podcast, *entry, std::move(lease));
}

void AnalysisController::startPass(const Uuid& podcast, const LibraryEntry& entry,
                                   std::shared_ptr<PodcastLifetime::Lease> lease) {
    struct Pass {
        std::size_t measured = 0;
        std::size_t transcribed = 0;
        std::chrono::steady_clock::duration elapsed{};
    };
    PodcastLibrary& library = library_.library();
    work_.run<Pass>(
        [&library, entry, lease](std::stop_token stop) {
            if (stop.stop_requested() || !lease->isCurrent()) throw CancellationError();
            const auto store = library.store(entry);
            const auto episodes = store->transcribedEpisodes();
            const auto started = std::chrono::steady_clock::now();
            const auto measurements = PromptInput::measureStale(episodes, entry.folder());
            store->setPromptSizes(measurements);
            return Pass{measurements.size(), episodes.size(), std::chrono::steady_clock::now() - started};
        },
        [this, podcast, entry, lease](WorkResult<Pass> result) {
            if (result.error) {
                if (!isCancellation(result.error)) {
                    log_.error("Couldn't measure the model input for " + entry.title + ": " +
                               errorText(result.error, "unknown error"));
                }
            } else if (result.value->measured > 0) {
                const double seconds = std::chrono::duration<double>(result.value->elapsed).count();
                const std::string elapsed = fixedDecimal(seconds, 3) + " seconds";
                log_.notice("measured the model input of " + std::to_string(result.value->measured) + " of " +
                            std::to_string(result.value->transcribed) + " transcribed episodes of " + entry.title +
                            " in " + elapsed);
            }
            passEnded(podcast, entry, lease);
        });
}

void AnalysisController::passEnded(const Uuid& podcast, const LibraryEntry& entry,
                                   std::shared_ptr<PodcastLifetime::Lease> lease) {
    emit promptPassEnded(QString::fromStdString(podcast.text()));
    if (promptMeasuresWanted_.erase(podcast) > 0 && lease->isCurrent()) {
        startPass(podcast, entry, std::move(lease));
        return;
    }
    promptMeasuresWanted_.erase(podcast);
    measuringPrompts_.erase(podcast);
    lease->finish();
}

void AnalysisController::refreshProviderReadiness() {
    work_.run<std::map<LLMProviderKind, bool>>(
        [keychain = keychain_](std::stop_token) {
            const APIKeys keys(keychain);
            std::map<LLMProviderKind, bool> ready;
            for (const auto kind : allLLMProviderKinds) ready[kind] = needsAPIKey(kind) ? keys.hasKey(kind) : true;
            return ready;
        },
        [this](WorkResult<std::map<LLMProviderKind, bool>> result) {
            if (result.value) providerReadiness.set(std::move(*result.value));
        });
}

bool AnalysisController::isReady(LLMProviderKind kind) const {
    const auto found = providerReadiness->find(kind);
    return found != providerReadiness->end() && found->second;
}

AnalysisController::SetupInputs AnalysisController::setupInputs(const Uuid& podcast) {
    const auto entry = library_.entry(podcast);
    if (!entry) throw AnalyzeError::unknownPodcast();
    return SetupInputs{entry->title, storedAnalyzerConfig(podcast), entry->folder(), aiSolutions.get()};
}

AnalyzerConfig AnalysisController::settings(const SetupInputs& inputs) {
    return inputs.config ? *inputs.config : AnalyzerConfig::load(inputs.folder, inputs.podcastTitle);
}

AnalyzeSetup AnalysisController::makeSetup(const SetupInputs& inputs, const KeychainBackend& keychain,
                                           const std::shared_ptr<const HttpClient>& http,
                                           const UserDefaults& defaults) {
    auto config = settings(inputs);
    std::optional<Url> endpoint;
    if (const auto solution = inputs.solutions.solutionFor(config)) endpoint = solution->endpointURL();
    auto provider = APIKeys(keychain).provider(config.provider, endpoint, http, defaults);
    return AnalyzeSetup(inputs.podcastTitle, config, std::move(provider));
}

}  // namespace velmarin::app
