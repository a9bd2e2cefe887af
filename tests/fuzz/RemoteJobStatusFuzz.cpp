/*
 * Decodes the bytes as a job status; a standard exception is an accepted refusal, not a failure.
 */
#include "FuzzInput.h"

#include "remote/RemoteJSON.h"
#include "remote/RemoteJobStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        velmarin::RemoteJSON::decode<velmarin::RemoteJobStatus>(velmarin::fuzz::text(data, size));
    } catch (const std::exception&) {}
    return 0;
}
