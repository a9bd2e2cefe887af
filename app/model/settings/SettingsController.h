#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include "library/AppPaths.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

class AnalysisController;
class BackgroundWork;
class Desktop;
class PublishTargetList;
class SetupController;
class SharingController;
class SpeakersController;
class WhisperCatalogList;

// What the Settings window shows and changes, over the model's areas and the
// user's settings: the whisper models, speaker finding, the podcasts folder,
// the sharing token and the user's sites, the provider log and the library
// versions. Every change is stored at once and read by the next job that
// needs it. Main thread only.
class SettingsController : public QObject {
    Q_OBJECT
    // Transcription
    Q_PROPERTY(QVariantList whisperPicker READ whisperPicker NOTIFY whisperChanged)
    Q_PROPERTY(QString whisperChoice READ whisperChoice NOTIFY whisperChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY whisperChanged)
    Q_PROPERTY(QString modelsFolder READ modelsFolder CONSTANT)
    Q_PROPERTY(QString whisperError READ whisperError NOTIFY whisperChanged)
    // Why the last "Show in File Manager" of the window showed nothing; empty when it did.
    Q_PROPERTY(QString revealFailure READ revealFailure NOTIFY revealFailureChanged)
    Q_PROPERTY(QObject* catalog READ catalogObject CONSTANT)
    Q_PROPERTY(QObject* catalogOffersUse READ catalogOffersUseObject CONSTANT)
    Q_PROPERTY(bool diarizeAfterTranscribing READ diarizeAfterTranscribing WRITE setDiarizeAfterTranscribing NOTIFY
                   defaultsChanged)
    Q_PROPERTY(double matchThreshold READ matchThreshold WRITE setMatchThreshold NOTIFY defaultsChanged)
    Q_PROPERTY(QString matchThresholdText READ matchThresholdText NOTIFY defaultsChanged)
    Q_PROPERTY(QString speakerModelsState READ speakerModelsState NOTIFY speakerModelsChanged)
    Q_PROPERTY(QString speakerModelsSize READ speakerModelsSize NOTIFY speakerModelsChanged)
    Q_PROPERTY(QString speakerModelsDownloadTitle READ speakerModelsDownloadTitle CONSTANT)
    // Diagnostics
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString whisperVersion READ whisperVersion CONSTANT)
    Q_PROPERTY(QString whisperSystemInfo READ whisperSystemInfo CONSTANT)
    // Storage
    Q_PROPERTY(QString podcastsFolder READ podcastsFolder NOTIFY defaultsChanged)
    Q_PROPERTY(QUrl podcastsFolderUrl READ podcastsFolderUrl NOTIFY defaultsChanged)
    Q_PROPERTY(bool canChoosePodcastsFolder READ canChoosePodcastsFolder NOTIFY defaultsChanged)
    Q_PROPERTY(QString choosePodcastsFolderHelp READ choosePodcastsFolderHelp NOTIFY defaultsChanged)
    Q_PROPERTY(bool podcastsFolderChosen READ podcastsFolderChosen NOTIFY defaultsChanged)
    Q_PROPERTY(bool podcastsFolderMissing READ podcastsFolderMissing NOTIFY defaultsChanged)
    // Sharing
    Q_PROPERTY(QString submitter READ submitter WRITE setSubmitter NOTIFY defaultsChanged)
    Q_PROPERTY(bool hasSharingToken READ hasSharingToken NOTIFY sharingChanged)
    Q_PROPERTY(QString sharingTokenPlaceholder READ sharingTokenPlaceholder NOTIFY sharingChanged)
    Q_PROPERTY(bool savingSharingToken READ savingSharingToken NOTIFY sharingChanged)
    Q_PROPERTY(QString sharingTokenError READ sharingTokenError NOTIFY sharingChanged)
    // Sites
    Q_PROPERTY(QObject* sites READ sitesObject CONSTANT)
    Q_PROPERTY(bool addingSite READ addingSite NOTIFY sitesChanged)
    Q_PROPERTY(QString siteProblem READ siteProblem NOTIFY sitesChanged)
    // Provider log
    Q_PROPERTY(QString providerHeadline READ providerHeadline NOTIFY providerLogChanged)
    Q_PROPERTY(QString providerContext READ providerContext NOTIFY providerLogChanged)
    Q_PROPERTY(bool canCopyLastProviderError READ canCopyLastProviderError NOTIFY providerLogChanged)
    Q_PROPERTY(bool canRevealProviderLog READ canRevealProviderLog NOTIFY providerLogChanged)

