/*
 * Wraps whisper.cpp's version and system texts, and sends the log output of both whisper.cpp and
 * ggml through one callback that passes on error lines alone.
 */
#include "transcription/WhisperRuntime.h"

#include <mutex>

#include "support/Logger.h"
#include "support/Text.h"
#include "whisper.h"

namespace velmarin {

namespace {

void forwardErrors(ggml_log_level level, const char* text, void*) {
    if (level != GGML_LOG_LEVEL_ERROR || text == nullptr) return;
    const std::string line = text::trimmed(text);
    if (line.empty()) return;
    static const Logger logger("whisper");
    logger.error(line);
}

}  // namespace

namespace WhisperRuntime {

std::string version() { return whisper_version(); }

std::string systemInfo() {
    const char* info = whisper_print_system_info();
    return info ? info : "";
}

}  // namespace WhisperRuntime

namespace WhisperLogging {

void installOnce() {
    static std::mutex mutex;
    static bool installed = false;
    {
        // The flag flips under the lock, so of several threads calling together just one sets the
        // callbacks; the others may return before it has finished.
        std::lock_guard lock(mutex);
        if (installed) return;
        installed = true;
    }
    whisper_log_set(forwardErrors, nullptr);
    ggml_log_set(forwardErrors, nullptr);
}

}  // namespace WhisperLogging

}  // namespace velmarin
