#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QUrl>

#include "model/ModelRequests.h"
#include "model/Tracked.h"
#include "model/speakers/SpeakerModelsInstall.h"
#include "platform/SettlingFolderWatch.h"
#include "speakers/DiarizationIndex.h"
#include "speakers/Diarizing.h"
#include "speakers/SpeakerRegistry.h"
#include "support/Clock.h"
#include "support/KeychainSecrets.h"
#include "support/Uuid.h"

namespace velmarin::app {

// The speaker data the views share: cached registries, their change
// counters, the speaker pictures and whether the speaker models are
// installed. Main thread only; the speaker operations fill it later.
class LibraryController;
class BackgroundWork;

class SpeakersController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasSpeakerModels READ hasSpeakerModelsValue NOTIFY hasSpeakerModelsChanged)
    Q_PROPERTY(qint64 speakerModelsBytes READ speakerModelsBytesValue NOTIFY speakerModelsBytesChanged)
    Q_PROPERTY(bool installingSpeakerModels READ installingValue NOTIFY installingSpeakerModelsChanged)
    // "" when the last download did not fail.
    Q_PROPERTY(QString speakerModelsError READ speakerModelsErrorText NOTIFY speakerModelsErrorChanged)
    // What is wrong with models in the folder that are not installed; "" when nothing is.
    Q_PROPERTY(QString speakerModelsProblem READ speakerModelsProblemText NOTIFY speakerModelsProblemChanged)
    // While installing: the share done (-1 while unknown) and what is being done.
    Q_PROPERTY(double installProgress READ installProgressValue NOTIFY installProgressChanged)
    Q_PROPERTY(QString installStatus READ installStatusText NOTIFY installProgressChanged)
    Q_PROPERTY(bool cancellingInstall READ cancellingInstallValue NOTIFY installProgressChanged)
    Q_PROPERTY(QString speakerModelsCredit READ speakerModelsCreditText CONSTANT)
    // The model hub's access token, kept in the keyring and never shown back.
    Q_PROPERTY(bool hasHubToken READ hasHubTokenValue NOTIFY hubTokenChanged)
    Q_PROPERTY(bool savingHubToken READ savingHubTokenValue NOTIFY hubTokenChanged)
    Q_PROPERTY(QString hubTokenError READ hubTokenErrorText NOTIFY hubTokenChanged)

