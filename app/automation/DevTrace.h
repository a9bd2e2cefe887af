#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Clock.h"

namespace velmarin::app {

// The developer trace: "--trace FILE" appends one line per message, the
// local time of day, a blank and the message. Lines of earlier runs stay.
// Each line is handed to the file system before the call returns, so a run
// that stops abruptly keeps every line written so far.
class DevTrace {
public:
    using Write = std::function<void(const std::string&)>;

    // Empty without "--trace" or with "--trace" last: tracing costs nothing then.
    static Write fromArguments(const std::vector<std::string>& arguments,
                               std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    // The time of day in the locale's standard time style.
    static std::string timeOfDay(Clock::TimePoint time);
    // Appends to an existing file; a missing file is created by an atomic
    // write. Failures lose the line and never throw.
    static void append(const std::filesystem::path& file, const std::string& line);
};

}  // namespace velmarin::app
