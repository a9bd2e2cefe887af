#pragma once

#include <string>

namespace velmarin {

// Library texts for the diagnostics in Settings.
namespace WhisperRuntime {
std::string version();
std::string systemInfo();
}  // namespace WhisperRuntime

// Passes whisper.cpp's and ggml's error lines (nothing else) to the "whisper" log.
namespace WhisperLogging {
// Installs the library log callbacks the first time it runs in the process.
void installOnce();
}  // namespace WhisperLogging

}  // namespace velmarin
