#pragma once

#include <functional>
#include <string>

#include "model/MainWindowModel.h"

namespace velmarin::app {

// The main window's hooks over the application model.
MainWindowModel::Hooks standardMainWindowHooks(AppModel& model, std::function<void(const std::string&)> trace,
                                               std::function<void(const QString&)> openWindow);

}  // namespace velmarin::app
