#pragma once

#include "speech/SpeechLog.h"

#include <string>
#include <string_view>

namespace velmarin {

// "[Profiling] " + message + a line feed, written to standard error in one
// write; a failed write is reported as a warning on `fallback`.
void emitProfileLog(std::string_view message, const Logger& fallback) noexcept;

}  // namespace velmarin
