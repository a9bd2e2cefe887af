#include "speech/engine/ProfilingLog.h"

#include <locale.h>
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
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fallback.warning(std::string("Failed to write profiling log: ") + std::strerror(errno));
                return;
            }
            written += static_cast<std::size_t>(n);
        }
    } catch (...) {}
}

std::string formatNumber(const char* format, double value) {
    // A point as the decimal mark whatever the process's locale.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(c);
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    uselocale(previous);
    return text;
}

}  // namespace velmarin
