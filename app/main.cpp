#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include "automation/DevHarness.h"
#include "automation/DevTrace.h"
#include "automation/LaunchRunner.h"
#include "automation/QtWindowHost.h"
#include "engine/AppEngine.h"
#include "library/AppPaths.h"
#include "model/AppModel.h"
#include "model/ModelQuit.h"
#include "model/TemporaryLeftovers.h"
#include "model/mainwindow/MainWindowHooks.h"
#include "model/mainwindow/MainWindowModel.h"
#include "platform/AppResources.h"
#include "platform/ImageStore.h"
#include "platform/LaunchObserver.h"
#include "platform/QtMainQueue.h"
#include "platform/SceneGraphTeardown.h"
#include "platform/SingleInstance.h"
#include "platform/StartupFailure.h"
#include "platform/TerminationSignals.h"
#include "platform/WindowFit.h"
#include "platform/WindowRegistry.h"
#include "rules/LaunchArguments.h"

namespace {

using namespace velmarin;
using namespace velmarin::app;

// "--trace <file>": one line per event, from any thread.
LaunchObserver::Trace traceFromArguments(const std::vector<std::string>& arguments) {
    return DevTrace::fromArguments(arguments);
}

// Files and addresses handed to the program (the desktop entry's %U): neither
// options nor their values.
QStringList handedUrls(const QStringList& arguments) {
    std::vector<std::string> list;
    for (const QString& argument : arguments) list.push_back(argument.toStdString());
    QStringList urls;
    for (const auto& argument : LaunchArguments(list).handed()) {
        urls << QUrl::fromUserInput(QString::fromStdString(argument), QDir::currentPath(), QUrl::AssumeLocalFile)
                    .toString();
    }
    return urls;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velmarin"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("tovik.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tovik.Velmarin"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/velmarin/resources/velmarin.svg")));
    // The desktop's Qt Quick Controls style when it names one.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) QQuickStyle::setStyle(QStringLiteral("Fusion"));

    const std::vector<std::string> arguments(argv, argv + argc);
    const auto trace = traceFromArguments(arguments);

    // One writer per data folder: a second launch hands its arguments over.
    SingleInstance instance(QString::fromStdString(AppPaths::applicationSupport().string()));
    if (!instance.claim()) {
        if (!instance.failure().isEmpty()) {
            StartupFailure::report(instance.failure());
            return 1;
        }
        if (instance.handOver(QGuiApplication::arguments())) {
            // The running one opens the files and addresses handed over; flags are read only at a start.
            if (const auto flags = LaunchArguments(arguments).flags(); !flags.empty()) {
                std::string names;
                for (const auto& flag : flags) names += (names.empty() ? "" : ", ") + flag;
                std::fprintf(stderr,
                             "Velmarin is already running on this data folder, so these options were not applied: "
                             "%s. Quit it first to use them, or start this one with another VELMARIN_HOME.\n",
                             names.c_str());
            }
            return 0;
        }
        StartupFailure::report(
            QStringLiteral("Velmarin is already running on this data folder and did not answer. Quit it, or start "
                           "this one with another VELMARIN_HOME."));
        return 1;
    }

    // What a crash or a kill left in the temporary folder would stay there for good.
    std::error_code noTemporaryFolder;
    if (const auto temporary = std::filesystem::temp_directory_path(noTemporaryFolder); !noTemporaryFolder)
        removeTemporaryLeftovers(temporary, std::chrono::system_clock::now());

    LaunchObserver delegate(trace);
    delegate.willFinishLaunching();

    auto queue = std::make_shared<QtMainQueue>(&app);
    auto services = standardServices(queue, arguments);
    services.trace = trace;
    // Pictures on disk are read only from the podcasts' folders.
    ImageStore::shared().setOwnFolders(ImageStore::podcastFolders(services.library));
    // Artwork from the web outlives the run; no podcast's slug has capitals, so none is this folder.
    ImageStore::shared().setKeptFolder(services.applicationSupport / "ImageCache");
    auto model = std::make_unique<AppModel>(std::move(services));

    WindowRegistry windows(model.get());
    // The scripted launch flags run once the library has loaded, before the network starts.
    auto hooks = standardMainWindowHooks(
        *model, trace, [&windows](const QString& id) { windows.openWindow(id); }, launchArgumentSteps(*model));
    MainWindowModel mainWindow(*model, std::move(hooks));
    // Made after what its windows read, so it goes first.
    QQmlApplicationEngine engine;
    prepareEngine(engine);
    windows.attach(engine);
    auto quitting = std::make_shared<ModelQuit>(*model);

    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.setInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(model.get())},
                                 {QStringLiteral("windows"), QVariant::fromValue<QObject*>(&windows)},
                                 {QStringLiteral("mainWindow"), QVariant::fromValue<QObject*>(&mainWindow)},
                                 {QStringLiteral("delegate"), QVariant::fromValue<QObject*>(&delegate)}});
    engine.load(mainWindowUrl());
    if (engine.rootObjects().isEmpty()) return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    fitToScreen(window);
    delegate.setModel(model.get(), quitting);
    delegate.didFinishLaunching(static_cast<int>(QGuiApplication::allWindows().size()));
    if (const QStringList urls = handedUrls(QGuiApplication::arguments()); !urls.isEmpty()) delegate.openUrls(urls);
    // "--snapshot": the unattended run beside the normal start-up.
    QtWindowHost windowHost(&app, {.openUntitled = [window]() -> std::optional<bool> {
                                       if (!window) return false;
                                       window->show();
                                       return true;
                                   },
                                   .requestTab =
                                       [&model](const std::string& tab) {
                                           const auto selection = model->library().selection.get();
                                           if (selection)
                                               model->library().requestedTab.set(TabRequest{*selection, tab});
                                       },
                                   .terminate = [&delegate] { delegate.requestTermination(); }});
    DevHarness::start({LaunchArguments(arguments), windowHost, std::make_shared<SystemClock>(), trace, {}});

    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             delegate.didBecomeActive(static_cast<int>(QGuiApplication::allWindows().size()));
                         }
                     });
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate,
                     [&delegate, window](const QStringList& handed) {
                         if (const QStringList urls = handedUrls(handed); !urls.isEmpty()) delegate.openUrls(urls);
                         if (window) {
                             window->show();
                             window->raise();
                             window->requestActivate();
                         }
                     });
    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &delegate,
                     &LaunchObserver::requestTermination);
    // exit(), not quit(): quit() first asks every window to close, and the main
    // window turns a close into this very quit request.
    QObject::connect(
        &delegate, &LaunchObserver::terminate, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

    const int status = QGuiApplication::exec();
    windows.closeAll();
    tearDownScenes(engine);
    queue->shutDown();
    return status;
}
