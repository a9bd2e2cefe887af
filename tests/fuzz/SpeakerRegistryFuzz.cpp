/*
 * Only bytes that parse as JSON reach the registry reader; jsonRecord absorbs its standard
 * exceptions.
 */
#include "FuzzInput.h"

#include "speakers/SpeakerRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmarin::fuzz::jsonRecord(data, size, [](const auto& json) { velmarin::SpeakerRegistry::fromJson(json); });
    return 0;
}
