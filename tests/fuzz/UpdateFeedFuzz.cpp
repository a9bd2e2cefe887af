#include "FuzzInput.h"

#include <cctype>
#include <string>

#include "rules/UpdateFeed.h"

// The update feed as the server sends it: read, then compared with a version
// the way the start-up check does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto releases = velmarin::UpdateFeed::parse(velmarin::fuzz::text(data, size));
        for (const auto& release : releases) {
            // Only web addresses with a host get through, in any case of the scheme.
            std::string start = release.link.substr(0, 8);
            for (char& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (start.rfind("http://", 0) != 0 && start.rfind("https://", 0) != 0) __builtin_trap();
            if (start == "https://" ? release.link.size() == 8 : release.link.size() == 7) __builtin_trap();
        }
        (void)velmarin::UpdateFeed::newerThan(releases, "1.13.2");
    } catch (const velmarin::UpdateFeedError&) {}
    return 0;
}
