/*
 * Gathers facts about the host from uname, sysconf, /proc and /sys and joins them into one line
 * for the log. Reading is separate from formatting, so the line can also be built from facts
 * supplied by a caller. The shared reporter guards a flag with a mutex, and the host is read only
 * by the call that finds the flag unset.
 */
#include "speech/models/SystemInfo.h"

#include "support/ByteCountFormatter.h"
#include "support/Text.h"

#include <sys/utsname.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <thread>

namespace velmarin {
namespace {

std::optional<std::string> firstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    // Read up to a NUL byte, since device-tree strings end in one, then cut at the first newline,
    // which ends the DMI files.
    if (!file || !std::getline(file, line, '\0')) return std::nullopt;
    line = text::trimmed(text::repairUtf8(line.substr(0, line.find('\n'))));
    return line.empty() ? std::nullopt : std::optional(line);
}

std::optional<std::string> readCpuBrand() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        // The line repeats for each processor and the first non-empty value is taken; "model name
        // : X" gives "X". Many ARM kernels write no such line, which leaves none.
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string brand = text::trimmed(text::repairUtf8(line.substr(colon + 1)));
                if (!brand.empty()) return brand;
            }
        }
    }
    return std::nullopt;
}

// Settled at compile time, so it names the build's target and not the processor it runs on.
std::string buildArchitecture() {
#if defined(__aarch64__)
    return "arm64";
#elif defined(__x86_64__)
    return "x86_64";
#else
    return "unknown";
#endif
}

}  // namespace

HostFacts HostFacts::current() {
    HostFacts facts;
    utsname names{};
    if (uname(&names) == 0) {
        facts.osName = names.sysname;
        facts.osVersion = std::string(names.release) + " " + names.version;
    }
    facts.architecture = buildArchitecture();
    facts.cpuBrand = readCpuBrand();
    // Device-tree boards have the first path, PCs with DMI tables the second.
    facts.hardwareModel = firstLine("/sys/firmware/devicetree/base/model");
    if (!facts.hardwareModel) facts.hardwareModel = firstLine("/sys/devices/virtual/dmi/id/product_name");
    facts.activeProcessors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    facts.processors = static_cast<int>(sysconf(_SC_NPROCESSORS_CONF));
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 on failure, so both values are checked and the memory otherwise stays 0;
    // 4,194,304 pages of 4096 bytes make 17,179,869,184.
    if (pages > 0 && pageSize > 0) facts.physicalMemory = static_cast<std::int64_t>(pages) * pageSize;
    return facts;
}

std::string SystemInfo::summary(const HostFacts& facts) {
    const std::string chip = facts.cpuBrand        ? *facts.cpuBrand
                             : facts.hardwareModel ? *facts.hardwareModel
                                                   : "UnknownChip";
    // An empty translated differs from 1 and so prints as false.
    return facts.osName + " " + facts.osVersion + ", arch=" + facts.architecture + ", chip=" + chip +
           ", cores=" + std::to_string(facts.activeProcessors) + "/" + std::to_string(facts.processors) +
           ", mem=" + formatMemoryByteCount(facts.physicalMemory) +
           ", rosetta=" + (facts.translated == 1 ? "true" : "false");
}

std::string SystemInfo::summary() { return summary(HostFacts::current()); }

SystemInfoReporter& SystemInfoReporter::shared() {
    static SystemInfoReporter reporter;
    return reporter;
}

void SystemInfoReporter::logIfNeeded(const Logger& logger) {
    {
        std::lock_guard lock(mutex_);
        if (didLog_) return;
        // Set before the line is written, with the lock released before the host is read; another
        // thread therefore returns at once, possibly before the line is in the log.
        didLog_ = true;
    }
    logger.info("Host environment: " + SystemInfo::summary());
}

void SystemInfo::logOnce(const Logger& logger) { SystemInfoReporter::shared().logIfNeeded(logger); }

}  // namespace velmarin
