#include "FuzzInput.h"

#include "rules/UpdateFeed.h"

// The update feed as the server sends it: read, then compared with a version
// the way the start-up check does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto releases = velmarin::UpdateFeed::parse(velmarin::fuzz::text(data, size));
        for (const auto& release : releases) {
            if (release.link.rfind("http://", 0) != 0 && release.link.rfind("https://", 0) != 0) __builtin_trap();
        }
        (void)velmarin::UpdateFeed::newerThan(releases, "1.13.2");
    } catch (const velmarin::UpdateFeedError&) {}
    return 0;
}
