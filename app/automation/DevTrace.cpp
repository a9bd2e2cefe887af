/*
 * Builds a function that stamps each message with the time of day and appends it to one file,
 * which is opened and closed again for every line.
 */
#include "automation/DevTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "rules/LaunchArguments.h"
#include "support/JsonFile.h"

namespace velmarin::app {

DevTrace::Write DevTrace::fromArguments(const std::vector<std::string>& arguments, std::shared_ptr<const Clock> clock) {
    const auto file = LaunchArguments(arguments).value("--trace");
    if (!file) return {};
    // Callers on other threads (quitting, the launch observer) keep their lines whole.
    auto mutex = std::make_shared<std::mutex>();
    // The mutex sits behind a shared pointer because std::function needs a copyable target, and so
    // all copies of the function lock the same one.
    return [path = std::filesystem::path(*file), clock = std::move(clock), mutex](const std::string& message) {
        std::lock_guard lock(*mutex);
        append(path, timeOfDay(clock->now()) + " " + message + "\n");
    };
}

std::string DevTrace::timeOfDay(Clock::TimePoint time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%X", &local);
    return std::string(text, length);
}

void DevTrace::append(const std::filesystem::path& file, const std::string& line) {
    // Without O_CREAT a missing file fails with ENOENT and is left to the branch below; O_APPEND
    // puts each write at the current end.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno != ENOENT) return;  // there but not writable: its content is never replaced
        try {
            replaceFileAtomically(file, line);
        } catch (...) {}
        return;
    }
    std::size_t written = 0;
    while (written < line.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        const ssize_t n = ::write(descriptor, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(descriptor);
}

}  // namespace velmarin::app
