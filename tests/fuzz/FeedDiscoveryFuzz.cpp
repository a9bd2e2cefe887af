/*
 * Runs the feed link search over the bytes as page text, against one base address parsed once.
 */
#include "FuzzInput.h"

#include "feeds/FeedClient.h"
#include "support/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto base = *velmarin::Url::parse("https://example.com/shows/page.html");
    velmarin::FeedDiscovery::feedLinks(velmarin::fuzz::text(data, size), base);
    return 0;
}
