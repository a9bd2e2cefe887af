#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Raw values are stable: settings and tests make levels from them.
enum class LogLevel { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };

// None for a raw value outside 0…5.
std::optional<LogLevel> logLevelFromRaw(int raw);

struct LogRecord {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called from any thread.
    virtual void write(const LogRecord& record) = 0;
};

// One line per record on stderr; levels below `minimum` are dropped. Control
// characters in messages are escaped so that outside text can't forge lines.
class StderrLogSink final : public LogSink {
public:
    explicit StderrLogSink(LogLevel minimum = LogLevel::info) : minimum_(minimum) {}
    void write(const LogRecord& record) override;
    static std::string formatLine(const LogRecord& record);

private:
    LogLevel minimum_;
    std::mutex mutex_;
};

// Keeps every record, for tests.
class CapturingLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;
    // Messages of one category, in order.
    std::vector<std::string> messages(std::string_view category) const;
    // Messages of one level, in order.
    std::vector<std::string> messages(LogLevel level) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// The process-wide sink used by loggers without their own (stderr by default).
void setDefaultLogSink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> defaultLogSink();

// A logger for one area ("whisper", "remote-pool"), by default under the
// application's subsystem. Secrets must never be passed in messages.
// Threads: any thread; loggers are plain values.
class Logger {
public:
    static constexpr std::string_view applicationSubsystem = "com.tovik.Velmarin";

    struct Options {
        std::string subsystem{applicationSubsystem};
        // When set, warnings and above are also written to stderr at once, before
        // the call returns, as "[HH:mm:ss.SSS] [WARN] [<tag>.<category>] message".
        std::optional<std::string> consoleTag;
        std::shared_ptr<LogSink> sink;  // none: the default sink at each call
    };

    explicit Logger(std::string category, std::shared_ptr<LogSink> sink = nullptr);
    Logger(std::string category, Options options);

    // Never throws: logging never fails its caller.
    void log(LogLevel level, std::string_view message) const noexcept;
    void debug(std::string_view message) const noexcept { log(LogLevel::debug, message); }
    void info(std::string_view message) const noexcept { log(LogLevel::info, message); }
    void notice(std::string_view message) const noexcept { log(LogLevel::notice, message); }
    void warning(std::string_view message) const noexcept { log(LogLevel::warning, message); }
    void error(std::string_view message) const noexcept { log(LogLevel::error, message); }
    void fault(std::string_view message) const noexcept { log(LogLevel::fault, message); }

    const std::string& subsystem() const { return options_.subsystem; }
    const std::string& category() const { return category_; }

    // The level as the console copy names it ("WARN", "FAULT"…).
    static std::string_view consoleName(LogLevel level);

private:
    std::string category_;
    Options options_;
};

}  // namespace velmarin
