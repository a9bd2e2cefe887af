/*
 * Builds the application's model: it creates the controllers in the order they depend on each
 * other, hands them the services, and closes the remaining loops with callbacks. Episode jobs run
 * outside the main thread and capture shared pointers instead of this model. They reach its state
 * through the main queue and a shared SetupBox, whose model pointer is filled in only when
 * construction is nearly done. On the way down, jobs and background work stop before the
 * controllers they report to are deleted.
 */
#include "model/AppModel.h"

#include <algorithm>
#include <cmath>

#include <QPointer>

#include "analysis/AnalyzeError.h"
#include "model/podcast/ManualAnalysisSheetModel.h"
#include "model/settings/AISolutionSheetModel.h"
#include "model/speakers/DamageReportingDiarizer.h"
#include "pipeline/DiarizeWorker.h"
#include "pipeline/DownloadWorker.h"
#include "pipeline/SummarizeWorker.h"
#include "pipeline/TranscribeWorker.h"
#include "rules/ModelRules.h"
#include "speech/models/SpeakerModels.h"
#include "support/Version.h"

namespace velmarin::app {

namespace {

// Read afresh for every job, so a changed setting counts from the next one.
DiarizationOptions diarizationOptionsFrom(const UserDefaults& defaults) {
    // With no stored threshold the value passed is 0, and DiarizeWorker::matchThreshold settles
    // what that becomes.
    DiarizationOptions options;
    options.matchThreshold = DiarizeWorker::matchThreshold(defaults.doubleValue(ModelRules::matchThresholdKey, 0));
    return options;
}

// No value means that a transcription goes ahead without telling speakers apart; it isn't an
// error. The setting and the installed models are looked at on each call.
std::optional<TranscribeWorker::DiarizerChoice> diarizerChoice(const AppServices& services,
                                                               const std::filesystem::path& folder) {
    if (!services.defaults->boolValue(ModelRules::diarizeAfterTranscribingKey, false)) return std::nullopt;
    // The services may come without a diarizer or without the installed check. Without the check
    // the models count as not installed, and the order of the tests keeps an empty function from
    // being called.
    if (!services.diarizer || !services.speakerModelsInstalled || !services.speakerModelsInstalled(folder)) {
        return std::nullopt;
    }
    return TranscribeWorker::DiarizerChoice{services.diarizer, diarizationOptionsFrom(*services.defaults)};
}

// Compares whole arguments, so "--trace-player" matches but "--trace-player=1" doesn't.
bool hasArgument(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

}  // namespace

AppModel::AppModel(AppServices services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    // Made first because the controllers below take it by reference.
    work_ = std::make_unique<BackgroundWork>(services_.mainQueue, services_.startWork);
    speakerModelsFolder_ = services_.applicationSupport / "models" / "speaker-diarization";
    // A run that finds the installed models damaged says so on their Settings row too.
    if (services_.diarizer) {
        // The wrapper must replace the diarizer before anything copies it. The speakers
        // controller, the pipelines, the network host and the unloaders all take the pointer
        // later, and one that got the inner diarizer would run without reporting damage.
        services_.diarizer = std::make_shared<DamageReportingDiarizer>(
            services_.diarizer, [queue = services_.mainQueue, self = QPointer<AppModel>(this),
                                 folder = speakerModelsFolder_](const std::string& words) {
                // Read on the run's thread, as the run left the files.
                const std::string fingerprint = SpeakerModels::filesFingerprint(folder);
                // The report moves to the main thread, where the model lives, and only there is it
                // checked that the model still exists. speakers_ is tested as well because it is
                // created further down.
                queue->post([self, words, fingerprint] {
                    if (self && self->speakers_) self->speakers_->modelsFailedToLoad(words, fingerprint);
                });
            });
    }

    // The state every controller reads through: the library's entries, the
    // selection and the requests between views.
    library_ = new LibraryController(*services_.library, *work_, this);

    // Usage tally, provider log; the speech engine; the diarizer; the player.
    analysis_ = new AnalysisController(
        AnalysisController::Dependencies{*library_, *work_, services_.defaults, services_.keychain, services_.http,
                                         services_.mainQueue, services_.applicationSupport},
        this);
    // One transcriber serves both the transcribe pipeline and the network host, and outcomes_
    // later gets the same one to unload.
    transcriber_ = std::make_shared<WhisperTranscriber>();
    // Both lookups are optional in the services; without them the models show as not installed,
    // with 0 bytes.
    const bool installed = services_.speakerModelsInstalled && services_.speakerModelsInstalled(speakerModelsFolder_);
    const std::int64_t bytes = services_.speakerModelsBytes ? services_.speakerModelsBytes(speakerModelsFolder_) : 0;
    speakers_ = new SpeakersController(services_.diarizer, installed, bytes, this);
    // A player engine supplied by the services wins over the Qt one, and the player gets a trace
    // only when the launch arguments ask for it.
    playback_ = new PlaybackController(
        PlaybackController::Dependencies{
            *library_, *speakers_, *work_, services_.defaults,
            services_.playerEngine ? services_.playerEngine() : makeQtPlayerEngine(),
            hasArgument(services_.arguments, "--trace-player") ? services_.trace : nullptr},
        this);

    updates_ = new UpdatesController(
        UpdatesController::Dependencies{services_.updateFeed, services_.defaults, services_.http, services_.arguments,
                                        std::string(appVersion), *work_, services_.trace},
        this);
    help_ = new HelpController(HelpController::resourceFolder(), this);

    // Tokens and publish targets from the launch arguments, the settings and the keyring.
    sharing_ = new SharingController(services_.arguments, *services_.defaults, services_.keychain, *work_, this);

    // The box and the downloader must exist before buildPipelines, whose workers copy these shared
    // pointers. A box created afterwards would never reach the jobs.
    setupBox_ = std::make_shared<SetupBox>();
    downloader_ = std::make_shared<AudioDownloader>();
    pipelines_ = new PipelinesController(this);
    // Needs analysis_ as well, since the language model workers take its provider log here.
    buildPipelines();

    // The network host reads its settings and the secret; it serves only once
    // the library has loaded.
    network_ = new NetworkController(
        NetworkController::Dependencies{services_.defaults, services_.mainQueue, services_.applicationSupport,
                                        services_.keychain, services_.http, transcriber_, services_.diarizer,
                                        services_.speakerModelsInstalled, services_.discovery,
                                        [log = analysis_->sharedProviderLog()](
                                            const ProviderIncident& incident, const std::string& episode,
                                            const std::string& action) { log->record(incident, episode, action); }},
        this);
    // Comes after network_, speakers_ and analysis_, which it takes by reference, and after the
    // downloader that its model manager uses.
    setup_ = new SetupController(
        std::make_unique<WhisperModelManager>(services_.applicationSupport / "models", *services_.defaults,
                                              services_.mainQueue, *downloader_),
        *analysis_, *speakers_, *network_, services_.defaults, this);

    // The default must be in place before buildOperations, which passes the sleeper to outcomes_;
    // the folder watches and the manual sheet below use it too.
    if (!services_.sleeper) services_.sleeper = std::make_shared<SystemSleeper>();
    buildOperations();
    // Set as a callback because setup_ is created before solutions_; the pointer is read when the
    // saver runs.
    setup_->setSolutionsSaver([this] { solutions_->saveAISolutions(); });
    speakers_->setModelFolder(
        SpeakersController::ModelFolder{speakerModelsFolder_, services_.speakerModelsInstalled,
                                        services_.speakerModelsBytes, services_.installSpeakerModels,
                                        services_.keychain, services_.speakerModelsProblem},
        *work_, *library_);
    if (services_.folderWatch) {
        // folderWatch is a factory, called once for each controller, so the two don't share a
        // watch.
        speakers_->watchModelFolder(services_.folderWatch(), services_.sleeper);
        setup_->watchModelFolder(services_.folderWatch(), *work_, services_.sleeper);
    }
    sharing_->setHttp(services_.http);
    sharing_->setTrace(services_.trace);

    // What the Settings window shows and changes, across the areas above.
    desktop_ = services_.desktop ? services_.desktop : std::shared_ptr<Desktop>(Desktop::system());
    settings_ = new SettingsController(
        SettingsController::Dependencies{*setup_, *speakers_, *sharing_, *analysis_, services_.defaults, *desktop_,
                                         services_.environment, SpeakerModels::approximateBytes},
        this);

    // Every podcast write made through the model starts from the files on disk.
    const auto dropCaches = [this](const Uuid& podcast) {
        // The speaker registry and the analyzer settings are dropped together, so a write can't
        // combine a fresh copy of one with an old copy of the other.
        speakers_->dropRegistry(podcast);
        analysis_->dropSettings(podcast);
    };
    // The library controller and the edits controller each begin writes of their own, so both get
    // the same callback. With only one of them set, writes on the other route would start from
    // cached copies.
    library_->setBeforeMutation(dropCaches);
    edits_->setDropCaches(dropCaches);

    // The AI solution sheet and the copy-and-paste sheet, reached through the solutions area.
    auto* solutionSheet = new AISolutionSheetModel(
        AISolutionSheetModel::Dependencies{*analysis_, *solutions_, *work_, *desktop_, services_.defaults,
                                           services_.http, services_.arguments},
        solutions_);
    auto* manualSheet = new ManualAnalysisSheetModel(
        ManualAnalysisSheetModel::Dependencies{*library_, *edits_, *work_, *desktop_, services_.sleeper}, solutions_);
    // Set after construction because the sheets themselves need solutions_, as a dependency or as
    // their parent.
    solutions_->setSheets(solutionSheet, manualSheet);

    // The local-slot rule; summaries answer exactly as analyses do.
    const auto box = setupBox_;
    // Captures the box rather than this model. While the box has no model the answer is 1, so jobs
    // of this kind run one at a time.
    pipelines_->analyses().setLocalSlots([box](const PipelineJob& job) {
        const auto model = box->model;
        return model ? model->localSlots(job) : 1;
    });
    pipelines_->summaries().setLocalSlots([box](const PipelineJob& job) {
        const auto model = box->model;
        return model ? model->localSlots(job) : 1;
    });

    buildRemoteDispatch();
    analysis_->refreshProviderReadiness();
    // Comes this late so that jobs can't call into a half-built model. Until now a job asking for
    // its setup gets an error, one asking for a speech model gets none, and reported usage isn't
    // counted.
    setupBox_->model = this;
    // The guarded pointer turns a position reported after the model has gone into a no-op.
    playback_->player().onPosition = [model = QPointer<AppModel>(this)](const Uuid& podcast, const std::string& key,
                                                                        double seconds) {
        if (model) model->savePlaybackPosition(podcast, key, seconds);
    };
}

AppModel::~AppModel() {
    // Asked to stop first, ahead of the waits below.
    remoteLifetime_.request_stop();
    // Jobs and background work end before anything they report to goes.
    pipelines_->stopAll();
    work_->shutDown();
    // These two are deleted by hand because the QObject base would delete them only after this
    // class's members are gone. The model manager inside setup_ was given references to the
    // downloader and the defaults, which are among those members. settings_ goes before setup_
    // because it was given a reference to it.
    delete settings_;  // it reads the model manager
    settings_ = nullptr;
    delete setup_;  // its model manager waits for its own transfers
    setup_ = nullptr;
    // The controllers left to the QObject base are deleted after this, so their destructors
    // mustn't use the background work.
    work_.reset();
}

// The order matters here too: jobs_ takes references to solutions_ and results_, and the publisher
// callbacks copy publishRuns_ by value, so each must be assigned before it is used. Lambdas that
// capture this read their members when called and may name controllers created later.
void AppModel::buildOperations() {
    results_ = new ResultsController(*library_, *work_, this);
    // Stops playback of a file that is about to be removed, so the player isn't left holding it.
    results_->setBeforeAudioRemoval(
        [this](const Uuid& podcast, const std::string& key) { playback_->stopIfPlayingFile(podcast, key); });
    solutions_ = new AISolutionsController(
        AISolutionsController::Dependencies{*library_, *analysis_, *work_, services_.defaults,
                                            services_.applicationSupport, services_.trace},
        this);
    // Whether a speech model is selected is asked through a function, so each check sees the
    // current choice.
    jobs_ = new JobsController(
        JobsController::Dependencies{*library_, *analysis_, *pipelines_, *solutions_, *results_, *work_,
                                     [this] { return setup_->whisperModels().selectedModel().has_value(); }},
        this);
    // jobs_ depends on solutions_, so the way back is a callback: once the user confirms the cost,
    // the same episodes go through jobs_ again. Work other than summarizing is started as an
    // analysis.
    solutions_->setReissue([this](const CostConfirmation& confirmation) {
        if (confirmation.work == CostConfirmation::Work::summarize) {
            jobs_->summarize(confirmation.podcast, confirmation.episodes);
        } else {
            jobs_->analyze(confirmation.podcast, confirmation.episodes, false);
        }
    });
    edits_ = new AnalysisEditsController(*library_, *analysis_, *work_, this);

    // The pipelines' outcome callbacks; the models are freed after a batch.
    outcomes_ = new PipelineOutcomes(
        PipelineOutcomes::Dependencies{*library_, *analysis_, *pipelines_, *sharing_, *work_, services_.sleeper}, this);
    // The callbacks share ownership of the engines and don't go through this model. The
    // transcriber always exists, while the diarizer may be missing and is checked.
    outcomes_->setUnloaders([transcriber = transcriber_] { transcriber->unloadModel(); },
                            [diarizer = services_.diarizer] {
                                if (diarizer) diarizer->unloadModels();
                            });
    outcomes_->install();

    // Publishing to the user's own sites; quiet time publishes only what changed.
    publishRuns_ = new PublishRuns(PublishRuns::Dependencies{*library_, *sharing_, *work_, services_.defaults,
                                                             services_.keychain, services_.http, services_.trace},
                                   this);
    // Sharing packages with the sharing site.
    shareRuns_ = new ShareRuns(
        ShareRuns::Dependencies{*library_, *sharing_, *work_, services_.defaults, services_.keychain, services_.http,
                                services_.trace, services_.downloads},
        this);
    // Copies the pointer, so it can be set only once publishRuns_ exists.
    outcomes_->setPublisher(
        [runs = publishRuns_](const PublishKey& key) { runs->publish(key.podcast, key.target, false, true); });
    // Removing a target takes two separate steps: cancelling its runs and removing its ledgers. If
    // the ledgers went while a run was still going, the run could write to them again.
    sharing_->setTargetRemoval([runs = publishRuns_](const Uuid& target) { runs->cancelRuns(target); },
                               [runs = publishRuns_](const Uuid& target) { runs->removeLedgers(target); });

    podcasts_ = new PodcastsController(
        PodcastsController::Dependencies{*library_, *analysis_, *speakers_, *sharing_, *pipelines_, *work_,
                                         [this] { outcomes_->publishWhenQuiet(); }},
        this);
}

// Each worker function captures shared pointers and values, never this, so a job thread keeps what
// it uses alive. A new worker object is made for every job, so jobs share no worker state.
void AppModel::buildPipelines() {
    const auto lifetime = services_.library->lifetime();
    // The same options serve all five pipelines, so they all start their threads in the way the
    // services supply.
    EpisodePipeline::Options options;
    options.startThread = services_.startJobThreads;
    const auto library = services_.library;
    const auto downloader = downloader_;

    pipelines_->adopt(EpisodePipeline::create(
        PipelineKind::download, services_.mainQueue, lifetime,
        [library, downloader](const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) {
            DownloadWorker(*library, *downloader).run(job, report, stop);
        },
        options));

    const auto transcriber = transcriber_;
    const auto queue = services_.mainQueue;
    const auto box = setupBox_;
    // A snapshot for the job threads, taken after the diarizer was wrapped. Later changes to
    // services_ don't reach it, so a service that jobs need must be set before this point.
    const auto services = std::make_shared<const AppServices>(services_);
    const auto folder = speakerModelsFolder_;
    pipelines_->adopt(EpisodePipeline::create(
        PipelineKind::transcribe, services_.mainQueue, lifetime,
        [library, downloader, transcriber, queue, box, services, folder](
            const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) {
            // Made for each job because it carries that job's stop token. The model and the
            // diarizer are passed as functions, so they are looked up when the worker asks and not
            // when the pipeline is built.
            auto model = jobModelChoice(queue, box, stop);
            auto diarizer = [services, folder] { return diarizerChoice(*services, folder); };
            TranscribeWorker(*library, *transcriber, *downloader, model, diarizer).run(job, report, stop);
        },
        options));

    pipelines_->adopt(EpisodePipeline::create(
        PipelineKind::diarize, services_.mainQueue, lifetime,
        [library, downloader, services](const PipelineJob& job, const EpisodePipeline::Report& report,
                                        std::stop_token stop) {
            // Without a diarizer this job has nothing to do and fails with a clear error, whereas
            // a transcription merely leaves that step out.
            if (!services->diarizer) throw DiarizeError::modelsNotReady();
            DiarizeWorker(*library, services->diarizer, *downloader, diarizationOptionsFrom(*services->defaults))
                .run(job, report, stop);
        },
        options));

    // Analyses and summaries share one worker factory, and only the flag tells them apart.
    pipelines_->adopt(EpisodePipeline::create(PipelineKind::analyze, services_.mainQueue, lifetime,
                                              languageModelWorker(false), options));
    pipelines_->adopt(EpisodePipeline::create(PipelineKind::summarize, services_.mainQueue, lifetime,
                                              languageModelWorker(true), options));
}

// Called while the pipelines are built, so the shared pointers are copied on the main thread. The
// returned function then runs on job threads and builds a new context for each job.
EpisodePipeline::Worker AppModel::languageModelWorker(bool summaries) {
    const auto library = services_.library;
    const auto queue = services_.mainQueue;
    const auto box = setupBox_;
    const auto services = std::make_shared<const AppServices>(services_);
    const auto log = analysis_->sharedProviderLog();
    return [library, queue, box, services, log, summaries](
               const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) {
        LanguageModelJobContext context;
        // Bound to this job's stop token, which is why the context can't be made once and reused.
        context.setup = jobSetup(queue, box, services, stop);
        context.usage = jobUsage(queue, box);
        // Incidents go straight to the shared log from the job's thread, unlike usage, which is
        // posted to the main thread.
        context.incidents = [log](const ProviderIncident& incident, const std::string& episode,
                                  const std::string& action) { log->record(incident, episode, action); };
        if (summaries) {
            SummarizeWorker(*library, std::move(context)).run(job, report, stop);
        } else {
            AnalyzeWorker(*library, std::move(context)).run(job, report, stop);
        }
    };
}

// Splits the setup between two threads: the controller's inputs are collected on the main thread,
// and makeSetup does the slower reading on the job's thread, so the window doesn't wait for the
// keyring.
std::function<AnalyzeSetup(const Uuid&)> AppModel::jobSetup(std::shared_ptr<MainQueue> queue,
                                                            std::shared_ptr<SetupBox> box,
                                                            std::shared_ptr<const AppServices> services,
                                                            std::stop_token stop) {
    return [queue, box, services, stop](const Uuid& podcast) {
        std::optional<AnalysisController::SetupInputs> inputs;
        // The function fills a local variable by reference, so the job has to wait for it here; a
        // plain post could write to it after this frame has gone.
        BackgroundWork::callOnMain(
            *queue,
            [&] {
                const auto model = box->model;
                if (!model) throw AnalyzeError::unknownPodcast();
                inputs = model->analysis().setupInputs(podcast);
            },
            stop);
        // The keyring, and settings still being read, are read here, on the job's thread.
        return AnalysisController::makeSetup(*inputs, services->keychain, services->http, *services->defaults);
    };
}

// Makes the same round trip as jobSetup, but a missing model or an empty selection gives no choice
// instead of an error, and the worker decides what follows.
TranscribeWorker::ModelProvider AppModel::jobModelChoice(std::shared_ptr<MainQueue> queue,
                                                         std::shared_ptr<SetupBox> box, std::stop_token stop) {
    return [queue, box, stop] {
        std::optional<TranscribeWorker::ModelChoice> choice;
        BackgroundWork::callOnMain(
            *queue,
            [&] {
                if (const auto appModel = box->model) choice = appModel->modelChoice();
            },
            stop);
        return choice;
    };
}

LanguageModelJobContext::Usage AppModel::jobUsage(std::shared_ptr<MainQueue> queue, std::shared_ptr<SetupBox> box) {
    return [queue, box](LLMProviderKind provider, const std::string& model, std::int64_t input, std::int64_t output) {
        // The tally lives on the main thread; the job doesn't wait for it.
        queue->post([box, provider, model, input, output] {
            if (const auto appModel = box->model) appModel->analysis().usage().add(provider, model, input, output);
        });
    };
}

// Does in one go what jobSetup splits between threads, so it must be called on the main thread,
// where the controllers live.
AnalyzeSetup AppModel::analyzeSetup(const Uuid& podcast) {
    return AnalysisController::makeSetup(analysis_->setupInputs(podcast), services_.keychain, services_.http,
                                         *services_.defaults);
}

// Analyses and summaries both get their limit here, through the box. It reads only settings
// already held, so it doesn't wait for a file.
int AppModel::localSlots(const PipelineJob& job) {
    // Settings still being read count as a local model: one job at a time.
    const auto settings = analysis_->storedAnalyzerConfig(job.podcastID);
    // An absent provider stands for settings not read yet, and 0 for a number of cloud jobs that
    // was never set; ModelRules::localSlots turns the pair into the limit.
    return ModelRules::localSlots(settings ? std::optional(settings->provider) : std::nullopt,
                                  services_.defaults->intValue(ModelRules::cloudAnalysesAtOnceKey, 0));
}

DiarizationOptions AppModel::diarizationOptions() const { return diarizationOptionsFrom(*services_.defaults); }

std::optional<TranscribeWorker::DiarizerChoice> AppModel::localDiarizerChoice() const {
    return diarizerChoice(services_, speakerModelsFolder_);
}

// Looks at the setting alone and not at this machine's diarizer or installed models, so it can
// have a value where localDiarizerChoice has none.
std::optional<DiarizationOptions> AppModel::remoteDiarizationOptions() const {
    if (!services_.defaults->boolValue(ModelRules::diarizeAfterTranscribingKey, false)) return std::nullopt;
    return diarizationOptions();
}

// Reads the model manager, so it belongs on the main thread; jobs come here through
// jobModelChoice. The language is read on each call, so a change counts from the next request.
std::optional<TranscribeWorker::ModelChoice> AppModel::modelChoice() const {
    const auto selected = setup_->whisperModels().selectedModel();
    if (!selected) return std::nullopt;
    TranscriptionOptions options;
    options.language = setup_->whisperModels().language();
    options.threads = WhisperTranscriber::defaultThreads();
    return TranscribeWorker::ModelChoice{selected->url, options};
}

}  // namespace velmarin::app
