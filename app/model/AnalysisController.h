#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "analysis/AISolutionList.h"
#include "analysis/APIKeys.h"
#include "analysis/AnalyzerConfig.h"
#include "analysis/AnalyzerIdentity.h"
#include "analysis/LLMProviderKind.h"
#include "analysis/ProviderLog.h"
#include "analysis/UsageTally.h"
#include "model/LibraryController.h"
#include "model/Tracked.h"
#include "pipeline/AnalyzeWorker.h"
#include "platform/BackgroundWork.h"
#include "store/EpisodeRef.h"
#include "support/Logger.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

// A podcast's analyzer settings (cached, saved as podcast writes), their
// prompt identity, the measured size of each transcribed episode's model
// input, which language-model providers are ready, and the usage tally and
// incident log the language-model jobs report to. Main thread only.
class AnalysisController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString usageSummary READ usageSummary NOTIFY usageChanged)
    Q_PROPERTY(bool ollamaReachable READ ollamaReachableValue NOTIFY ollamaReachableChanged)

public:
    // What a language-model job's set-up needs of the model's state; the
    // provider itself is made off the GUI thread (it reads the keyring).
    // The settings themselves are none while "analyzer.json" is being read:
    // the job reads the file on its own thread (settings()).
    struct SetupInputs {
        std::string podcastTitle;
        std::optional<AnalyzerConfig> config;
        PodcastFolder folder;
        AISolutionList solutions;
    };

    struct Dependencies {
        LibraryController& library;
        BackgroundWork& work;
        std::shared_ptr<UserDefaults> defaults;
        KeychainBackend keychain;
        std::shared_ptr<const HttpClient> http;
        std::shared_ptr<MainQueue> mainQueue;
        std::filesystem::path applicationSupport;
    };

    explicit AnalysisController(Dependencies dependencies, QObject* parent = nullptr);

    Tracked<std::map<Uuid, AnalyzerConfig>> analyzerConfigs{[this] { emit analyzerConfigsChanged(); }};
    Tracked<std::map<LLMProviderKind, bool>> providerReadiness{[this] { emit providerReadinessChanged(); }};
    Tracked<bool> ollamaReachable{[this] { emit ollamaReachableChanged(); }};
    Tracked<AISolutionList> aiSolutions{[this] { emit aiSolutionsChanged(); }};

    // Model keys the user confirmed paying for during this run; not followed by views.
    std::set<std::string> confirmedModels;

    UsageTally& usage() { return usage_; }
    ProviderLog& providerLog() { return *providerLog_; }
    std::shared_ptr<ProviderLog> sharedProviderLog() const { return providerLog_; }
    APIKeys keys() const { return APIKeys(keychain_); }

    // What views show; never reads the file. The cached settings; while
    // "analyzer.json" is being read off the GUI thread (the read starts here
    // when needed), the settings known before a write dropped them, else the
    // standard ones for the podcast's title. analyzerConfigsChanged tells
    // when the read lands. The standard settings with an empty title for a
    // podcast that can't be used. Nothing that is saved or decides a job may
    // start from this: use storedAnalyzerConfig or withAnalyzerConfig.
    AnalyzerConfig analyzerConfig(const Uuid& podcast);
    // The settings as read from "analyzer.json" or last saved; none while
    // they are being read (the read starts here when needed) or for a podcast
    // that can't be used.
    std::optional<AnalyzerConfig> storedAnalyzerConfig(const Uuid& podcast);
    // Runs `use` on the main thread with the stored settings: at once when
    // they are cached, else once the read lands; with none when the podcast
    // can't be used (unknown, closing, being removed).
    void withAnalyzerConfig(const Uuid& podcast, std::function<void(std::optional<AnalyzerConfig>)> use);
    // Saves the settings as a podcast write. Unless `replaceAliases`, the
    // aliases stored on disk are kept, whatever the cache held. `done` runs
    // on the main thread once the write has ended or couldn't start.
    void updateAnalyzer(const Uuid& podcast, AnalyzerConfig config, bool replaceAliases,
                        std::function<void()> done = {});
    // Saves what `change` makes of the settings stored on disk when the
    // write runs (the standard ones when the file is missing or unreadable),
    // so that a change of a few fields never writes over the others.
    void updateAnalyzer(const Uuid& podcast, std::function<void(AnalyzerConfig&)> change,
                        std::function<void()> done = {});
    // Switches the settings on disk to the default AI solution (updateAnalyzer).
    void useDefaultSolution(const Uuid& podcast, std::function<void()> done = {});
    AnalyzerIdentity analyzerIdentity(const Uuid& podcast);
    std::optional<AnalysisStanding> analysisStanding(const Uuid& podcast, const EpisodeRef& episode);

    // Folds requests that come while the podcast is measured into one more pass.
    void measurePromptSizes(const Uuid& podcast);
    bool isMeasuring(const Uuid& podcast) const { return measuringPrompts_.contains(podcast); }

    void refreshProviderReadiness();
    bool isReady(LLMProviderKind kind) const;

    // Throws AnalyzeError::unknownPodcast when the podcast can't be used.
    SetupInputs setupInputs(const Uuid& podcast);
    // Any thread: the given settings, else those read from the folder now.
    static AnalyzerConfig settings(const SetupInputs& inputs);
    // Any thread: the provider from the keyring; its errors pass unchanged.
    static AnalyzeSetup makeSetup(const SetupInputs& inputs, const KeychainBackend& keychain,
                                  const std::shared_ptr<const HttpClient>& http, const UserDefaults& defaults);

    // Drops what the model holds of the podcast's analyzer settings and reads
    // them again off the GUI thread.
    void dropSettings(const Uuid& podcast);
    // Reads the podcasts' "analyzer.json" off the GUI thread into the cache,
    // so that the views find them there. What was cached or dropped meanwhile
    // wins over a read that started before.
    void readSettings(const std::vector<Uuid>& podcasts);

    QString usageSummary() const { return QString::fromStdString(usage_.summary()); }
    bool ollamaReachableValue() const { return ollamaReachable.get(); }

