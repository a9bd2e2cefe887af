/*
 * Hands each message to the installed handler or, without one, to the application's default sink,
 * and from warning up also writes a timed line to stderr. The default subsystem and the handler
 * are process-wide and share one mutex, which is released before a handler or sink runs. A logger
 * keeps its own subsystem and category, so logging reads only the handler from that shared state.
 */
#include "speech/AppLogger.h"

#include "support/Logger.h"

#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

namespace velmarin {
namespace {

// This and the two storages below are function-local statics, built on first use, so a logger made
// during another file's static initialization finds them ready.
std::mutex& stateMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& defaultSubsystemStorage() {
    static std::string subsystem = "com.quillmark";
    return subsystem;
}

std::shared_ptr<const AppLogger::SystemLogHandler>& handlerStorage() {
    static std::shared_ptr<const AppLogger::SystemLogHandler> handler;
    return handler;
}

std::string localClockText() {
    const auto now = std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The text "12:05:09.042" takes 12 characters and a terminator, which fits in 16.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// One write per line so lines of different threads never interleave.
void writeConsoleLine(const std::string& line) {
    std::size_t written = 0;
    while (written < line.size()) {
        // A write may take only part of the line: if 40 of 100 bytes go out, the next round starts
        // at byte 40 with 60 left. An interrupted call counts nothing and is repeated.
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Reported on stdout because stderr is the stream that failed; the rest of the line is
            // dropped.
            std::printf("Failed to write to stderr: %s\n", std::strerror(errno));
            std::fflush(stdout);
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::optional<AppLogger::Level> AppLogger::levelFromRaw(int raw) {
    // The bounds are the first and last Level values, so the cast below always gives a named
    // level.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<Level>(raw);
}

std::string_view AppLogger::levelName(Level level) {
    switch (level) {
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::notice: return "NOTICE";
    case Level::warning: return "WARN";
    case Level::error: return "ERROR";
    case Level::fault: return "FAULT";
    }
    // Reached only by a value outside the enum, which a cast can produce.
    return "FAULT";
}

std::string AppLogger::defaultSubsystem() {
    std::lock_guard lock(stateMutex());
    return defaultSubsystemStorage();
}

void AppLogger::setDefaultSubsystem(std::string subsystem) {
    std::lock_guard lock(stateMutex());
    defaultSubsystemStorage() = std::move(subsystem);
}

AppLogger::SystemLogHandler AppLogger::setSystemLogHandler(SystemLogHandler handler) {
    // An empty handler is stored as null, which sends log back to the default sink.
    auto next = handler ? std::make_shared<const SystemLogHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(stateMutex());
    // A thread already inside log holds its own reference, so the previous handler stays alive for
    // it and may still be called shortly after this returns.
    auto previous = std::exchange(handlerStorage(), std::move(next));
    return previous ? *previous : SystemLogHandler{};
}

AppLogger::AppLogger(std::string category) : AppLogger(defaultSubsystem(), std::move(category)) {}

AppLogger::AppLogger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void AppLogger::log(Level level, std::string_view message) const noexcept {
    try {
        std::shared_ptr<const SystemLogHandler> handler;
        {
            // Only the pointer is copied under the lock. Calling the handler with the mutex held
            // would deadlock if it logged or replaced the handler itself.
            std::lock_guard lock(stateMutex());
            handler = handlerStorage();
        }
        if (handler) {
            (*handler)(Record{subsystem_, category_, level, std::string(message)});
        } else if (const auto sink = defaultLogSink();
                   sink && !(level >= Level::warning && dynamic_cast<StderrLogSink*>(sink.get()))) {
            // (A plain stderr sink would only repeat the console line below.)
            // The application's log keeps subsystem, category and type;
            // warnings and faults go in at its error type.
            const LogLevel type = level == Level::debug    ? LogLevel::debug
                                  : level == Level::info   ? LogLevel::info
                                  : level == Level::notice ? LogLevel::notice
                                                           : LogLevel::error;
            sink->write(LogRecord{type, subsystem_, category_, std::string(message)});
        }
        // Runs whether or not a handler or sink was found. A warning in category "decoder" starts
        // like "[12:05:09.042] [WARN] [Sonquill.decoder] ".
        if (level >= Level::warning) {
            std::string line = "[" + localClockText() + "] [" + std::string(levelName(level)) + "] [Sonquill." +
                               category_ + "] ";
            line.append(message);
            line.push_back('\n');
            writeConsoleLine(line);
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

}  // namespace velmarin
