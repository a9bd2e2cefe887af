#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>

#include "model/AnalysisController.h"
#include "model/AnalysisEditsController.h"
#include "model/AppServices.h"
#include "model/JobsController.h"
#include "model/LibraryController.h"
#include "model/PipelineOutcomes.h"
#include "model/PipelinesController.h"
#include "model/PodcastsController.h"
#include "model/ResultsController.h"
#include "model/help/HelpController.h"
#include "model/network/NetworkController.h"
#include "model/player/PlaybackController.h"
#include "model/settings/AISolutionsController.h"
#include "model/settings/SettingsController.h"
#include "model/settings/UpdatesController.h"
#include "model/setup/SetupController.h"
#include "model/sharing/PublishRuns.h"
#include "model/sharing/ShareRuns.h"
#include "model/sharing/SharingController.h"
#include "model/speakers/SpeakersController.h"
#include "pipeline/TranscribeWorker.h"
#include "platform/BackgroundWork.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RemotePool.h"
#include "support/AudioDownloader.h"
#include "transcription/WhisperTranscriber.h"

namespace velmarin::app {

// The one application model: built once at start-up, it wires the library,
// the five pipelines and every service together and holds, through one
// controller per area, the state all windows read. Building it waits for
// nothing: slow work (the keyring, stores, files) runs afterwards off the
// GUI thread. Main thread only.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* library READ libraryObject CONSTANT)
    Q_PROPERTY(QObject* pipelines READ pipelinesObject CONSTANT)
    Q_PROPERTY(QObject* analysis READ analysisObject CONSTANT)
    Q_PROPERTY(QObject* speakers READ speakersObject CONSTANT)
    Q_PROPERTY(QObject* playback READ playbackObject CONSTANT)
    Q_PROPERTY(QObject* sharing READ sharingObject CONSTANT)
    Q_PROPERTY(QObject* network READ networkObject CONSTANT)
    Q_PROPERTY(QObject* setup READ setupObject CONSTANT)
    Q_PROPERTY(QObject* jobs READ jobsObject CONSTANT)
    Q_PROPERTY(QObject* results READ resultsObject CONSTANT)
    Q_PROPERTY(QObject* podcasts READ podcastsObject CONSTANT)
    Q_PROPERTY(QObject* solutions READ solutionsObject CONSTANT)
    Q_PROPERTY(QObject* analysisEdits READ analysisEditsObject CONSTANT)
    Q_PROPERTY(QObject* settings READ settingsObject CONSTANT)
    Q_PROPERTY(QObject* updates READ updatesObject CONSTANT)
    Q_PROPERTY(QObject* help READ helpObject CONSTANT)

public:
    // What a job's worker sees of the model; it never keeps the model alive.
    struct SetupBox {
        QPointer<AppModel> model;  // read on the main thread only
    };

    explicit AppModel(AppServices services, QObject* parent = nullptr);
    ~AppModel() override;

    LibraryController& library() { return *library_; }
    PipelinesController& pipelines() { return *pipelines_; }
    AnalysisController& analysis() { return *analysis_; }
    SpeakersController& speakers() { return *speakers_; }
    PlaybackController& playback() { return *playback_; }
    SharingController& sharing() { return *sharing_; }
    NetworkController& network() { return *network_; }
    SetupController& setup() { return *setup_; }
    JobsController& jobs() { return *jobs_; }
    ResultsController& results() { return *results_; }
    PodcastsController& podcasts() { return *podcasts_; }
    AISolutionsController& solutions() { return *solutions_; }
    AnalysisEditsController& analysisEdits() { return *edits_; }
    PipelineOutcomes& outcomes() { return *outcomes_; }
    PublishRuns& publishRuns() { return *publishRuns_; }
    ShareRuns& shareRuns() { return *shareRuns_; }
    SettingsController& settings() { return *settings_; }
    UpdatesController& updates() { return *updates_; }
    HelpController& help() { return *help_; }
    BackgroundWork& work() { return *work_; }
    WhisperTranscriber& transcriber() { return *transcriber_; }
    // The other computers this one sends work to, and the dispatcher that
    // offers them the transcription, speaker-finding and analysis jobs.
    RemotePool& pool() { return *pool_; }
    RemoteDispatcher& dispatcher() { return *dispatcher_; }

