#pragma once

#include "speech/SpeechLog.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace velmarin {

// What the one-line host summary is made of.
struct HostFacts {
    std::string osName;                        // "Linux"
    std::string osVersion;                     // kernel release and build
    std::string architecture;                  // the one the program is built for
    std::optional<std::string> cpuBrand;       // processor's own name
    std::optional<std::string> hardwareModel;  // the machine's model name
    int activeProcessors = 0;
    int processors = 0;
    std::int64_t physicalMemory = 0;  // bytes
    // 1 when the process runs translated; none when that cannot be read.
    std::optional<std::int32_t> translated;

    // Read from the system; anything unreadable is left empty.
    static HostFacts current();
};

// The host line logged when speech models are loaded.
namespace SystemInfo {

// os + ", arch=" + … + ", chip=" + brand (else model, else "UnknownChip") +
// ", cores=" + active/all + ", mem=" + memory + ", rosetta=" + true/false.
std::string summary(const HostFacts& facts);
std::string summary();

}  // namespace SystemInfo

// Logs "Host environment: " + summary once per reporter, however many
// threads ask at once. The process has one shared reporter.
class SystemInfoReporter {
public:
    static SystemInfoReporter& shared();

    void logIfNeeded(const Logger& logger);

private:
    std::mutex mutex_;
    bool didLog_ = false;
};

namespace SystemInfo {
// Through the shared reporter.
void logOnce(const Logger& logger);
}  // namespace SystemInfo

}  // namespace velmarin