public:
    struct Dependencies {
        SetupController& setup;
        SpeakersController& speakers;
        SharingController& sharing;
        AnalysisController& analysis;
        std::shared_ptr<UserDefaults> defaults;
        Desktop& desktop;
        std::function<Environment()> environment;  // read at every use
        std::int64_t speakerModelsDownloadBytes = 0;
    };

    explicit SettingsController(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsController() override;

    // Each time the window is shown: the models folder, the providers, the speaker models.
    Q_INVOKABLE void windowShown();

    QVariantList whisperPicker() const;
    QString whisperChoice() const;
    // "" clears the choice.
    Q_INVOKABLE void chooseWhisperModel(const QString& fileName);
    QString language() const;
    void setLanguage(const QString& language);
    QString modelsFolder() const;
    QString whisperError() const;
    Q_INVOKABLE void revealModelsFolder();
    Q_INVOKABLE void addModelFile(const QUrl& file);
    // The model becomes the chosen one when its file has arrived and no
    // installed model is chosen; a failed download chooses nothing.
    Q_INVOKABLE void downloadModel(const QString& fileName);
    Q_INVOKABLE void cancelDownload(const QString& fileName);
    Q_INVOKABLE void removeModel(const QString& fileName);
    Q_INVOKABLE void useModel(const QString& fileName);
    QObject* catalogObject() const;
    QObject* catalogOffersUseObject() const;

    bool diarizeAfterTranscribing() const;
    void setDiarizeAfterTranscribing(bool on);
    // The threshold in force: the stored one when above 0, else 0.3.
    double matchThreshold() const;
    // Held to the slider's range and step before it is stored.
    void setMatchThreshold(double threshold);
    QString matchThresholdText() const;
    QString speakerModelsState() const;  // "downloading", "installed", "notInstalled"
    QString speakerModelsSize() const;
    QString speakerModelsDownloadTitle() const;

    QString appVersion() const;
    QString whisperVersion() const;
    QString whisperSystemInfo() const;

    QString podcastsFolder() const;
    QUrl podcastsFolderUrl() const { return QUrl::fromLocalFile(podcastsFolder()); }
    bool canChoosePodcastsFolder() const;
    QString choosePodcastsFolderHelp() const;
    bool podcastsFolderChosen() const;
    bool podcastsFolderMissing() const;
    Q_INVOKABLE void choosePodcastsFolder(const QUrl& folder);
    Q_INVOKABLE void resetPodcastsFolder();
    Q_INVOKABLE void revealPodcastsFolder();

    QString submitter() const;
    void setSubmitter(const QString& name);
    bool hasSharingToken() const;
    QString sharingTokenPlaceholder() const;
    bool savingSharingToken() const { return savingSharingToken_; }
    QString sharingTokenError() const { return sharingTokenError_; }
    // Stores the draft with blanks and tabs trimmed; a blank draft does nothing.
    // sharingTokenSaved(true) comes once the keyring took it, false (with
    // sharingTokenError set) when it refused.
    Q_INVOKABLE void saveSharingToken(const QString& draft);
    Q_INVOKABLE void removeSharingToken();

    QObject* sitesObject() const;
    bool addingSite() const { return addingSite_; }
    QString siteProblem() const { return siteProblem_; }
    // Ends in siteAdded() or in siteProblem.
    Q_INVOKABLE void addSite(const QString& name, const QString& address, const QString& token);
    Q_INVOKABLE void removeSite(const QString& targetId);
    Q_INVOKABLE bool canAddSite(const QString& address, const QString& token) const;

    QString providerHeadline() const;
    QString providerContext() const;
    bool canCopyLastProviderError() const;
    bool canRevealProviderLog() const;
    Q_INVOKABLE void copyLastProviderError();
    Q_INVOKABLE void revealProviderLog();

    // Secret and token fields: whether the draft may be saved now.
    Q_INVOKABLE bool canSave(const QString& draft, bool saving = false) const;
    // "Replace…" once something is stored, else `empty`.
    Q_INVOKABLE QString secretPlaceholder(bool stored, const QString& empty) const;
    // Why the typed shared secret can't be saved; empty when it can.
    Q_INVOKABLE QString sharedSecretProblem(const QString& draft) const;
    // Why the typed name on the network can't be applied; empty when it can.
    Q_INVOKABLE QString networkNameProblem(const QString& draft) const;
    // The port the typed text names; 0 when it names none.
    Q_INVOKABLE int typedPort(const QString& draft) const;
    // The network section's status line from the host's state; a map of
    // text, tone ("secondary", "red", "orange") and detail.
    Q_INVOKABLE QVariantMap networkStatus(const QString& lastError, const QString& phase, bool isServing,
                                          const QVariantMap& currentJob, const QString& announcement,
                                          const QString& announcementMessage, int servingPort, bool acceptJobs) const;
    Q_INVOKABLE void copyText(const QString& text);
    QString revealFailure() const { return revealFailure_; }
    Q_INVOKABLE void dismissRevealFailure();

signals:
    void revealFailureChanged();
    void whisperChanged();
    void defaultsChanged();
    void speakerModelsChanged();
    void sharingChanged();
    void sharingTokenSaved(bool saved);
    void sitesChanged();
    void siteAdded();
    void providerLogChanged();

private:
    Environment environment() const;
    void reveal(const std::filesystem::path& item);

    SetupController& setup_;
    SpeakersController& speakers_;
    SharingController& sharing_;
    AnalysisController& analysis_;
    std::shared_ptr<UserDefaults> defaults_;
    Desktop& desktop_;
    std::function<Environment()> environment_;
    std::int64_t speakerModelsDownloadBytes_;
    WhisperCatalogList* catalog_ = nullptr;
    WhisperCatalogList* catalogOffersUse_ = nullptr;
    PublishTargetList* sites_ = nullptr;
    Subscription observer_;
    bool savingSharingToken_ = false;
    QString sharingTokenError_;
    bool addingSite_ = false;
    QString siteProblem_;
    QString revealFailure_;
    // The provider log's relative times keep counting.
    QTimer clock_;
};

}  // namespace velmarin::app