    // Throws AnalyzeError::unknownPodcast for a podcast that can't be used,
    // and the provider's errors (a missing key, an unusable address). Reads
    // the keyring, and "analyzer.json" while it isn't cached: call it off the
    // GUI thread's hot paths.
    AnalyzeSetup analyzeSetup(const Uuid& podcast);

    // The set-up function a language-model job gets: it asks the model on the
    // main thread and fails with AnalyzeError::unknownPodcast once the model
    // or the podcast is gone. Called on the job's thread.
    static std::function<AnalyzeSetup(const Uuid&)> jobSetup(std::shared_ptr<MainQueue> queue,
                                                             std::shared_ptr<SetupBox> box,
                                                             std::shared_ptr<const AppServices> services,
                                                             std::stop_token stop);
    // The usage recorder a language-model job gets: returns at once and adds
    // to the tally on the main thread while the model lives.
    static LanguageModelJobContext::Usage jobUsage(std::shared_ptr<MainQueue> queue, std::shared_ptr<SetupBox> box);
    // The whisper model choice a transcription gets, asked for on the main
    // thread from the job's; none once the model is gone or without a model.
    static TranscribeWorker::ModelProvider jobModelChoice(std::shared_ptr<MainQueue> queue,
                                                          std::shared_ptr<SetupBox> box, std::stop_token stop);
    std::shared_ptr<SetupBox> setupBox() const { return setupBox_; }
    std::shared_ptr<const AppServices> services() const { return std::make_shared<const AppServices>(services_); }

    // Analyses or summaries of the job's podcast that may run here at once.
    int localSlots(const PipelineJob& job);
    // The diarization options every speaker finding is built with, from the
    // settings as they are now.
    DiarizationOptions diarizationOptions() const;
    // The local transcription's speaker finding: only when asked for and the
    // speaker models are installed here.
    std::optional<TranscribeWorker::DiarizerChoice> localDiarizerChoice() const;
    // A transcription sent to another computer asks for speakers whenever
    // the user wants them: the speaker models there are that computer's business.
    std::optional<DiarizationOptions> remoteDiarizationOptions() const;
    // The chosen whisper model and its options; none without an installed model.
    std::optional<TranscribeWorker::ModelChoice> modelChoice() const;

    // --- Start-up and quit

    // The main window's start-up: the library index (its failure shown as an
    // alert), the AI solutions, then the selection; `done` runs on the main
    // thread after all of it, and the launch arguments are handled from there.
    void loadLibrary(std::function<void()> done = {});
    // A terminate request, whatever asked for it (the window, SIGTERM,
    // SIGINT): stops the transcriptions and then prepares to quit.
    void acceptQuit(std::function<void()> reply);
    // Frees the speech engine, waiting at most 20 seconds; returns at once.
    // `reply` runs exactly once, on the main queue, when the sequence ends.
    void prepareToQuit(std::function<void()> reply);
    // Plays an episode from `at`, or from its stored position.
    void play(const Uuid& podcast, const std::string& key, std::optional<double> at) {
        playback_->play(podcast, key, at);
    }
    // The network's launch step, after the library and the scripted steps:
    // serving others when asked to ("--serve [port]" or "remoteAcceptJobs"),
    // then looking for computers to send work to when that is switched on.
    // `done` runs on the main thread once serving has started or failed.
    void startNetworkAtLaunch(std::function<void()> done = {});
    // The developer scan report ("--scan"): the pool scans for the rest of
    // the run and, `delay` later, after one more scan, the log gets the
    // number of computers found and a line for each. Returns at once.
    void logScan(std::chrono::milliseconds delay = std::chrono::seconds{8});
    // Writes the podcast's package, with everything, to `destination` as a
    // tracked export; the written file is shown with `reveal`. A failure is
    // the main window's alert. Nothing happens for a podcast that can't be
    // used or whose package is being written. `done` runs on the main thread.
    void exportPackage(const Uuid& podcast, const std::filesystem::path& destination, bool reveal,
                       std::function<void()> done = {});
    // Stores the player's position of an episode; failures are dropped.
    void savePlaybackPosition(const Uuid& podcast, const std::string& key, double seconds);
    // Shows the podcast's folder, or a file in it, in the file manager.
    void revealPodcastFolder(const Uuid& podcast, const std::optional<std::filesystem::path>& file = std::nullopt);
    // Shows a file or folder in the file manager; when the desktop can't, the
    // main window's alert says so and what to do. A reveal the person did not
    // ask for (after an export) says so once a run, not each time.
    void revealInFileManager(const std::filesystem::path& item, bool asked = true);

