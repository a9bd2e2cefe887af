#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

enum class LogLevel { debug, info, notice, error };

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
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// The process-wide sink used by loggers without their own (stderr by default).
void setDefaultLogSink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> defaultLogSink();

// A logger for one area ("whisper", "remote-pool") under the subsystem
// "com.tovik.Velmarin". Secrets must never be passed in messages.
// Threads: any thread.
class Logger {
public:
    static constexpr std::string_view subsystem = "com.tovik.Velmarin";

    explicit Logger(std::string category, std::shared_ptr<LogSink> sink = nullptr);

    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void notice(std::string_view message) const { log(LogLevel::notice, message); }
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void log(LogLevel level, std::string_view message) const;

    const std::string& category() const { return category_; }

private:
    std::string category_;
    std::shared_ptr<LogSink> sink_;
};

}  // namespace velmarin
