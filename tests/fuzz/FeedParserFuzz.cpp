/*
 * Hands the bytes to the feed parser; an exception other than FeedError escapes and fails the run.
 */
#include "FuzzInput.h"

#include "feeds/FeedError.h"
#include "feeds/FeedParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        velmarin::FeedParser::parse(velmarin::fuzz::text(data, size));
    } catch (const velmarin::FeedError&) {}
    return 0;
}
