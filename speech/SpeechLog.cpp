/*
 * Builds the speech engine's loggers from a category and a process-wide subsystem text guarded by
 * a mutex. The form taking only a category reads the current subsystem and passes both to the
 * other, which adds the console tag.
 */
#include "speech/SpeechLog.h"

#include <mutex>
#include <utility>

namespace velmarin {
namespace {

std::mutex subsystemMutex;

std::string& subsystemStorage() {
    static std::string subsystem = "com.quillmark";
    return subsystem;
}

}  // namespace

// Returns a copy made under the lock, so a later set can't change it.
std::string speechLogSubsystem() {
    std::lock_guard lock(subsystemMutex);
    return subsystemStorage();
}

void setSpeechLogSubsystem(std::string subsystem) {
    std::lock_guard lock(subsystemMutex);
    subsystemStorage() = std::move(subsystem);
}

Logger speechLogger(std::string category) { return speechLogger(speechLogSubsystem(), std::move(category)); }

Logger speechLogger(std::string subsystem, std::string category) {
    return Logger(std::move(category), Logger::Options{.subsystem = std::move(subsystem), .consoleTag = "Sonquill"});
}

}  // namespace velmarin
