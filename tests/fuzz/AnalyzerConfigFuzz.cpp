#include "FuzzInput.h"

#include <cstdlib>

#include "analysis/AnalyzerConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmarin::fuzz::jsonRecord(data, size, [](const auto& json) {
        const auto config = velmarin::AnalyzerConfig::fromJson(json);
        // What was read is written and read back unchanged.
        if (!(velmarin::AnalyzerConfig::fromJson(config.toJson()) == config)) std::abort();
    });
    return 0;
}