    QObject* libraryObject() const { return library_; }
    QObject* pipelinesObject() const { return pipelines_; }
    QObject* analysisObject() const { return analysis_; }
    QObject* speakersObject() const { return speakers_; }
    QObject* playbackObject() const { return playback_; }
    QObject* sharingObject() const { return sharing_; }
    QObject* networkObject() const { return network_; }
    QObject* setupObject() const { return setup_; }
    QObject* jobsObject() const { return jobs_; }
    QObject* resultsObject() const { return results_; }
    QObject* podcastsObject() const { return podcasts_; }
    QObject* solutionsObject() const { return solutions_; }
    QObject* analysisEditsObject() const { return edits_; }
    QObject* settingsObject() const { return settings_; }
    QObject* updatesObject() const { return updates_; }
    QObject* helpObject() const { return help_; }

private:
    void buildPipelines();
    void buildOperations();
    void buildRemoteDispatch();
    void trace(const std::string& line) const;
    EpisodePipeline::Worker languageModelWorker(bool summaries);

    AppServices services_;
    std::unique_ptr<BackgroundWork> work_;
    std::shared_ptr<WhisperTranscriber> transcriber_;
    std::shared_ptr<AudioDownloader> downloader_;
    std::shared_ptr<SetupBox> setupBox_;
    std::filesystem::path speakerModelsFolder_;
    // Set once a reveal nobody asked for was said to fail; shared with the failure's callback.
    std::shared_ptr<bool> unaskedRevealFailed_ = std::make_shared<bool>(false);

    // Children of the model; Qt deletes them with it.
    LibraryController* library_ = nullptr;
    AnalysisController* analysis_ = nullptr;
    SpeakersController* speakers_ = nullptr;
    PlaybackController* playback_ = nullptr;
    NetworkController* network_ = nullptr;
    SetupController* setup_ = nullptr;
    UpdatesController* updates_ = nullptr;
    HelpController* help_ = nullptr;
    SharingController* sharing_ = nullptr;
    PipelinesController* pipelines_ = nullptr;
    ResultsController* results_ = nullptr;
    AISolutionsController* solutions_ = nullptr;
    JobsController* jobs_ = nullptr;
    PodcastsController* podcasts_ = nullptr;
    AnalysisEditsController* edits_ = nullptr;
    PipelineOutcomes* outcomes_ = nullptr;
    PublishRuns* publishRuns_ = nullptr;
    ShareRuns* shareRuns_ = nullptr;
    SettingsController* settings_ = nullptr;
    std::shared_ptr<Desktop> desktop_;
    std::shared_ptr<RemotePool> pool_;
    std::shared_ptr<RemoteDispatcher> dispatcher_;
    // Stopped as the model goes: an adapter waiting for the main thread gives up.
    std::stop_source remoteLifetime_;
};

}  // namespace velmarin::app
