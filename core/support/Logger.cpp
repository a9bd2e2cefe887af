/*
 * Routes each log message to a sink and, for loggers with a console tag, also straight to stderr
 * from warning upwards. Logger::log picks the logger's own sink or else the process-wide default,
 * which lives in one slot behind a mutex and can be swapped at any time. The stderr and capturing
 * sinks each guard their own output with a lock, so threads may share them.
 */
#include "support/Logger.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/IsoDate.h"

namespace velmarin {
namespace {

std::mutex defaultSinkMutex;
// Call only with defaultSinkMutex held, since the returned reference is the shared slot itself.
// The function-local static creates the stderr sink on first use, so loggers work during static
// initialisation elsewhere.
std::shared_ptr<LogSink>& defaultSinkSlot() {
    static std::shared_ptr<LogSink> sink = std::make_shared<StderrLogSink>();
    return sink;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "?";
}

std::string escapedControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is
        // signed, fall below 0x20 and be escaped. As it is they pass through unchanged, while an
        // escape character (0x1B) becomes the four characters \x1B.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string localClockText() {
    const auto now = std::chrono::system_clock::now();
    // Keeps just the part within the second: 1700000000042 ms since the epoch gives 42, printed as
    // ".042".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// One write per line so lines of different threads never interleave.
void writeConsoleLine(const std::string& line) {
    std::size_t written = 0;
    while (written < line.size()) {
        // A write may take only part of the line: if 60 of 100 bytes went out, the next round
        // starts at byte 60. An interrupted call is simply repeated.
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Reported on stdout because stderr is what just failed; the rest of the line is
            // dropped.
            std::printf("Failed to write to stderr: %s\n", std::strerror(errno));
            std::fflush(stdout);
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::optional<LogLevel> logLevelFromRaw(int raw) {
    // The range is checked first because the cast itself checks nothing: 3 becomes warning, 6
    // gives none.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<LogLevel>(raw);
}

std::string StderrLogSink::formatLine(const LogRecord& record) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The final newline is added after escaping, so it remains a real line end.
    return formatIsoDate(now) + " " + record.subsystem + "[" + record.category + "] " + levelName(record.level) + ": " +
           escapedControls(record.message) + "\n";
}

void StderrLogSink::write(const LogRecord& record) {
    // Filtered before formatting, so a dropped record costs neither the text nor the lock.
    if (record.level < minimum_) return;
    const auto line = formatLine(record);
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void CapturingLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> CapturingLogSink::records() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a test can go through it while other threads keep
    // logging.
    return records_;
}

std::vector<std::string> CapturingLogSink::messages(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& record : records_) {
        if (record.category == category) result.push_back(record.message);
    }
    return result;
}

std::vector<std::string> CapturingLogSink::messages(LogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& record : records_) {
        if (record.level == level) result.push_back(record.message);
    }
    return result;
}

void CapturingLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void setDefaultLogSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(defaultSinkMutex);
    // Null restores a fresh stderr sink, so the slot is never empty.
    defaultSinkSlot() = sink ? std::move(sink) : std::make_shared<StderrLogSink>();
}

std::shared_ptr<LogSink> defaultLogSink() {
    std::lock_guard lock(defaultSinkMutex);
    // The caller gets its own shared pointer, which keeps the sink alive through a write even if
    // another thread replaces the default meanwhile.
    return defaultSinkSlot();
}

std::string_view Logger::consoleName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::notice: return "NOTICE";
    case LogLevel::warning: return "WARN";
    case LogLevel::error: return "ERROR";
    case LogLevel::fault: return "FAULT";
    }
    return "FAULT";
}

Logger::Logger(std::string category, std::shared_ptr<LogSink> sink)
    : Logger(std::move(category), Options{.subsystem = std::string(applicationSubsystem),
                                          .consoleTag = std::nullopt,
                                          .sink = std::move(sink)}) {}

Logger::Logger(std::string category, Options options) : category_(std::move(category)), options_(std::move(options)) {}

void Logger::log(LogLevel level, std::string_view message) const noexcept {
    try {
        // With a tag and the stderr sink, an info message goes to the sink alone and an error to
        // the console alone; with a capturing sink the error goes to both.
        const bool toConsole = options_.consoleTag && level >= LogLevel::warning;
        // Resolved per call so that a sink swapped in by a test reaches loggers made earlier.
        const auto sink = options_.sink ? options_.sink : defaultLogSink();
        // A plain stderr sink would only repeat the console line.
        if (sink && !(toConsole && dynamic_cast<StderrLogSink*>(sink.get()))) {
            // The message is copied into the record because a sink may keep it after the caller's
            // view has expired.
            sink->write(LogRecord{level, options_.subsystem, category_, std::string(message)});
        }
        if (toConsole) {
            std::string line = "[" + localClockText() + "] [" + std::string(consoleName(level)) + "] [" +
                               *options_.consoleTag + "." + category_ + "] ";
            line.append(message);
            line.push_back('\n');
            writeConsoleLine(line);
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

}  // namespace velmarin
