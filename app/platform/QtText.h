#pragma once

#include <QString>
#include <string>

namespace velmarin::app {

// Our texts are UTF-8 in std::string; what QML reads is a QString.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace velmarin::app
