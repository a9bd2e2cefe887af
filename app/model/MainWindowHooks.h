#pragma once

#include <functional>
#include <string>

#include "model/MainWindowModel.h"

namespace velmarin::app {

// The main window's hooks over the application model as it stands.
//
// Stand-ins until the model offers these itself: AppModel::loadLibrary(done),
// the model's container opening and SetupController::takeLaunchDecision();
// each hook below is one call to swap at that point.
MainWindowModel::Hooks standardMainWindowHooks(AppModel& model, std::function<void(const std::string&)> trace,
                                               std::function<void(const QString&)> openWindow);

}  // namespace velmarin::app
