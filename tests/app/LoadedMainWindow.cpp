/*
 * Puts together a complete main window in order of dependence: the folder's contents, the
 * application model, the window registry, the main window's model, and last the QML, which is
 * handed plain pointers to them. The constructor then runs the queue until start-up has finished,
 * and the destructor takes the QML and the registry down ahead of the rest.
 */
#include "LoadedMainWindow.h"

#include <QCoreApplication>

#include "model/mainwindow/MainWindowHooks.h"

namespace velmarin::app::testing {

LoadedMainWindow::LoadedMainWindow(const std::function<void(ModelFolder&)>& fill, std::vector<std::string> arguments) {
    if (fill) fill(folder_);
    folder_.defaults()->set("setupWizardSeen", true);
    const bool anyPodcast = !folder_.library()->entries().empty();
    model_ = std::make_unique<AppModel>(folder_.services(std::move(arguments)));
    windows_ = std::make_unique<WindowRegistry>(model_.get());
    mainWindow_ = std::make_unique<MainWindowModel>(
        *model_, standardMainWindowHooks(*model_, {}, [this](const QString& id) { windows_->openWindow(id); }));
    // The connection can outlive this constructor, so the flag is shared with the lambda rather
    // than captured by reference. It is connected before the QML loads so that the signal can't be
    // missed.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(mainWindow_.get(), &MainWindowModel::startUpFinished, [finished] { *finished = true; });
    load_ = std::make_unique<QmlLoad>(
        QStringLiteral("Main.qml"),
        QVariantMap{{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(model_.get())},
                    {QStringLiteral("windows"), QVariant::fromValue<QObject*>(windows_.get())},
                    {QStringLiteral("mainWindow"), QVariant::fromValue<QObject*>(mainWindow_.get())},
                    {QStringLiteral("delegate"), QVariant::fromValue<QObject*>(&delegate_)}});
    windows_->attach(load_->engine());
    folder_.queue()->runUntil([finished] { return *finished; });
    if (anyPodcast) {
        folder_.queue()->runUntil([this] { return mainWindow_->detail() == MainWindowModel::Detail::open; });
    }
    QCoreApplication::processEvents();
}

LoadedMainWindow::~LoadedMainWindow() {
    // The windows go before the models they show.
    load_.reset();
    windows_.reset();
}

}  // namespace velmarin::app::testing