public:
    SpeakersController(std::shared_ptr<Diarizing> diarizer, bool installed, std::int64_t bytes,
                       QObject* parent = nullptr);

    Tracked<std::map<Uuid, SpeakerRegistry>> speakerRegistries{[this] { emit speakerRegistriesChanged(); }};
    Tracked<std::map<Uuid, std::int64_t>> speakerRevisions{[this] { emit speakerRevisionsChanged(); }};
    Tracked<std::map<Uuid, std::map<Uuid, std::filesystem::path>>> speakerImages{
        [this] { emit speakerImagesChanged(); }};
    Tracked<bool> hasSpeakerModels;
    Tracked<std::int64_t> speakerModelsBytes;
    Tracked<bool> installingSpeakerModels{[this] { emit installingSpeakerModelsChanged(); }};
    Tracked<std::optional<std::string>> speakerModelsError{[this] { emit speakerModelsErrorChanged(); }};
    Tracked<std::optional<std::string>> speakerModelsProblem{[this] { emit speakerModelsProblemChanged(); }};
    Tracked<std::optional<SpeakerModelsProgress>> installProgress{[this] { emit installProgressChanged(); }};
    Tracked<bool> hasHubToken{[this] { emit hubTokenChanged(); }};
    Tracked<bool> savingHubToken{[this] { emit hubTokenChanged(); }};
    Tracked<std::optional<std::string>> hubTokenError{[this] { emit hubTokenChanged(); }};
    // The podcast whose unnamed voices are under review, and a pending
    // request to name the speakers of episodes.
    Tracked<std::optional<Uuid>> speakerReviewPodcast{[this] { emit speakerReviewPodcastChanged(); }};
    Tracked<std::optional<SpeakerIdentificationRequest>> speakerIdentification{
        [this] { emit speakerIdentificationChanged(); }};
    // Made on first use; not followed by views.
    std::map<Uuid, std::shared_ptr<DiarizationIndex>> diarizationIndexes;

    // Where the speaker models live and how they are checked, fetched and
    // removed. Every folder look runs off the GUI thread.
    struct ModelFolder {
        std::filesystem::path folder;
        std::function<bool(const std::filesystem::path&)> installed;
        std::function<std::int64_t(const std::filesystem::path&)> bytes;
        // Downloads (or converts from a chosen folder) and installs the
        // models; throws what went wrong. Empty: this build can't fetch them.
        SpeakerModelsInstaller install;
        // Where the model hub's token is kept.
        KeychainBackend keychain;
        // What is wrong with a folder that holds models but is not installed; empty: never said.
        std::function<std::optional<std::string>(const std::filesystem::path&)> problem;
    };
    void setModelFolder(ModelFolder folder, BackgroundWork& work, LibraryController& library);

    // Reads the folder again; `then` runs on the main thread once the state is
    // set, by this refresh or by a newer one that overtook it.
    Q_INVOKABLE void refreshSpeakerModels() { refreshSpeakerModels({}); }
    void refreshSpeakerModels(std::function<void()> then);
    // Reads the folder again whenever the watch reports a change there, once
    // no change came for a while (waited through `sleeper`): models written
    // in by hand or by a tool count without a restart. After setModelFolder().
    void watchModelFolder(std::unique_ptr<FolderWatch> watch, std::shared_ptr<Sleeper> sleeper);
    // One download at a time; a second call while one runs changes nothing.
    Q_INVOKABLE void installSpeakerModels();
    // The same from files someone downloaded by hand (the folder chosen in a dialog).
    Q_INVOKABLE void installSpeakerModelsFrom(const QUrl& folder);
    // Stops the running installation; the installed models stay as they were.
    Q_INVOKABLE void cancelSpeakerModelsInstall();
    // Stores the model hub's token in the keyring (blank removes it) and hands
    // it to the hub client; reading it happens once the folder is set.
    Q_INVOKABLE void saveHubToken(const QString& token);
    Q_INVOKABLE void removeHubToken() { saveHubToken(QString()); }
    // Unloads the diarizer's models and deletes the folder; a failure goes to
    // the main window's alert.
    Q_INVOKABLE void removeSpeakerModels();
    // A run found the installed models damaged and could not install them
    // afresh: until the files in the folder change (`fingerprint`, from
    // SpeakerModels::filesFingerprint when the run failed) or an installation
    // succeeds, they count as not installed, with these words as what is wrong.
    void modelsFailedToLoad(const std::string& words, const std::string& fingerprint);

    // Speaker finding; none when this computer has no diarizer.
    const std::shared_ptr<Diarizing>& diarizer() const { return diarizer_; }
    // Before every podcast write made through the model.
    void dropRegistry(const Uuid& podcast);

    bool hasSpeakerModelsValue() const { return hasSpeakerModels.get(); }
    qint64 speakerModelsBytesValue() const { return speakerModelsBytes.get(); }
    bool installingValue() const { return installingSpeakerModels.get(); }
    QString speakerModelsErrorText() const {
        return QString::fromStdString(speakerModelsError.get().value_or(std::string()));
    }
    QString speakerModelsProblemText() const {
        return QString::fromStdString(speakerModelsProblem.get().value_or(std::string()));
    }
    double installProgressValue() const;
    QString installStatusText() const;
    bool cancellingInstallValue() const { return cancelling_; }
    QString speakerModelsCreditText() const { return QString::fromUtf8(speakerModelsCredit); }
    bool hasHubTokenValue() const { return hasHubToken.get(); }
    bool savingHubTokenValue() const { return savingHubToken.get(); }
    QString hubTokenErrorText() const { return QString::fromStdString(hubTokenError.get().value_or(std::string())); }

signals:
    void speakerRegistriesChanged();
    void speakerRevisionsChanged();
    void speakerImagesChanged();
    void hasSpeakerModelsChanged();
    void speakerModelsBytesChanged();
    void installingSpeakerModelsChanged();
    void speakerModelsErrorChanged();
    void speakerModelsProblemChanged();
    void installProgressChanged();
    void hubTokenChanged();
    // After a save: whether the keyring took the token.
    void hubTokenSaved(bool saved);
    void speakerReviewPodcastChanged();
    void speakerIdentificationChanged();

private:
    std::shared_ptr<Diarizing> diarizer_;
    void startInstall(std::optional<std::filesystem::path> fromFolder);
    void loadHubToken();

    ModelFolder models_;
    // The words of a run that found the folder damaged, and what its files
    // held then; none once they changed. Side folders written beside it by
    // a failed reinstall change nothing.
    std::optional<std::string> loadFailure_;
    std::string failedFingerprint_;
    // The last installation's error is the hub refusing for want of a (valid) token.
    bool errorAsksForToken_ = false;
    // Stops the running installation; shared with its worker.
    std::shared_ptr<std::stop_source> installStop_;
    bool cancelling_ = false;
    BackgroundWork* work_ = nullptr;
    LibraryController* library_ = nullptr;
    // What waits for the refresh in flight; a newer refresh drops an older one's answer.
    std::vector<std::function<void()>> refreshWaiters_;
    std::unique_ptr<SettlingFolderWatch> watch_;
};

}  // namespace velmarin::app
