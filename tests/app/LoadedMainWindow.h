#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QQuickWindow>

#include "AppTestKit.h"
#include "model/AppModel.h"
#include "model/mainwindow/MainWindowModel.h"
#include "platform/LaunchObserver.h"
#include "platform/WindowRegistry.h"

namespace velmarin::app::testing {

// The whole main window over a library of its own, wired as the program wires
// it: the application model, the window registry, the main window's model and
// the launch delegate, with Main.qml loaded and start-up run to its end. Not a
// first launch: the setup window stays shut.
class LoadedMainWindow {
public:
    // `fill` puts in the library (and the defaults) what the test needs before
    // the model reads it. With a podcast in it, this also waits until the main
    // window shows one. `arguments` are the program's command line. Throws
    // WaitRanOut when start-up does not end.
    explicit LoadedMainWindow(const std::function<void(ModelFolder&)>& fill = {},
                              std::vector<std::string> arguments = {"velmarin"});
    ~LoadedMainWindow();
    LoadedMainWindow(const LoadedMainWindow&) = delete;
    LoadedMainWindow& operator=(const LoadedMainWindow&) = delete;

    ModelFolder& folder() { return folder_; }
    AppModel& model() { return *model_; }
    MainWindowModel& mainWindow() { return *mainWindow_; }
    WindowRegistry& windows() { return *windows_; }
    QmlLoad& load() { return *load_; }
    // The launch delegate quitting goes through.
    LaunchObserver& delegate() { return delegate_; }
    // Null when Main.qml did not load; the reasons are among load().warnings().
    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(load_->root()); }
    // A descendant by objectName; null when absent.
    QObject* find(const char* objectName) const { return load_->find(QString::fromLatin1(objectName)); }

private:
    ModelFolder folder_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<WindowRegistry> windows_;
    std::unique_ptr<MainWindowModel> mainWindow_;
    LaunchObserver delegate_{{}};
    std::unique_ptr<QmlLoad> load_;
};

}  // namespace velmarin::app::testing
