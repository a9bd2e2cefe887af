#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velmarin {

// A computer's model, processor, cores and memory, as workers report it and
// senders rank them.
struct HardwareInfo {
    static constexpr std::int64_t maximumCores = 4096;
    static constexpr std::int64_t maximumMemoryBytes = std::int64_t{1} << 50;  // one pebibyte

    std::string model;  // the machine's model identifier
    std::string chip;   // the processor's brand name; may be empty
    std::int64_t cpuCores = 0;
    std::int64_t gpuCores = 0;  // 0 when not known
    std::int64_t memoryBytes = 0;

    bool operator==(const HardwareInfo&) const = default;

    // 1 to 4096 CPU cores, 0 to 4096 GPU cores and 0 to 1 PiB of memory.
    bool isPlausible() const noexcept;
    // "Apple M2 Max · 12 CPU · 38 GPU · 32 GB"; a fixed text when implausible.
    std::string summary() const;
    // Higher for a stronger computer; 0 when implausible.
    std::int64_t powerScore() const noexcept;

    // This computer. Never fails; readings that are not to be had fall back
    // to "Computer", an empty chip and 0 GPU cores. Applies no bounds.
    static HardwareInfo current();
    // A kernel text value by name, or none. Here the names are files below
    // /proc and /sys.
    static std::optional<std::string> sysctlString(std::string_view name);
    // None: this platform has no registry of GPU cores.
    static std::optional<std::int64_t> gpuCoreCount();
    // A kernel value's text: up to the first zero byte, bad UTF-8 replaced,
    // white space and line breaks trimmed.
    static std::string kernelText(std::string_view bytes);

    nlohmann::json toJson() const;
    // Throws RecordDecodingError, or InvalidNumericValue ("remote hardware")
    // for an implausible record.
    static HardwareInfo fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
