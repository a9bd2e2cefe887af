/*
 * Builds the whole line first and writes it straight to the descriptor, resuming after a short
 * write.
 */
#include "speech/engine/ProfilingLog.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmarin {

void emitProfileLog(std::string_view message, const Logger& fallback) noexcept {
    try {
        std::string line = "[Profiling] ";
        line.append(message);
        line.push_back('\n');
        std::size_t written = 0;
        while (written < line.size()) {
            const auto n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
            // An interrupted call wrote nothing, so the same remainder is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fallback.warning(std::string("Failed to write profiling log: ") + std::strerror(errno));
                return;
            }
            // Building strings can throw, and an exception leaving a noexcept function would end
            // the process.
            written += static_cast<std::size_t>(n);
        }
    } catch (...) {}
}

}  // namespace velmarin
