/*
 * Collects the model, processor, core counts and memory of this computer from /proc, /sys and
 * sysconf, and turns such a record into a display line, a ranking number or JSON. current() stores
 * what it reads without checking it; isPlausible() is the gate that summary(), powerScore() and
 * fromJson() share. An odd local reading therefore ends in a fixed text and a score of 0, while an
 * odd received record is rejected with an exception.
 */
#include "remote/HardwareInfo.h"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "support/InvalidNumericValue.h"
#include "support/JsonFields.h"
#include "support/Text.h"

namespace velmarin {

namespace {

namespace fields = jsonfields;

constexpr double gibibyte = 1024.0 * 1024.0 * 1024.0;
// Kernel text values are short; anything longer is not one.
constexpr std::streamsize maximumKernelValue = 64 * 1024;

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(maximumKernelValue), '\0');
    // A file shorter than the buffer sets the end and fail flags, which is the normal case, so
    // only bad() counts as a failure. gcount() then gives the real length; bytes past the limit
    // are dropped.
    file.read(bytes.data(), maximumKernelValue);
    if (file.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// The first "model name" of /proc/cpuinfo.
std::optional<std::string> processorBrand() {
    const auto info = readSmallFile("/proc/cpuinfo");
    if (!info) return std::nullopt;
    std::string_view rest = *info;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        // On the last line end is npos, and npos + 1 would wrap to 0 and return the same line
        // forever, so rest is emptied instead.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // The kernel pads the key with a tab before the colon, so it is compared after trimming.
        if (text::trimmed(line.substr(0, colon)) == "model name")
            return HardwareInfo::kernelText(line.substr(colon + 1));
    }
    return std::nullopt;
}

}  // namespace

bool HardwareInfo::isPlausible() const noexcept {
    return cpuCores >= 1 && cpuCores <= maximumCores && gpuCores >= 0 && gpuCores <= maximumCores && memoryBytes >= 0 &&
           memoryBytes <= maximumMemoryBytes;
}

std::string HardwareInfo::summary() const {
    if (!isPlausible()) return "Hardware information unavailable";
    const std::string separator = " \u00B7 ";
    std::string line = chip.empty() ? model : chip;
    line += separator + std::to_string(cpuCores) + " CPU";
    // 0 stands for an unknown count, so the part is left out.
    if (gpuCores != 0) line += separator + std::to_string(gpuCores) + " GPU";
    // Nearest whole gibibyte, halves away from zero (std::llround).
    line += separator + std::to_string(std::llround(static_cast<double>(memoryBytes) / gibibyte)) + " GB";
    return line;
}

std::int64_t HardwareInfo::powerScore() const noexcept {
    if (!isPlausible()) return 0;
    // A GPU core counts twice, a CPU core and a full gibibyte once: 12 CPU cores, 38 GPU cores and
    // 32 GiB give 12 + 76 + 32 = 120. Memory is rounded down here, unlike in summary(). The bounds
    // keep the sum at 1,060,864 or less.
    return cpuCores + 2 * gpuCores + memoryBytes / (std::int64_t{1} << 30);
}

std::string HardwareInfo::kernelText(std::string_view bytes) {
    // Without a zero byte this is npos, and substr takes the whole text.
    const auto zero = bytes.find('\0');
    return text::trimmed(text::repairUtf8(bytes.substr(0, zero)));
}

std::optional<std::string> HardwareInfo::sysctlString(std::string_view name) {
    const auto bytes = readSmallFile(std::string(name));
    if (!bytes || bytes->empty()) return std::nullopt;
    return kernelText(*bytes);
}

std::optional<std::int64_t> HardwareInfo::gpuCoreCount() { return std::nullopt; }

HardwareInfo HardwareInfo::current() {
    HardwareInfo info;
    info.model = sysctlString("/sys/devices/virtual/dmi/id/product_name").value_or("Computer");
    info.chip = processorBrand().value_or("");
    // sysconf gives -1 on failure; raised to 0, it makes the record implausible.
    info.cpuCores = std::max<long>(sysconf(_SC_NPROCESSORS_ONLN), 0);
    info.gpuCores = gpuCoreCount().value_or(0);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        std::int64_t bytes = 0;
        const bool overflow = __builtin_mul_overflow(static_cast<std::int64_t>(pages),
                                                     static_cast<std::int64_t>(pageSize), &bytes);
        // The largest value lies above maximumMemoryBytes, so an overflow reads as implausible and
        // not as some wrapped number.
        info.memoryBytes = overflow ? std::numeric_limits<std::int64_t>::max() : bytes;
    }
    return info;
}

nlohmann::json HardwareInfo::toJson() const {
    return {
        {"model", model}, {"chip", chip}, {"cpuCores", cpuCores}, {"gpuCores", gpuCores}, {"memoryBytes", memoryBytes}};
}

HardwareInfo HardwareInfo::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "hardware");
    HardwareInfo info;
    info.model = fields::requiredString(object, "model");
    info.chip = fields::requiredString(object, "chip");
    info.cpuCores = fields::requiredInteger(object, "cpuCores");
    info.gpuCores = fields::requiredInteger(object, "gpuCores");
    info.memoryBytes = fields::requiredInteger(object, "memoryBytes");
    if (!info.isPlausible()) {
        throw InvalidNumericValue("remote hardware",
                                  "1\u20134096 CPU cores, 0\u20134096 GPU cores and 0\u20131 PiB of memory");
    }
    return info;
}

}  // namespace velmarin
