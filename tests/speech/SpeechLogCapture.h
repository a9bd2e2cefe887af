#pragma once

#include "speech/AppLogger.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace velmarin::testing {

// Records every system-log line while alive.
class SpeechLogCapture {
public:
    SpeechLogCapture() {
        previous_ = AppLogger::setSystemLogHandler([this](const AppLogger::Record& record) {
            std::lock_guard lock(mutex_);
            records_.push_back(record);
        });
    }
    ~SpeechLogCapture() { AppLogger::setSystemLogHandler(previous_); }
    SpeechLogCapture(const SpeechLogCapture&) = delete;
    SpeechLogCapture& operator=(const SpeechLogCapture&) = delete;

    std::vector<AppLogger::Record> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<std::string> messages(AppLogger::Level level) const {
        std::vector<std::string> out;
        for (const auto& r : records())
            if (r.level == level) out.push_back(r.message);
        return out;
    }
    bool contains(AppLogger::Level level, const std::string& text) const {
        const auto all = messages(level);
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }

private:
    mutable std::mutex mutex_;
    std::vector<AppLogger::Record> records_;
    AppLogger::SystemLogHandler previous_;
};

}  // namespace velmarin::testing
