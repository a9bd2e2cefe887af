/*
 * Decodes the bytes as a RemoteStatus; standard exceptions are swallowed, so malformed input ends
 * the run normally.
 */
#include "FuzzInput.h"

#include "remote/RemoteJSON.h"
#include "remote/RemoteStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        velmarin::RemoteJSON::decode<velmarin::RemoteStatus>(velmarin::fuzz::text(data, size));
    } catch (const std::exception&) {}
    return 0;
}
