/*
 * Checks how byte counts and file counts become one overall fraction, where downloading fills just
 * the first part of the bar, here 0.5. A handler collects what the reporter sends, and the live
 * callback is called by hand in place of a transfer.
 */
#include "speech/models/ProgressReporter.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmarin {
namespace {

TEST(ProgressReporter, LiveBytesAreWeightedAndCappedAtTheDownloadShare) {
    std::vector<DownloadProgress> sent;
    const ProgressReporter reporter{[&](const DownloadProgress& p) { sent.push_back(p); }, 0.5};
    const struct {
        const char* name;
        std::int64_t base, total, written;
        int files;
        // The fraction is min((base + written) / total, 1) * 0.5 where files and bytes can be
        // counted: (100 + 100) / 400 gives 0.25. Without files the full share is sent, and a sum
        // beyond 64 bits must still end at the cap.
        std::optional<double> fraction;
    } cases[] = {
        {"half way", 100, 400, 100, 4, 0.25},
        {"more than announced", 100, 400, 10'000, 4, 0.5},
        {"started over", 100, 400, 0, 4, 0.125},
        {"nothing to count", 0, 0, 50, 4, std::nullopt},
        {"no files", 0, 10, 5, 0, 0.5},
        {"beyond 64 bits", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max(), 1, 0.5},
    };
    for (const auto& c : cases) {
        sent.clear();
        const auto callback = reporter.liveBytesCallback(c.base, c.total, 2, c.files);
        ASSERT_TRUE(callback) << c.name;
        (*callback)(c.written, -1);
        // With a total of 0 a callback exists but sends nothing.
        if (!c.fraction) {
            EXPECT_TRUE(sent.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(sent[0].fractionCompleted, *c.fraction) << c.name;
        EXPECT_EQ(sent[0].phase, DownloadPhase::downloading(2, c.files)) << c.name;
    }

    reporter.report(0.5, 3, 4);
    EXPECT_EQ(sent.back(), (DownloadProgress{0.25, DownloadPhase::downloading(3, 4)}));
}

TEST(ProgressReporter, WithoutAHandlerNothingIsMadeOrSent) {
    const ProgressReporter reporter{nullptr, 0.5};
    // An empty optional, so the caller has no callback to attach.
    EXPECT_FALSE(reporter.liveBytesCallback(0, 100, 0, 1));
    EXPECT_NO_FATAL_FAILURE(reporter.report(1, 1, 1));
}

}  // namespace
}  // namespace velmarin
