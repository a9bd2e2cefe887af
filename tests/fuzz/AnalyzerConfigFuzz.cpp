#include "FuzzInput.h"

#include "analysis/AnalyzerConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmarin::fuzz::jsonRecord(data, size, [](const auto& json) { velmarin::AnalyzerConfig::fromJson(json); });
    return 0;
}