signals:
    void analyzerConfigsChanged();
    void providerReadinessChanged();
    void ollamaReachableChanged();
    void aiSolutionsChanged();
    void usageChanged();
    void providerLogChanged();
    // For tests and diagnostics: a measuring pass of the podcast ended.
    void promptPassEnded(const QString& podcast);

private:
    struct Saved {
        bool ran = false;
        AnalyzerConfig onDisk;                // what the write started from
        std::optional<AnalyzerConfig> saved;  // none when the save failed
        std::exception_ptr error;
    };
    void settingsRead(const Uuid& podcast);
    void startPass(const Uuid& podcast, const LibraryEntry& entry, std::shared_ptr<PodcastLifetime::Lease> lease);
    void passEnded(const Uuid& podcast, const LibraryEntry& entry, std::shared_ptr<PodcastLifetime::Lease> lease);

    LibraryController& library_;
    BackgroundWork& work_;
    std::shared_ptr<UserDefaults> defaults_;
    KeychainBackend keychain_;
    std::shared_ptr<const HttpClient> http_;
    UsageTally usage_;
    std::shared_ptr<ProviderLog> providerLog_;
    Subscription providerLogWatch_, usageWatch_;
    struct Identity {
        AnalyzerConfig config;
        std::string title;
        AnalyzerIdentity identity;
    };
    std::map<Uuid, Identity> analyzerIdentities_;
    std::map<Uuid, std::uint64_t> settingsDrops_;
    std::set<Uuid> settingsReads_;
    // What was cached when a write dropped the settings: shown until the read lands.
    std::map<Uuid, AnalyzerConfig> droppedSettings_;
    std::map<Uuid, std::vector<std::function<void(std::optional<AnalyzerConfig>)>>> settingsWaiters_;
    std::set<Uuid> measuringPrompts_;
    std::set<Uuid> promptMeasuresWanted_;
    Logger log_{"prompt-sizes"};
};

}  // namespace velmarin::app
