/*
 * Parses the fuzzer's bytes as an analysis answer, under one configuration built on the first run
 * and reused; any standard exception counts as a refusal.
 */
#include "FuzzInput.h"

#include "analysis/AnalysisParser.h"
#include "analysis/AnalyzerConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The model's answer, read against the standard settings.
    static const auto config = velmarin::AnalyzerConfig::standard("Show", std::string("Host"));
    try {
        velmarin::AnalysisParser::parse(velmarin::fuzz::text(data, size), config);
    } catch (const std::exception&) {}
    return 0;
}
