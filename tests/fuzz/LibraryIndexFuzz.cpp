/*
 * The loader takes a path, so the bytes are first written to a scratch file that each run
 * overwrites.
 */
#include "FuzzInput.h"

#include "library/LibraryIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only the documented errors may come out.
    try {
        velmarin::LibraryIndex::load(velmarin::fuzz::file("library.json", data, size));
    } catch (const velmarin::JsonReadError&) {
    } catch (const velmarin::LibraryIndexDecodingError&) {}
    return 0;
}
