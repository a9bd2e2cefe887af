#pragma once

#include <functional>
#include <string>

#include "model/mainwindow/MainWindowModel.h"

namespace velmarin::app {

// Steps run after the library has loaded; each calls `next` exactly once, on the main thread.
using AfterLoad = std::function<void(std::function<void()> next)>;

// The main window's hooks over the application model. Start-up runs the
// model's library load, then `afterLoad`, then the network's launch step,
// and only then tells the window.
MainWindowModel::Hooks standardMainWindowHooks(AppModel& model, std::function<void(const std::string&)> trace,
                                               std::function<void(const QString&)> openWindow,
                                               AfterLoad afterLoad = {});

}  // namespace velmarin::app
