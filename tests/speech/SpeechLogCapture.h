#pragma once

#include "support/Logger.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace velmarin::testing {

// Records every line that reaches the application's log while alive, in place of
// its default sink (which also keeps them off the console).
class SpeechLogCapture {
public:
    SpeechLogCapture() : previous_(defaultLogSink()) { setDefaultLogSink(sink_); }
    ~SpeechLogCapture() { setDefaultLogSink(previous_); }
    SpeechLogCapture(const SpeechLogCapture&) = delete;
    SpeechLogCapture& operator=(const SpeechLogCapture&) = delete;

    std::vector<LogRecord> records() const { return sink_->records(); }
    std::vector<std::string> messages(LogLevel level) const { return sink_->messages(level); }
    bool contains(LogLevel level, const std::string& text) const {
        const auto all = messages(level);
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }

private:
    std::shared_ptr<CapturingLogSink> sink_ = std::make_shared<CapturingLogSink>();
    std::shared_ptr<LogSink> previous_;
};

}  // namespace velmarin::testing
