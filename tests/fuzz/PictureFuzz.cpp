/*
 * Decodes the bytes as a picture; an exception fails the run.
 */
#include "FuzzInput.h"

#include "speakers/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmarin::Picture::decode(velmarin::fuzz::text(data, size), 64);
    return 0;
}
