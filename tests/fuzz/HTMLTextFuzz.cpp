/*
 * Puts the same raw bytes through text extraction and entity decoding separately, catching
 * nothing.
 */
#include "FuzzInput.h"

#include "feeds/HTMLText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto html = velmarin::fuzz::text(data, size);
    velmarin::HTMLText::plainText(html);
    velmarin::HTMLText::decodeEntities(html);
    return 0;
}
