#include <QTimer>

#include "analysis/AnalyzeError.h"
#include "model/AppModel.h"
#include "pipeline/DiarizeWorker.h"
#include "remote/AnalyzeRemoteAdapter.h"
#include "remote/AvahiServiceDiscovery.h"
#include "remote/DiarizeRemoteAdapter.h"
#include "remote/DiscoveryBrowsing.h"
#include "remote/TranscribeRemoteAdapter.h"
#include "rules/LaunchArguments.h"
#include "rules/ModelRules.h"
#include "rules/NetworkWindowRules.h"

namespace velmarin::app {

namespace {

// An adapter that keeps the library and the downloader it reads alive: the
// dispatcher's threads may still hold it after the model is gone.
template <class Adapter>
struct Held {
    std::shared_ptr<PodcastLibrary> library;
    std::shared_ptr<AudioDownloader> downloader;
    Adapter adapter;
};

template <class Adapter, class... Arguments>
std::shared_ptr<const RemoteJobAdapter> heldAdapter(std::shared_ptr<PodcastLibrary> library,
                                                    std::shared_ptr<AudioDownloader> downloader,
                                                    Arguments&&... arguments) {
    PodcastLibrary& libraryRef = *library;
    auto held = std::make_shared<Held<Adapter>>(
        Held<Adapter>{std::move(library), downloader, Adapter(libraryRef, std::forward<Arguments>(arguments)...)});
    return std::shared_ptr<const RemoteJobAdapter>(held, &held->adapter);
}

// Read for every job sent, so a changed setting counts from the next one.
DiarizationOptions speakerOptionsFrom(const UserDefaults& defaults) {
    DiarizationOptions options;
    options.matchThreshold = DiarizeWorker::matchThreshold(defaults.doubleValue(ModelRules::matchThresholdKey, 0));
    return options;
}

}  // namespace

void AppModel::buildRemoteDispatch() {
    auto& host = network_->host();
    auto discovery = services_.discovery ? services_.discovery : std::make_shared<AvahiServiceDiscovery>();

    RemotePool::Environment pool;
    pool.defaults = services_.defaults;
    pool.localInstanceID = host.instanceID();
    // The host holds the one secret; the pool asks it afresh for every request.
    pool.secret = [credentials = host.credentials()] { return credentials->current().text().value_or(""); };
    pool.browser = std::make_shared<DiscoveryBrowsing>(std::move(discovery), services_.mainQueue,
                                                       std::make_shared<SystemSleeper>());
    pool.mainQueue = services_.mainQueue;
    pool_ = RemotePool::create(std::move(pool));

    RemoteDispatcher::Environment dispatch;
    dispatch.pool = pool_;
    dispatch.mainQueue = services_.mainQueue;
    dispatcher_ = RemoteDispatcher::create(std::move(dispatch));
    dispatcher_->setDefaults(services_.defaults);
    dispatcher_->setControllerName([network = QPointer<NetworkController>(network_)]() -> std::optional<std::string> {
        if (!network) return std::nullopt;
        return network->host().name();
    });

    // The adapters run on the dispatcher's threads: what they need of the
    // model is asked for on the main thread, and a wait for it ends with the model.
    const auto queue = services_.mainQueue;
    const auto box = setupBox_;
    const auto services = std::make_shared<const AppServices>(services_);
    const std::stop_token ending = remoteLifetime_.get_token();
    auto model = jobModelChoice(queue, box, ending);
    auto remoteSpeakers = [services]() -> std::optional<DiarizationOptions> {
        if (!services->defaults->boolValue(ModelRules::diarizeAfterTranscribingKey, false)) return std::nullopt;
        return speakerOptionsFrom(*services->defaults);
    };
    auto speakerOptions = [services] { return speakerOptionsFrom(*services->defaults); };
    auto config = [queue, box, ending](const Uuid& podcast) {
        std::optional<AnalysisController::SetupInputs> inputs;
        BackgroundWork::callOnMain(
            *queue,
            [&] {
                const auto appModel = box->model;
                if (!appModel) throw AnalyzeError::unknownPodcast();
                inputs = appModel->analysis().setupInputs(podcast);
            },
            ending);
        // Settings still being read are read here, on the job's thread.
        return std::pair{inputs->podcastTitle, AnalysisController::settings(*inputs)};
    };

    dispatcher_->setAdapters(
        {{RemoteJobKind::transcribe,
          heldAdapter<TranscribeRemoteAdapter>(services_.library, downloader_, *downloader_, model, remoteSpeakers)},
         {RemoteJobKind::diarize,
          heldAdapter<DiarizeRemoteAdapter>(services_.library, downloader_, *downloader_, speakerOptions)},
         {RemoteJobKind::analyze,
          heldAdapter<AnalyzeRemoteAdapter>(services_.library, downloader_, config, jobUsage(queue, box))}});
    dispatcher_->attach(pipelines_->transcriptions().shared_from_this());
    dispatcher_->attach(pipelines_->diarizations().shared_from_this());
    dispatcher_->attach(pipelines_->analyses().shared_from_this());
}

void AppModel::startNetworkAtLaunch(std::function<void()> done) {
    network_->serveAtLaunch(services_.arguments, [this, done = std::move(done)] {
        if (pool_->dispatchEnabled()) pool_->startScanning();
        if (LaunchArguments(services_.arguments).has("--scan")) logScan();
        if (done) done();
    });
}

void AppModel::logScan(std::chrono::milliseconds delay) {
    // Nothing sets it back: the report's run keeps scanning to its end.
    pool_->setKeepScanning(true);
    QTimer::singleShot(delay, this, [pool = std::weak_ptr<RemotePool>(pool_)] {
        const auto alive = pool.lock();
        if (!alive) return;
        alive->scanNow([pool] {
            const auto scanned = pool.lock();
            if (!scanned) return;
            // Plain lines of the process log, like the network host's.
            for (const auto& line : NetworkWindowRules::scanReport(scanned->instances()))
                qInfo().noquote() << QString::fromStdString(line);
        });
    });
}

}  // namespace velmarin::app
