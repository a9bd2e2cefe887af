#pragma once

#include <string>

#include "support/Logger.h"

namespace velmarin {

// The speech engine logs under its own subsystem, apart from the application's,
// one category per component; its warnings and above are also copied to stderr
// at once, tagged "Sonquill.<category>".
std::string speechLogSubsystem();
// Loggers made afterwards take the new value; those made earlier keep theirs.
void setSpeechLogSubsystem(std::string subsystem);

Logger speechLogger(std::string category);
Logger speechLogger(std::string subsystem, std::string category);

}  // namespace velmarin
