#include "support/Logger.h"

#include <chrono>
#include <cstdio>

#include "support/IsoDate.h"

namespace velmarin {
namespace {

std::mutex defaultSinkMutex;
std::shared_ptr<LogSink>& defaultSinkSlot() {
    static std::shared_ptr<LogSink> sink = std::make_shared<StderrLogSink>();
    return sink;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    }
    return "?";
}

std::string escapedControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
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

}  // namespace

std::string StderrLogSink::formatLine(const LogRecord& record) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return formatIsoDate(now) + " " + record.subsystem + "[" + record.category + "] " + levelName(record.level) + ": " +
           escapedControls(record.message) + "\n";
}

void StderrLogSink::write(const LogRecord& record) {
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

void CapturingLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void setDefaultLogSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(defaultSinkMutex);
    defaultSinkSlot() = sink ? std::move(sink) : std::make_shared<StderrLogSink>();
}

std::shared_ptr<LogSink> defaultLogSink() {
    std::lock_guard lock(defaultSinkMutex);
    return defaultSinkSlot();
}

Logger::Logger(std::string category, std::shared_ptr<LogSink> sink)
    : category_(std::move(category)), sink_(std::move(sink)) {}

void Logger::log(LogLevel level, std::string_view message) const {
    // Resolved per call so that a sink swapped in by a test reaches loggers made earlier.
    const auto sink = sink_ ? sink_ : defaultLogSink();
    sink->write(LogRecord{level, std::string(subsystem), category_, std::string(message)});
}

}  // namespace velmarin
